#include "free_space_wipe.h"

#include <windows.h>

#include "app/operations/free_space_fill.h"
#include "app/operations/free_space_folders.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_tips.h"
#include "app/operations/free_space_volume.h"
#include "common/path_parts.h"
#include "common/win_handles.h"

namespace vx {

using namespace wipe;

FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer, const FreeSpaceReach& reach) {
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
    const DWORD cluster = ClusterSize(system);
    const std::string fileSystem = FactsOf(VolumeRoot(system)).fileSystem;
    VolumeTree tree;
    // The tips go before the fill, while the clusters they need are free;
    // the folders' entries once the volume is full, when a folder can take
    // no room but what it has, and before the file table's phase takes the
    // free records they need. The small files follow only a fill that
    // reached the volume refusing.
    if (fill.Make(folder) && WalkVolume(system, fill.path(), observer, outcome, tree) &&
        (!reach.tips || WipeTips(tree, cluster, fileSystem, observer, outcome)) &&
        fill.FillLarge(space, cluster) &&
        (!fill.shortOf().empty() || WipeFolderEntries(tree, fileSystem, observer, outcome)) &&
        (!fill.shortOf().empty() || KeepsDataOutsideRecords(fileSystem) || fill.FillSmall())) {
        std::string left = LeftText(outcome);
        outcome.result = fill.shortOf().empty() && left.empty() ? FreeSpaceResult::Done : FreeSpaceResult::Incomplete;
        outcome.error = fill.shortOf() + (fill.shortOf().empty() || left.empty() ? "" : "\n\n") + left;
    }
    if (!fill.Remove() && outcome.result != FreeSpaceResult::Failed) {
        // Nothing can say "wiped" while our fill still takes the space.
        fill.Fail("Some files of the wipe could not be deleted; the next start of Vornimax removes them.", 0);
    }
    return outcome;
}

}  // namespace vx
