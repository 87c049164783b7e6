// The walk of the folders a free-space wipe reaches into, and the room for
// entries each of them has: a folder that stays keeps the entries of the
// files deleted from it (their names, sizes and dates) in that room, in its
// directory clusters (FAT, exFAT) or its index (NTFS), where no fill file
// reaches. On a full volume a folder cannot grow, so the entries of ours it
// takes before it refuses one more are written exactly over that room.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/operations/free_space_wipe.h"

namespace vx::wipe {

// What the walk found: every folder (in its "\\?\" form with its trailing
// backslash, the first one first) and every file in them.
struct VolumeTree {
    struct File {
        std::wstring path;
        DWORD attributes = 0;
    };
    std::vector<std::wstring> folders;  // those that take entries
    std::vector<File> files;
    std::wstring mark;  // in every name of ours: this wipe's own
};

// Lists the folders and files under `top`, showing the count as it goes.
// It never enters a link, a mount point or a folder of another volume, and
// leaves out `fill` (the wipe's own folder). Each folder is asked whether
// this user may add entries to it now: a full folder on a full volume
// cannot tell "full" from "not yours" (a driver refuses both as access
// denied). A folder that cannot be listed or written to is counted as
// left. False when cancelled.
bool WalkVolume(const std::wstring& top, const std::wstring& fill, FreeSpaceObserver& observer,
                FreeSpaceOutcome& outcome, VolumeTree& tree);

// Once the volume is full: each folder takes entries of ours, with names no
// one else gives, until it refuses one more of each length; then they go.
// Where each entry takes a file record (NTFS) and `fill` is given (the
// wipe's folder, after the file table's phase took the free records), each
// entry is a link to one of its small files, checked to be that file
// before it is kept, and removed by its name once checked again; elsewhere
// a file of its own, held open to be deleted on close. Where entries take
// records, a folder that took none, or that the small files had no more
// room for, is counted in `outcome.entriesLeft`, not as wiped. The folder
// being worked on is recorded until its entries are gone: a link that
// cannot be removed keeps it recorded and ends the phase as failed, naming
// the folder. False when cancelled or failed.
bool WipeFolderEntries(VolumeTree& tree, const std::string& fileSystem, const std::wstring& fill,
                       FreeSpaceObserver& observer, FreeSpaceOutcome& outcome);

// Removes the entries of ours a wipe that stopped dead left in the folder
// it recorded: empty files whose names carry the recorded mark, nothing else.
void RemoveLeftoverEntries();

// Notes an entry that was left as it was, the first few by name.
void NoteLeft(FreeSpaceOutcome& outcome, const std::wstring& path);

// What the traces' phases left, for the end of the wipe; empty when nothing.
std::string LeftText(const FreeSpaceOutcome& outcome);

}  // namespace vx::wipe
