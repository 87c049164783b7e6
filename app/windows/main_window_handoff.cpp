// The hand-off run: the selection passed from the Explorer command, added
// under the preparing window and erased without the main window ever showing.
#include "main_window.h"

#include "app/windows/batch_window.h"
#include "app/windows/erase_window.h"
#include "common/handoff_block.h"
#include "common/path_parts.h"

namespace {

const char kPreparingText[] = "Preparing files/folder to be deleted, please wait...";

}  // namespace

void TForm1::RunHandOff(vx::HandOffReader& block) {
    size_t count = block.RecordCount();
    if (count == 0) return;
    if (count >= 2) {
        // The question names the roots among the items before any is added;
        // those that adding will refuse are not named.
        std::vector<std::string> roots;
        for (size_t i = 0; i < count; ++i) {
            std::string path = block.Path(i);
            if (vx::IsRootPath(path) && vx::SystemFolderOf(path) == vx::SystemFolder::None) roots.push_back(path);
        }
        if (!ConfirmErase(static_cast<int>(count), roots)) return;
    }

    bool completed = RunItemBatch(
        Handle(), kPreparingText, count, [&](size_t i) { return vx::FileNamePart(block.Path(i)); },
        [&](size_t i) {
            std::string path = block.Path(i);
            if (!AddFileItem(path, 0)) AddFolderItem(path, 0);
        });
    block.Release();  // VXMain needs nothing more of the block; the erase may take long
    if (!completed) return;
    ReportRefusedItems();

    if (list_.Count() == 1 && !ConfirmErase(1)) return;
    EraseRunEnd end = RunEraseWindow(Handle(), list_);
    ReportUntouchedRows(end.notFound, end.notTheAdded);
    OfferFreeSpaceWipe(end.leftInFreeSpace);
}
