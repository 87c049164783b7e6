// The main window's free-space wipe: the drive chosen with the folder
// browser, or handed over by the Explorer command, asked about, then wiped
// under the progress window.
#include "main_window.h"

#include "app/windows/free_space_window.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "ui/application.h"

namespace {

const char kHelpPage[] = "free_space.htm";

// The question's Help button opens the page on the wipe.
void CALLBACK OpenFreeSpaceHelp(LPHELPINFO) {
    std::wstring page = vx::Wide("\"" + vx::ProgramFolder() + "VXHelp.chm::/" + kHelpPage + "\"");
    ShellExecuteW(nullptr, nullptr, L"hh.exe", page.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace

std::string FreeSpaceWrites(uint64_t freeBytes, const std::string& volume) {
    // A driver may report no free space while it has some: then the wipe
    // writes until the volume refuses, and cannot say beforehand how much.
    return (freeBytes ? ByteSize(freeBytes) + " of zeros" : std::string("zeros")) + " into the free space of " +
           volume;
}

bool TForm1::AskFreeSpaceWipe(const std::string& why, const std::string& volumes, const std::string& writes) {
    std::string question = why + "Wipe the free space of " + volumes + "?\n\nVornimax will write " + writes +
                           " and then delete them. While it is full, other programs may fail to write to "
                           "it." +
                           (settings_.wipeTips ? " It also writes zeros past the end of every file on " + volumes +
                                                     " to the end of its last cluster, and gives each file its size, "
                                                     "times and attributes back."
                                               : std::string()) +
                           "\n\nPress Help to read what the wipe reaches and what it does not.";
    std::wstring text = vx::Wide(question);
    MSGBOXPARAMSW box = {};
    box.cbSize = sizeof box;
    box.hwndOwner = Handle();
    box.hInstance = ui::app.Instance();
    box.lpszText = text.c_str();
    box.lpszCaption = L"Vornimax";
    box.dwStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_HELP;
    box.lpfnMsgBoxCallback = OpenFreeSpaceHelp;
    return MessageBoxIndirectW(&box) == IDYES;
}

bool TForm1::ConfirmFreeSpaceWipe(const vx::FreeSpaceVolume& volume) {
    return AskFreeSpaceWipe(std::string(), volume.name, FreeSpaceWrites(volume.freeBytes, volume.name));
}

void TForm1::WipeFreeSpace(const std::string& folder) {
    vx::FreeSpaceVolume volume;
    if (!vx::LookUpVolume(folder, volume)) {
        ui::ShowMessageBox(Handle(), "The free space of " + volume.name + " cannot be read.", "Vornimax",
                           MB_OK | MB_ICONERROR);
        return;
    }
    if (ConfirmFreeSpaceWipe(volume)) RunFreeSpaceWipe(volume);
}

bool TForm1::RunFreeSpaceWipe(const std::string& folder) {
    vx::FreeSpaceVolume volume;
    vx::LookUpVolume(folder, volume);  // what it could not learn, the wipe says
    return RunFreeSpaceWipe(volume);
}

bool TForm1::RunFreeSpaceWipe(const vx::FreeSpaceVolume& target) {
    vx::FreeSpaceReach reach;
    reach.tips = settings_.wipeTips;
    vx::FreeSpaceOutcome outcome = RunFreeSpaceWindow(Handle(), target, reach);
    const std::string& volume = target.name;
    std::string text = FreeSpaceEndText(volume, outcome);
    UINT icon = outcome.result == vx::FreeSpaceResult::Done && !outcome.leftBehind ? MB_ICONINFORMATION
                : outcome.result == vx::FreeSpaceResult::Failed                    ? MB_ICONERROR
                                                                                   : MB_ICONWARNING;
    if (!text.empty()) ui::ShowMessageBox(Handle(), text, "Vornimax", MB_OK | icon);
    return outcome.result != vx::FreeSpaceResult::Cancelled;
}

void TForm1::Button8Click() {
    std::string folder;
    if (ChooseFolder("Select the drive whose free space to wipe", folder)) WipeFreeSpace(folder);
}
