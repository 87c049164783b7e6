// The erase engine without windows: wiping one file, and erasing one folder
// tree, telling an observer what it does and asking it what to do when a
// file resists.
#pragma once

#include <cstddef>
#include <string>

namespace vx {

// Zeroes a file's named data streams and then the file itself in
// 65535-byte chunks, each flushed, renames it to random letters of the same
// length and deletes it, all through one handle checked to be on the file.
// A link is removed without touching what it points to, and a file with
// other hard-linked names loses this name only, unwritten. True when the
// file is gone; false when it was missing, could not be opened, written,
// flushed or deleted (a file that stays keeps its name, cut to zero length
// once its zeros are written).
bool WipeFile(const std::string& path);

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
};

// Lists the tree breadth first, wipes its files in listing order and removes
// its folders deepest first, each renamed first as a file is. Links inside
// the tree, and a top folder that is itself a link, are removed without
// being entered; a folder that stays keeps its attributes. True when no
// folder is left at `path`, or for a drive's root (which stays) when
// everything listed in it went; false after Stop, Cancel, or when the
// folder remains.
bool EraseFolder(const std::string& path, EraseObserver& observer);

}  // namespace vx
