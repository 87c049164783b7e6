#include "erase_run.h"

#include <string>

namespace vx {

bool EraseRows(SelectionList& list, EraseRunObserver& observer) {
    const size_t total = list.Count();
    observer.RunStarted(total, list.FolderCount() > 0);
    for (size_t i = 0; i < list.Count();) {
        if (observer.CancelRequested()) return false;
        // A copy: the row goes away once its item is erased.
        Row row = list.At(i);
        observer.ItemStarted(row, total - list.Count() + 1, total);
        // The folders Windows needs were refused when the row was added: a
        // path that leads to one now leads to another entry.
        ItemOutcome outcome = ItemOutcome::AnotherEntry;
        if (!row.IsFolder())
            outcome = WipeFileItem(row.path, row.identity, observer);
        else if (SystemFolderOf(row.path) == SystemFolder::None)
            outcome = EraseFolderItem(row.path, row.identity, observer);
        if (outcome == ItemOutcome::NotFound || outcome == ItemOutcome::AnotherEntry)
            observer.ItemNotTouched(row, outcome);
        bool erased = outcome == ItemOutcome::Erased;
        if (erased)
            list.RemoveAt(i);
        else
            ++i;
        observer.ItemDone(row, erased);
    }
    return true;
}

}  // namespace vx
