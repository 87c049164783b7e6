// The main window's erase of the Recycle Bin: the user's bin read on every
// drive, asked about, erased under the progress window, and what stayed
// told at the end. The Explorer command on the bin's icon starts it too.
#include "main_window.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/windows/erase_window.h"
#include "app/windows/free_space_window.h"
#include "common/text.h"
#include "ui/application.h"

namespace {

// Items a message names one by one; more are counted.
const size_t kNamedItems = 10;
// A path longer than this is cut in its line: the message box grows with
// its longest line.
const size_t kLineUnits = 160;

std::string Items(size_t count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

// "drive C:", "drives C: and Q:", "drives C:, D: and Q:".
std::string Drives(const std::vector<std::string>& drives) {
    std::string text = drives.size() == 1 ? "drive " : "drives ";
    for (size_t i = 0; i < drives.size(); ++i) {
        if (i > 0) text += i + 1 == drives.size() ? " and " : ", ";
        text += drives[i];
    }
    return text;
}

// One line an item: what it was, and its size where its record tells.
std::string ItemLines(const std::vector<vx::BinItem>& items) {
    std::string text;
    size_t named = std::min(items.size(), kNamedItems);
    for (size_t i = 0; i < named; ++i) {
        const vx::BinItem& item = items[i];
        std::string shown = item.Shown();
        std::string line = vx::FitUtf16Units(shown, kLineUnits);
        text += "\n" + line + (line.size() < shown.size() ? "..." : "");
        if (item.recordRead)
            text += " (" + ByteSize(item.bytes) + ")";
        else if (!item.oddName.empty())
            text += " (its name in the bin is not valid Unicode)";
        else if (!item.recordPath.empty())
            text += " (its record cannot be read)";
    }
    if (items.size() > named) text += "\nand " + std::to_string(items.size() - named) + " more";
    return text;
}

// What the records claim together; a sum that does not fit is a bound.
std::string TotalSize(const vx::RecycleBin& bin) {
    uint64_t bytes = bin.Bytes();
    return (bytes == UINT64_MAX ? "at least " : "") + ByteSize(bytes);
}

std::string UnreadableNote(const vx::RecycleBin& bin) {
    if (bin.unreadable.empty()) return std::string();
    return "\n\nThe Recycle Bin on " + Drives(bin.unreadable) +
           " cannot be read by Vornimax, or leads elsewhere; it is left as it is.";
}

// Open Explorer windows on the bin, and its icon, show what is left.
void TellTheShell(const vx::RecycleBin& bin) {
    for (const std::string& folder : bin.folders) {
        std::wstring wide = vx::Wide(folder);
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, wide.c_str(), nullptr);
    }
    PIDLIST_ABSOLUTE binItem = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &binItem))) {
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST | SHCNF_FLUSHNOWAIT, binItem, nullptr);
        CoTaskMemFree(binItem);
    }
    // Not in every SDK's headers: looked up where the system has it.
    if (HMODULE shell = GetModuleHandleW(L"shell32.dll")) {
        using UpdateIcon = HRESULT(WINAPI*)();
        auto update = reinterpret_cast<UpdateIcon>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHUpdateRecycleBinIcon")));
        if (update) update();
    }
}

}  // namespace

bool TForm1::ConfirmBinErase(const vx::RecycleBin& bin) {
    if (bin.items.empty()) {
        // Where a bin could not be read, it need not be empty.
        std::string text = bin.unreadable.empty() ? "The Recycle Bin is empty: there is nothing to erase."
                                                  : "Vornimax found nothing to erase in the Recycle Bin.";
        ui::ShowMessageBox(Handle(), text + UnreadableNote(bin), "Vornimax", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    std::string question = "Erase the " + Items(bin.items.size()) + " in the Recycle Bin (" + TotalSize(bin) +
                           ", on " + Drives(bin.DrivesWithItems()) + ")?\n" + ItemLines(bin.items) +
                           "\n\nCaution: erased items cannot be restored afterwards, not from the Recycle Bin and "
                           "not by Vornimax." +
                           UnreadableNote(bin);
    return ui::ShowMessageBox(Handle(), question, "Vornimax", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) ==
           IDYES;
}

void TForm1::EraseRecycleBin() {
    vx::RecycleBin bin = vx::ReadRecycleBin();
    if (!ConfirmBinErase(bin)) return;
    std::vector<std::string> leftInFreeSpace;
    vx::BinEraseOutcome outcome = RunBinEraseWindow(Handle(), bin, leftInFreeSpace);
    TellTheShell(bin);
    ReportBinErase(bin, outcome);
    OfferFreeSpaceWipe(leftInFreeSpace);
}

void TForm1::ReportBinErase(const vx::RecycleBin& bin, const vx::BinEraseOutcome& outcome) {

    const size_t total = bin.items.size();
    if (outcome.erased == total && bin.unreadable.empty()) {
        ui::ShowMessageBox(Handle(), "The Recycle Bin has been erased: " + Items(total) + ".", "Vornimax",
                           MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::string report = outcome.cancelled ? "Erasing the Recycle Bin was cancelled. " : "";
    report += std::to_string(outcome.erased) + " of " + Items(total) + " in the Recycle Bin " +
              (outcome.erased == 1 ? "was" : "were") + " erased.";
    if (!outcome.stayed.empty())
        report += "\n\nThese stay in the Recycle Bin as they were, and can still be restored:" +
                  ItemLines(outcome.stayed);
    if (!outcome.stayedNotWhole.empty())
        report += "\n\nThese stay in the Recycle Bin emptied or partly erased: restoring them gives back only what "
                  "is left of them:" +
                  ItemLines(outcome.stayedNotWhole);
    if (!outcome.leftMeanwhile.empty())
        report += "\n\nThese had left the Recycle Bin before their turn (restored, or deleted by another program):" +
                  ItemLines(outcome.leftMeanwhile);
    if (!outcome.recordsStayed.empty())
        report += "\n\nThe contents of these were erased, but their records, which name them, stay in the Recycle "
                  "Bin:" +
                  ItemLines(outcome.recordsStayed);
    report += UnreadableNote(bin);
    ui::ShowMessageBox(Handle(), report, "Vornimax", MB_OK | MB_ICONWARNING);
}

void TForm1::Button9Click() { EraseRecycleBin(); }
