// The erase engine without windows: wiping one file, and erasing one folder
// tree, telling an observer what it does and asking it what to do when a
// file resists. The one door to it: checked_handle.h (what a handle is on),
// entry_wipe.h (one entry zeroed and deleted) and folder_erase.cpp (the
// walk of a tree) are its parts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

// What to do with a file inside a folder tree that could not be wiped.
enum class CannotDeleteAnswer { TryAgain, Skip, Stop };

// What happens while a folder tree is erased, for whoever shows it.
class EraseObserver {
public:
    virtual ~EraseObserver() = default;
    // The tree is being listed.
    virtual void FolderListing() = 0;
    // The listing found `total` files; they are wiped next, in its order.
    virtual void FolderFilesFound(int total) = 0;
    // File `number` of `total`: its name and the folder that holds it (with
    // its trailing backslash).
    virtual void FileStarted(const std::string& name, const std::string& folder, int number, int total) = 0;
    // The files are done; the emptied folders are removed, deepest first.
    virtual void RemovingFolders() = 0;
    // A file that could not be wiped, and the name of its folder.
    virtual CannotDeleteAnswer CannotDelete(const std::string& fileName, const std::string& folderName) = 0;
    // Called often between steps: a window lets its messages through here.
    virtual void Idle() = 0;
    virtual bool CancelRequested() = 0;
    // What an entry on the volume with this root ("C:\", "\\server\share\",
    // a folder a volume is mounted on) held before its zeros may still lie in
    // the volume's free space, which only a wipe of the free space reaches:
    // it was compressed (its old clusters were freed when it was
    // decompressed for the zeros) or encrypted (what encryption worked from).
    virtual void LeftInFreeSpace(const std::string& volume) { static_cast<void>(volume); }
};

// What makes an item of the list itself, whatever path reaches it: its
// volume and its file number there, and whether it is a drive's or share's
// root. Read when the item is added, so that the erase acts on that entry
// alone: a path that leads to another one by then (a drive letter pointed
// elsewhere, a folder renamed and another put in its place) is left alone.
struct ItemIdentity {
    bool known = false;
    DWORD volume = 0;
    uint64_t file = 0;
    bool root = false;
    bool operator==(const ItemIdentity& other) const {
        return known && other.known && volume == other.volume && file == other.file && root == other.root;
    }
};

// What `path` names now (a link itself, where the system opens one);
// unknown when it cannot be opened.
ItemIdentity IdentityOf(const std::string& path);

// What became of one item of the list.
enum class ItemOutcome {
    Erased,
    Stayed,        // tried, and something of it is still there
    NotFound,      // nothing at its path: untouched
    AnotherEntry,  // its path leads to another entry than the one added: untouched
};

// Zeroes a file's named data streams and then the file itself in
// 65535-byte chunks, each flushed, renames it to random letters of the same
// length and deletes it, all through one handle checked to be on the file.
// A compressed file is decompressed first, so that the zeros land on its
// clusters; a sparse one gets zeros only where it holds clusters. A link is
// removed without touching what it points to, and a file with other
// hard-linked names loses this name only, unwritten. True when the file is
// gone; false when it was missing, could not be opened, decompressed,
// written, flushed or deleted (a file that stays keeps its name, cut to
// zero length once its zeros are written).
bool WipeFile(const std::string& path);
// The same, telling `observer` what may be left in the free space.
bool WipeFile(const std::string& path, EraseObserver& observer);

// Lists the tree breadth first, wipes its files in listing order and removes
// its folders deepest first, their named streams zeroed and each renamed
// first as a file is. Links inside the tree, and a top folder that is itself
// a link, are removed without being entered; a folder that stays keeps its
// attributes. True when everything listed went, the folder at `path` too
// (a drive's root stays); false
// after Stop, Cancel, when anything listed stays, when a folder could not
// be listed to its end or led outside the tree, when `path` now names a
// file, or when nothing is there.
bool EraseFolder(const std::string& path, EraseObserver& observer);

// WipeFile and EraseFolder on an item of the list: nothing is touched unless
// the entry its path leads to is still the one it was added as (`added`;
// an unknown identity is not compared). A folder that is not there counts
// as not found, never as erased: it may have been moved with everything in
// it.
ItemOutcome WipeFileItem(const std::string& path, const ItemIdentity& added, EraseObserver& observer);
ItemOutcome EraseFolderItem(const std::string& path, const ItemIdentity& added, EraseObserver& observer);

}  // namespace vx
