// The main window's Erase command.
#include "main_window.h"

#include "app/operations/erase_engine.h"
#include "app/windows/erase_window.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "ui/application.h"

namespace {

const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";
const size_t kQuestionBuffer = 1000;

}  // namespace

bool TForm1::ConfirmErase(int count) {
    // Only the single-item question reads the list; a count needs no rows yet.
    if (count < 1 || (count == 1 && list_.Count() == 0)) return false;
    std::string question;
    if (count > 1) {
        question = "Are you sure you want to delete these " + std::to_string(count) + " items?" + kCaution;
    } else {
        const vx::Row& row = list_.At(0);
        if (row.IsFolder()) {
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

void TForm1::Button4Click() {
    if (!ConfirmErase(static_cast<int>(list_.Count()))) return;
    RunEraseWindow(Handle(), list_);
    UpdateTotals();
}
