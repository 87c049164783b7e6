// An erase run over the selection list, without a window: every row in
// order, files wiped and folder trees erased, telling an observer what
// happens. Erased rows leave the list; rows that resist stay.
#pragma once

#include <cstddef>

#include "app/operations/erase_engine.h"
#include "app/operations/selection_list.h"

namespace vx {

class EraseRunObserver : public EraseObserver {
public:
    // Before the first row: how many rows, and whether one is a folder.
    virtual void RunStarted(size_t rows, bool folders) = 0;
    // A row's turn. `number` counts the rows erased so far and this one;
    // `total` is the rows at the start.
    virtual void ItemStarted(const Row& row, size_t number, size_t total) = 0;
    // The row is done: erased (and gone from the list) or still there.
    virtual void ItemDone(const Row& row, bool erased) = 0;
    // Told before ItemDone of a row left untouched, which stays: nothing is
    // at its path (NotFound), or its path leads to another entry than the
    // one it was added as (AnotherEntry).
    virtual void ItemNotTouched(const Row& row, ItemOutcome why) {
        static_cast<void>(row);
        static_cast<void>(why);
    }
};

// Erases every row in order, each only while its path still leads to the
// entry it was added as and to no folder Windows needs. False when Cancel stopped the run (it is
// looked at before each row and inside folder trees).
bool EraseRows(SelectionList& list, EraseRunObserver& observer);

}  // namespace vx
