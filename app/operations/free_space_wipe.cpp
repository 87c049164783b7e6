#include "free_space_wipe.h"

#include <windows.h>

#include "app/operations/free_space_fill.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_volume.h"
#include "common/win_handles.h"

namespace vx {

using namespace wipe;

FreeSpaceOutcome WipeFreeSpace(const FreeSpaceVolume& volume, FreeSpaceObserver& observer) {
    FreeSpaceOutcome outcome;
    Fill fill(observer, outcome, volume);
    UniqueHandle running = HoldWipeLock();
    if (!running) {
        fill.Fail("Another wipe of free space is running; wait until it ends.", 0);
        return outcome;
    }
    // What is free as the wipe starts, not when it was asked for.
    SpaceFacts space;
    if (volume.system.empty() || !SpaceOf(volume.system, space)) {
        fill.Fail("The free space of " + volume.folder + " cannot be read.",
                  volume.system.empty() ? 0 : GetLastError());
        return outcome;
    }
    outcome.freeBytes = space.free;
    // The small files follow only a fill that reached the volume refusing.
    if (fill.Make() && fill.FillLarge(space, volume.cluster) &&
        (!fill.shortOf().empty() || KeepsDataOutsideRecords(volume.fileSystem) || fill.FillSmall())) {
        outcome.result = fill.shortOf().empty() ? FreeSpaceResult::Done : FreeSpaceResult::Incomplete;
        outcome.error = fill.shortOf();
    }
    // What stays of the fill (a file another program held) is said beside
    // what the wipe did: outcome.leftBehind.
    fill.Remove();
    return outcome;
}

FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer) {
    FreeSpaceVolume volume;
    LookUpVolume(folder, volume);  // what it could not learn, the wipe says
    return WipeFreeSpace(volume, observer);
}

}  // namespace vx
