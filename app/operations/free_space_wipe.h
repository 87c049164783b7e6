// The free-space wipe without windows: the free space of the volume that
// holds a folder is filled with zeros by files in a hidden folder of our own
// there, which then goes with everything in it. What earlier copies,
// deleted files and the free records of NTFS's file table held is written
// over.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// What happens during a wipe, for whoever shows it.
class FreeSpaceObserver {
public:
    virtual ~FreeSpaceObserver() = default;
    // The fill folder is made; `freeBytes` were free at the start.
    virtual void FillStarted(uint64_t freeBytes) = 0;
    // Bytes written so far of the free bytes at the start (which a volume
    // may exceed a little).
    virtual void BytesWritten(uint64_t written, uint64_t freeBytes) = 0;
    // The small-file phase: files made so far in it.
    virtual void SmallFilesWritten(uint64_t files) = 0;
    // The fill files are being deleted and the folder removed.
    virtual void RemovingFill() = 0;
    // Called often between steps: a window lets its messages through here.
    virtual void Idle() = 0;
    virtual bool CancelRequested() = 0;
};

enum class FreeSpaceResult { Done, Cancelled, Failed };

struct FreeSpaceOutcome {
    FreeSpaceResult result = FreeSpaceResult::Failed;
    std::string error;  // for Failed: what went wrong, for the user
    uint64_t bytesWritten = 0;
    uint64_t smallFiles = 0;
    bool leftBehind = false;  // the fill folder could not be removed; the next start tries again
};

// Bytes free to the user on the volume that holds `folder`; false when it
// cannot be had.
bool FreeSpaceOf(const std::string& folder, uint64_t& freeBytes);

// The drive a folder is on, as the user names it ("C:", "\\server\share").
std::string DriveOf(const std::string& folder);

// Fills the free space of the volume that holds `folder` (an absolute path
// the user may write to) and removes the fill again. Cancel, an error and
// the end all leave nothing of ours behind, unless a file of ours cannot be
// deleted: then the folder stays recorded for RemoveLeftoverFill.
FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer);

// At start-up: removes the fill folder a wipe recorded and did not remove
// (a crash, a power cut), when it still holds its marker and nothing but
// files; touches nothing else. The record goes once no such folder is left.
void RemoveLeftoverFill();

// The registry value (under the settings key) that records a running fill.
extern const char kFillRecordValue[];
// The name of the marker file inside a fill folder.
extern const char kFillMarkerName[];

}  // namespace vx
