// The main window's Erase command.
#include "main_window.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/operations/erase_engine.h"
#include "app/operations/free_space_wipe.h"
#include "app/windows/erase_window.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "ui/application.h"

namespace {

const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";
const size_t kQuestionBuffer = 1000;
// The roots a question about several items names; more are counted.
const size_t kNamedRoots = 5;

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
    std::string why =
        "Some of the files were compressed or encrypted. Windows kept what they held before elsewhere on the "
        "drive, where the zeros did not reach: it now lies in the free space of " + where +
        ", which only a wipe of the free space overwrites.\n\n";
    // The wipe's own question, as for Wipe Free: each drive with what will
    // be written there.
    std::string writes;
    for (size_t i = 0; i < volumes.size(); ++i) {
        uint64_t freeBytes = 0;
        if (!vx::FreeSpaceOf(volumes[i], freeBytes)) freeBytes = 0;
        if (i > 0) writes += i + 1 == volumes.size() ? " and " : ", ";
        writes += FreeSpaceWrites(freeBytes, RootName(volumes[i]));
    }
    if (!AskFreeSpaceWipe(why, where, writes)) return;
    for (const std::string& volume : volumes)
        if (!RunFreeSpaceWipe(volume)) return;
}

void TForm1::Button4Click() {
    if (!ConfirmErase(static_cast<int>(list_.Count()))) return;
    std::vector<std::string> leftInFreeSpace = RunEraseWindow(Handle(), list_);
    UpdateTotals();
    OfferFreeSpaceWipe(leftInFreeSpace);
}
