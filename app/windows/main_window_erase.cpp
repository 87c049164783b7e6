// The main window's Erase command.
#include "main_window.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/operations/erase_engine.h"
#include "app/operations/erase_question.h"
#include "app/operations/free_space_wipe.h"
#include "app/windows/erase_window.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "ui/application.h"

namespace {

// Passed to EraseQuestion with the question. Its two leading line breaks set it apart from the
// text before it.
const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";
const size_t kQuestionBuffer = 1000;
// The rows a report names one by one; more are counted.
const size_t kNamedRows = 10;
// A path longer than this is cut in its line: the message box grows with
// its longest line.
const size_t kLineUnits = 160;

// One line a row, and how many more.
std::string RowLines(const std::vector<std::string>& paths) {
    // Each line starts with a line break, so the rows begin under the caller's heading. With 14
    // paths, min(14, 10) gives 10 lines and then "\nand 4 more".
    std::string text;
    size_t named = std::min(paths.size(), kNamedRows);
    for (size_t i = 0; i < named; ++i) {
        std::string line = vx::FitUtf16Units(paths[i], kLineUnits);
        // "..." is added only when FitUtf16Units returned fewer bytes than the path had, that is,
        // only when the path was cut.
        text += "\n" + line + (line.size() < paths[i].size() ? "..." : "");
    }
    if (paths.size() > named) text += "\nand " + std::to_string(paths.size() - named) + " more";
    return text;
}

}  // namespace

// Roots are collected only when more than one item is erased. The single-item question is built
// from the row itself, so its roots stay empty.
bool TForm1::ConfirmErase(int count) {
    std::vector<std::string> roots;
    if (count > 1)
        for (size_t i = 0; i < list_.Count(); ++i)
            if (vx::IsRootPath(list_.At(i).path)) roots.push_back(list_.At(i).path);
    return ConfirmErase(count, roots);
}

// Returns false without asking when there is nothing to erase. list_.At(0) is read only when count
// is 1 and the list has a row.
bool TForm1::ConfirmErase(int count, const std::vector<std::string>& roots) {
    // Only the single-item question reads the list; a count needs no rows yet.
    if (count < 1 || (count == 1 && list_.Count() == 0)) return false;
    const vx::Row none{std::string(), vx::ItemKind::File};
    // The first row is passed only for a single item. For any other count, an empty file row fills
    // the argument and the count and roots make the question.
    std::string question = vx::EraseQuestion(static_cast<size_t>(count), count == 1 ? list_.At(0) : none, roots,
                                             kCaution, kQuestionBuffer);
    // Only IDYES counts as consent, so a closed box reads as No.
    return ui::ShowMessageBox(Handle(), question, "Vornimax", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON1) ==
           IDYES;
}

// Explains the problem, then asks once for all volumes. It wipes them in order and stops at the
// first wipe that RunFreeSpaceWipe reports as cancelled. A failed wipe still goes on to the next
// volume.
void TForm1::OfferFreeSpaceWipe(const std::vector<std::string>& volumes) {
    if (volumes.empty()) return;
    std::string where = vx::RootNames(volumes);
    std::string why =
        "Some of the files were compressed or encrypted. Windows kept what they held before elsewhere on the "
        "drive, where the zeros did not reach: it now lies in the free space of " + where +
        ", which only a wipe of the free space overwrites.\n\n";
    // The wipe's own question, as for Wipe Free: each drive with what will
    // be written there.
    std::string writes;
    for (size_t i = 0; i < volumes.size(); ++i) {
        uint64_t freeBytes = 0;
        // A volume whose free space cannot be read gets 0. FreeSpaceWrites then words it as plain
        // "zeros", without a size.
        if (!vx::FreeSpaceOf(volumes[i], freeBytes)) freeBytes = 0;
        // Two volumes give "A and B"; three give "A, B and C".
        if (i > 0) writes += i + 1 == volumes.size() ? " and " : ", ";
        writes += FreeSpaceWrites(freeBytes, vx::RootName(volumes[i]));
    }
    if (!AskFreeSpaceWipe(why, where, writes)) return;
    for (const std::string& volume : volumes)
        if (!RunFreeSpaceWipe(volume)) return;
}

// Shows nothing when both lists are empty. Each non-empty group gets its own paragraph, separated
// by a blank line only when a paragraph comes before it.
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

// Confirm first, then erase. The totals are updated before the reports because the erase may have
// removed rows.
void TForm1::Button4Click() {
    if (!ConfirmErase(static_cast<int>(list_.Count()))) return;
    EraseRunEnd end = RunEraseWindow(Handle(), list_);
    UpdateTotals();
    ReportUntouchedRows(end.notFound, end.notTheAdded);
    OfferFreeSpaceWipe(end.leftInFreeSpace);
}
