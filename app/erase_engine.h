// The erase engine without windows: wiping one file, and erasing one folder
// tree through an observer that shows progress, pumps messages, reports
// Cancel and asks what to do when a file resists.
#pragma once

#include <cstddef>
#include <string>

namespace vx {

// Zeroes a file in 65535-byte chunks, each flushed, cuts it to zero length
// and deletes it. A link is removed without touching what it points to, and
// a file with other hard-linked names loses this name only, unwritten. True
// when the file is gone; false when it was missing, could not be opened,
// written, flushed or deleted.
bool WipeFile(const std::string& path);

// The answers of the cannot-delete prompt.
enum PromptAnswer { kTryAgain = 8, kSkip = 1, kStop = 2 };

class EraseObserver {
public:
    virtual ~EraseObserver() = default;
    // The two status lines.
    virtual void ShowStatus(const std::string& line1, const std::string& line2) = 0;
    // The files bar: back to 0, given its maximum, and one file further with
    // its "number/total" count.
    virtual void ResetFileProgress() = 0;
    virtual void SetFileTotal(int total) = 0;
    virtual void ShowFileStep(int number, int total) = 0;
    virtual void ProcessMessages() = 0;
    virtual bool CancelRequested() = 0;
    // A file that could not be wiped: Try Again, Skip or Stop.
    virtual int AskCannotDelete(const std::string& fileName, const std::string& folderName) = 0;
};

// Lists the tree breadth first, wipes its files in listing order and removes
// its folders deepest first. Links inside the tree, and a top folder that is
// itself a link, are removed without being entered. True when no folder is
// left at `path`; false after Stop, Cancel, or when the folder remains.
bool EraseFolder(const std::string& path, EraseObserver& observer);

}  // namespace vx
