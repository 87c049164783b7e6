#include "free_space_wipe.h"

#include <windows.h>

#include "app/operations/free_space_fill.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_volume.h"
#include "common/path_parts.h"
#include "common/win_handles.h"

namespace vx {

using namespace wipe;

FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer) {
    FreeSpaceOutcome outcome;
    std::wstring system = IsAbsoluteItemPath(folder) ? SystemFolder(folder) : std::wstring();
    Fill fill(observer, outcome, system);
    UniqueHandle running = HoldWipeLock();
    if (!running) {
        fill.Fail("Another wipe of free space is running; wait until it ends.", 0);
        return outcome;
    }
    SpaceFacts space;
    if (system.empty() || !SpaceOf(system, space)) {
        fill.Fail("The free space of " + folder + " cannot be read.", system.empty() ? 0 : GetLastError());
        return outcome;
    }
    outcome.freeBytes = space.free;
    // The small files follow only a fill that reached the volume refusing.
    if (fill.Make(folder) && fill.FillLarge(space, ClusterSize(system)) &&
        (!fill.shortOf().empty() || KeepsDataOutsideRecords(FactsOf(VolumeRoot(system)).fileSystem) ||
         fill.FillSmall())) {
        outcome.result = fill.shortOf().empty() ? FreeSpaceResult::Done : FreeSpaceResult::Incomplete;
        outcome.error = fill.shortOf();
    }
    if (!fill.Remove() && outcome.result != FreeSpaceResult::Failed) {
        // Nothing can say "wiped" while our fill still takes the space.
        fill.Fail("Some files of the wipe could not be deleted; the next start of Vornimax removes them.", 0);
    }
    return outcome;
}

}  // namespace vx
