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

bool TForm1::ConfirmFreeSpaceWipe(const std::string& folder) {
    uint64_t freeBytes = 0;
    std::string volume = vx::VolumeOf(folder);
    if (!vx::FreeSpaceOf(folder, freeBytes)) {
        ui::ShowMessageBox(Handle(), "The free space of " + volume + " cannot be read.", "Vornimax",
                           MB_OK | MB_ICONERROR);
        return false;
    }
    // A driver may report no free space while it has some: then the wipe
    // writes until the volume refuses, and cannot say beforehand how much.
    std::string amount = freeBytes ? ByteSize(freeBytes) + " of zeros" : "zeros";
    std::string question = "Wipe the free space of " + volume + "?\n\nVornimax will write " + amount +
                           " into the free space of " + volume +
                           " and then delete them. While it is full, other programs may fail to write to "
                           "it." +
                           (settings_.wipeTips ? " It also writes zeros past the end of every file on " + volume +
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

void TForm1::WipeFreeSpace(const std::string& folder) {
    if (ConfirmFreeSpaceWipe(folder)) RunFreeSpaceWipe(folder);
}

bool TForm1::RunFreeSpaceWipe(const std::string& folder) {
    vx::FreeSpaceReach reach;
    reach.tips = settings_.wipeTips;
    vx::FreeSpaceOutcome outcome = RunFreeSpaceWindow(Handle(), folder, reach);
    std::string volume = vx::VolumeOf(folder);
    switch (outcome.result) {
    case vx::FreeSpaceResult::Done:
        ui::ShowMessageBox(Handle(), "The free space of " + volume + " has been wiped (" +
                                         ByteSize(outcome.bytesWritten) + " written).",
                           "Vornimax", MB_OK | MB_ICONINFORMATION);
        break;
    case vx::FreeSpaceResult::Incomplete:
        ui::ShowMessageBox(Handle(), "The free space of " + volume + " was only partly wiped (" +
                                         ByteSize(outcome.bytesWritten) + " written).\n\n" + outcome.error,
                           "Vornimax", MB_OK | MB_ICONWARNING);
        break;
    case vx::FreeSpaceResult::Failed:
        ui::ShowMessageBox(Handle(), "The free space of " + volume + " could not be wiped.\n\n" + outcome.error,
                           "Vornimax", MB_OK | MB_ICONERROR);
        break;
    case vx::FreeSpaceResult::Cancelled:
        break;
    }
    return outcome.result != vx::FreeSpaceResult::Cancelled;
}

void TForm1::Button8Click() {
    std::string folder;
    if (ChooseFolder("Select the drive whose free space to wipe", folder)) WipeFreeSpace(folder);
}
