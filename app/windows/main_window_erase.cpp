// The main window's Erase command.
#include "main_window.h"

#include <vector>

#include "app/operations/erase_engine.h"
#include "app/operations/erase_question.h"
#include "app/windows/erase_window.h"
#include "common/path_parts.h"
#include "ui/application.h"

namespace {

const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";
const size_t kQuestionBuffer = 1000;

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
    const vx::Row none{std::string(), vx::ItemKind::File};
    std::string question = vx::EraseQuestion(static_cast<size_t>(count), count == 1 ? list_.At(0) : none, roots,
                                             kCaution, kQuestionBuffer);
    return ui::ShowMessageBox(Handle(), question, "Vornimax", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON1) ==
           IDYES;
}

void TForm1::OfferFreeSpaceWipe(const std::vector<std::string>& volumes) {
    if (volumes.empty()) return;
    std::string where = vx::RootNames(volumes);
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

void TForm1::Button4Click() {
    if (!ConfirmErase(static_cast<int>(list_.Count()))) return;
    std::vector<std::string> leftInFreeSpace = RunEraseWindow(Handle(), list_);
    UpdateTotals();
    OfferFreeSpaceWipe(leftInFreeSpace);
}
