// The main window's Erase command.
#include "main_window.h"

#include <algorithm>
#include <vector>

#include "app/operations/erase_engine.h"
#include "app/windows/erase_window.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "ui/application.h"

namespace {

const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";
const size_t kQuestionBuffer = 1000;
// The roots a question about several items names; more are counted.
const size_t kNamedRoots = 5;
// The rows a report names one by one; more are counted.
const size_t kNamedRows = 10;
// A path longer than this is cut in its line: the message box grows with
// its longest line.
const size_t kLineUnits = 160;

// A root as the question names what goes with it: "drive Q:" or
// "\\server\share".
std::string RootName(std::string root) {
    if (root.back() == '\\') root.pop_back();
    if (root.size() != 2) return root;
    if (root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 'a' + 'A');
    return "drive " + root;
}

// "drive Q:, drive R: and \\server\share", and how many more.
std::string RootNames(const std::vector<std::string>& roots) {
    size_t named = std::min(roots.size(), kNamedRoots);
    std::string text;
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) text += i + 1 == named && roots.size() == named ? " and " : ", ";
        text += RootName(roots[i]);
    }
    if (roots.size() > named) text += " and " + std::to_string(roots.size() - named) + " more drives or shares";
    return text;
}

// "all files and folders on drive Q:, drive R: and \\server\share".
std::string EverythingOn(const std::vector<std::string>& roots) { return "all files and folders on " + RootNames(roots); }

// One line a row, and how many more.
std::string RowLines(const std::vector<std::string>& paths) {
    std::string text;
    size_t named = std::min(paths.size(), kNamedRows);
    for (size_t i = 0; i < named; ++i) {
        std::string line = vx::FitUtf16Units(paths[i], kLineUnits);
        text += "\n" + line + (line.size() < paths[i].size() ? "..." : "");
    }
    if (paths.size() > named) text += "\nand " + std::to_string(paths.size() - named) + " more";
    return text;
}

}  // namespace

bool TForm1::ConfirmErase(int count) {
    std::vector<std::string> roots;
    if (count > 1)
        for (size_t i = 0; i < list_.Count(); ++i)
            if (vx::IsRootPath(list_.At(i).path)) roots.push_back(list_.At(i).path);
    return ConfirmErase(count, roots);
}

bool TForm1::ConfirmErase(int count, const std::vector<std::string>& roots) {
    // Only the single-item question reads the list; a count needs no rows yet.
    if (count < 1 || (count == 1 && list_.Count() == 0)) return false;
    std::string question;
    if (count > 1) {
        question = "Are you sure you want to delete these " + std::to_string(count) + " items";
        if (!roots.empty()) question += ", among them " + EverythingOn(roots);
        question += std::string("?") + kCaution;
    } else {
        const vx::Row& row = list_.At(0);
        if (vx::IsRootPath(row.path)) {
            // A root has no name of its own: the question says what goes.
            question = vx::FormatWithName("Are you sure you want to remove %s?%s", EverythingOn({row.path}),
                                          kQuestionBuffer, kCaution);
        } else if (row.IsFolder()) {
            std::string folder = row.path;
            if (!folder.empty()) folder.pop_back();
            question = vx::FormatWithName("Are you sure you want to remove the folder '%s' and all its contents?%s",
                                          vx::FileNamePart(folder), kQuestionBuffer, kCaution);
        } else {
            question = vx::FormatWithName("Are you sure you want to delete '%s'?%s", vx::FileNamePart(row.path),
                                          kQuestionBuffer, kCaution);
        }
    }
    return ui::ShowMessageBox(Handle(), question, "Vornimax", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON1) ==
           IDYES;
}

void TForm1::OfferFreeSpaceWipe(const std::vector<std::string>& volumes) {
    if (volumes.empty()) return;
    std::string where = RootNames(volumes);
    std::string question =
        "Some of the files were compressed or encrypted. Windows kept what they held before elsewhere on the "
        "drive, where the zeros did not reach: it now lies in the free space of " + where +
        ", which only a wipe of the free space overwrites.\n\nWipe the free space of " + where +
        " now? Vornimax will fill it with zeros and then delete them. While a drive is full, other programs may fail "
        "to write to it.";
    if (ui::ShowMessageBox(Handle(), question, "Vornimax", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
    for (const std::string& volume : volumes)
        if (!RunFreeSpaceWipe(volume)) return;
}

void TForm1::ReportUntouchedRows(const std::vector<std::string>& notFound,
                                 const std::vector<std::string>& notTheAdded) {
    if (notFound.empty() && notTheAdded.empty()) return;
    std::string report;
    if (!notFound.empty())
        report += "Vornimax found nothing at these paths: they were moved, renamed or deleted since they were added, "
                  "so nothing was erased there:" +
                  RowLines(notFound);
    if (!notTheAdded.empty())
        report += std::string(report.empty() ? "" : "\n\n") +
                  "These paths lead to other files or folders than the items that were added (a drive letter or "
                  "a name that now names something else), so Vornimax left them alone:" +
                  RowLines(notTheAdded);
    report += "\n\nThey stay in the list.";
    ui::ShowMessageBox(Handle(), report, "Vornimax", MB_OK | MB_ICONWARNING);
}

void TForm1::Button4Click() {
    if (!ConfirmErase(static_cast<int>(list_.Count()))) return;
    EraseRunEnd end = RunEraseWindow(Handle(), list_);
    UpdateTotals();
    ReportUntouchedRows(end.notFound, end.notTheAdded);
    OfferFreeSpaceWipe(end.leftInFreeSpace);
}
