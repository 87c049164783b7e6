#include "free_space_wipe.h"

#include <windows.h>

#include "app/operations/free_space_fill.h"
#include "app/operations/free_space_folders.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_tips.h"
#include "app/operations/free_space_volume.h"
#include "common/win_handles.h"

namespace vx {

using namespace wipe;

FreeSpaceOutcome WipeFreeSpace(const FreeSpaceVolume& volume, FreeSpaceObserver& observer,
                               const FreeSpaceReach& reach) {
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
    VolumeTree tree;
    // The tips go before the fill, while the clusters they need are free.
    // The small files follow only a fill that reached the volume refusing.
    // The folders' entries come once the volume is full, when a folder can
    // take no room but what it has. Where the small files found free file
    // records (NTFS), each entry of a file of its own would need a record
    // too, and entries made before the small files would leave the table's
    // allocation past some of the free ones: there the entries are links
    // to the small files instead, whose records hold the names. The walk
    // covers the whole volume,
    // whichever of its folders was given: the entries and tips of the rest
    // lie there too.
    const std::wstring& top = volume.root.empty() ? volume.system : volume.root;
    if (fill.Make() && WalkVolume(top, fill.path(), observer, outcome, tree) &&
        (!reach.tips || WipeTips(tree, volume.cluster, volume.fileSystem, observer, outcome)) &&
        fill.FillLarge(space, volume.cluster) &&
        (!fill.shortOf().empty() || KeepsDataOutsideRecords(volume.fileSystem) || fill.FillSmall()) &&
        (!fill.shortOf().empty() ||
         WipeFolderEntries(tree, volume.fileSystem, outcome.smallFiles > 1 ? fill.path() : std::wstring(), observer,
                           outcome))) {
        std::string left = LeftText(outcome);
        outcome.result = fill.shortOf().empty() && left.empty() ? FreeSpaceResult::Done : FreeSpaceResult::Incomplete;
        outcome.error = fill.shortOf() + (fill.shortOf().empty() || left.empty() ? "" : "\n\n") + left;
    }
    // What stays of the fill (a file another program held) is said beside
    // what the wipe did: outcome.leftBehind.
    fill.Remove();
    return outcome;
}

FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer, const FreeSpaceReach& reach) {
    FreeSpaceVolume volume;
    LookUpVolume(folder, volume);  // what it could not learn, the wipe says
    return WipeFreeSpace(volume, observer, reach);
}

}  // namespace vx
