// The main window's Erase command.
#include "form1.h"

#include "erase_engine.h"
#include "form4.h"
#include "path_parts.h"

namespace {

const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";
const size_t kQuestionBuffer = 1000;

}  // namespace

bool TForm1::ConfirmErase(int count) {
    // Only the single-item question reads the list; a count needs no rows yet.
    if (count < 1 || (count == 1 && list_.Count() == 0)) return false;
    char question[kQuestionBuffer];
    if (count > 1) {
        // The count question is far shorter than the buffer, so it needs no shortening.
        wsprintfA(question, "Are you sure you want to delete these %d items?%s", count, kCaution);
    } else {
        const vx::Row& row = list_.At(0);
        if (row.kind == vx::kFolderWord) {
            std::string folder = row.path;
            if (!folder.empty()) folder.pop_back();
            // FormatWithName cuts the name on whole double-byte characters, so the question with
            // both %s filled still fits the buffer.
            vx::FormatWithName(question, sizeof question,
                               "Are you sure you want to remove the folder '%s' and all its contents?%s",
                               vx::FileNamePart(folder), kCaution);
        } else {
            vx::FormatWithName(question, sizeof question, "Are you sure you want to delete '%s'?%s",
                               vx::FileNamePart(row.path), kCaution);
        }
    }
    // Only Yes confirms. Pressing Enter confirms, because Yes is the default button.
    return MessageBoxA(Handle(), question, "Vornimax", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON1) == IDYES;
}

bool TForm1::WipeFile(const std::string& path) { return vx::WipeFile(path); }

void TForm1::Button4Click() {
    // A declined question or an empty list stops here. Once the erase window returns, the totals
    // are recounted from the list as it stands.
    if (!ConfirmErase(static_cast<int>(list_.Count()))) return;
    RunEraseWindow(Handle(), list_);
    UpdateTotals();
}
