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
    // The tips go before the fill, while the clusters they need are free.
    // The small files follow only a fill that reached the volume refusing.
    // The folders' entries come once the volume is full, when a folder can
    // take no room but what it has; where the small files found free file
    // records (NTFS), not at all: each entry takes a record, and entries
    // made before the small files leave the table's allocation past some
    // of the free ones, made after they find none.
    if (fill.Make(folder) && WalkVolume(system, fill.path(), observer, outcome, tree) &&
        (!reach.tips || WipeTips(tree, cluster, fileSystem, observer, outcome)) &&
        fill.FillLarge(space, cluster) &&
        (!fill.shortOf().empty() || KeepsDataOutsideRecords(fileSystem) || fill.FillSmall()) &&
        (!fill.shortOf().empty() || outcome.smallFiles > 1 ||
         WipeFolderEntries(tree, fileSystem, observer, outcome))) {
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
