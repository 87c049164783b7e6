// The current user's Recycle Bin without windows: its items found on every
// drive, read from their records, and erased with the engine, each pair
// ($R, the item itself, and $I, its record) as one item.
//
// On each drive the bin is "X:\$Recycle.Bin\<SID of the user>\". A deleted
// item is a pair with the same six random characters and extension: "$R..."
// holds the item (a file or a whole folder tree) under a new name, "$I..."
// records its original path, size and the time of its deletion.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/operations/erase_run.h"

namespace vx {

// What a record ($I) holds.
struct BinRecord {
    uint64_t size = 0;        // of the item when it was deleted
    FILETIME deletedAt = {};  // when it was deleted
    std::string originalPath;
};

// Reads the bytes of a record: version 1 (the path in a fixed field of 260
// characters) or version 2 (a count of characters, then the path). False for
// anything else: another version, too short, a path that is empty, cut
// short or not text.
bool ParseBinRecord(const std::string& bytes, BinRecord& record);

// One deleted item of the user's bin.
struct BinItem {
    std::string drive;       // as RecycleBin::drives names the drive whose bin holds it
    std::string dataPath;    // the $R, empty when there is none
    std::string recordPath;  // the $I, empty when there is none
    bool folder = false;     // the $R is a folder, or a link to one
    bool recordRead = false; // `record` holds what the $I says
    BinRecord record;
    uint64_t bytes = 0;  // the recorded size; without a record, the $R file's own
    // A name of the pair is not valid UTF-16 (a lone surrogate): no path of
    // ours reaches it, so the item is left as it is. `dataPath` and
    // `recordPath` are then empty, and `oddName` is that name as shown.
    std::string oddName;
    // What the user reads: the original path, or, when the record cannot be
    // read, the file name of the record (or of the $R without one).
    std::string Shown() const;
};

// The user's bin on every drive that has one.
struct RecycleBin {
    // Each drive whose bin was listed: "C:", or the folder a volume without
    // a letter is mounted on ("C:\Mount\Data").
    std::vector<std::string> drives;
    std::vector<std::string> folders;     // the user's bin folder on each of them
    std::vector<std::string> unreadable;  // drives, named so, whose bin of the user's cannot be listed
    std::vector<BinItem> items;
    // The volume and file number of each folder listed: the erase goes only
    // into a folder that is still one of them.
    std::set<std::pair<DWORD, uint64_t>> folderIdentities;
    // What the items' records claim together, or UINT64_MAX where the sum
    // would not fit: a record may claim any size.
    uint64_t Bytes() const;
    // The drives whose bin holds an item, in the order of `drives`.
    std::vector<std::string> DrivesWithItems() const;
};

// The string form of the SID of the user this process runs as
// ("S-1-5-21-..."); empty when it cannot be had.
std::string CurrentUserSid();

// The roots whose bins the shell shows: every fixed and removable drive
// letter ("Q:\"), then, for each fixed or removable volume that has no
// letter, the first folder it is mounted on ("C:\Mount\Data\"). A
// volume mounted nowhere has no bin the user can reach.
std::vector<std::string> RecycleBinRoots();

// Reads the user's bin on every root of RecycleBinRoots. Only the folder
// of the user's own SID is listed, and in it only the $R and $I entries;
// a bin folder that is a link, or not a folder, is not entered and counts
// as unreadable. A drive that holds no bin is left out.
RecycleBin ReadRecycleBin();
// The same on the given roots ("Q:\", or a folder a volume is mounted on,
// with its "\") alone.
RecycleBin ReadRecycleBinOn(const std::vector<std::string>& roots);

struct BinEraseOutcome {
    size_t erased = 0;  // items whose $R and $I are both gone
    // The $R stays, and so does its $I, both as they were: the bin can still
    // restore the item.
    std::vector<BinItem> stayed;
    // The item stays in the bin, its $I with it, but not whole: zeros were
    // written over its $R, or part of its folder was erased, or its $R was
    // gone before its turn. Restoring it gives back only what is left.
    std::vector<BinItem> stayedNotWhole;
    std::vector<BinItem> recordsStayed; // the $R went, its $I could not be erased
    std::vector<BinItem> leftMeanwhile; // gone before their turn: restored, or deleted by another program
    bool cancelled = false;             // the items not reached are among `stayed`
};

// Erases every item: its $R with WipeFile or EraseFolder (a link is removed
// by itself, never entered), then its $I, which holds the original path.
// An item whose $R stays keeps its $I, so that the bin still shows it; it
// counts as staying whole only when nothing of it was changed.
BinEraseOutcome EraseRecycleBin(const RecycleBin& bin, EraseRunObserver& observer);

}  // namespace vx
