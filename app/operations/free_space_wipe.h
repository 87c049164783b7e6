// The free-space wipe without windows: the free space of the volume that
// holds a folder is filled with zeros by files in a hidden folder of our own
// there, which then goes with everything in it. What earlier copies,
// deleted files and the free records of NTFS's file table held is written
// over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

enum class FreeSpacePhase {
    Filling,    // large files until the volume refuses one more cluster
    FileTable,  // small files until the file table has no free record
    Removing,   // the fill files deleted and the folders removed
    Counting,   // the volume's folders and files counted, before their traces
    Tips,       // kept files: zeros past each one's end to its last cluster's
    Entries,    // each folder takes entries of ours into the room it has
};

// What happens during a wipe, for whoever shows it.
class FreeSpaceObserver {
public:
    virtual ~FreeSpaceObserver() = default;
    // How far a phase is: bytes while filling, files in the file-table phase
    // and while removing. `total` is what the phase expects (the free bytes
    // at the start, which a volume may exceed a little), 0 when nothing
    // tells it. Each phase starts with done 0.
    virtual void Progress(FreeSpacePhase phase, uint64_t done, uint64_t total) = 0;
    // Called often between steps: a window lets its messages through here.
    virtual void Idle() = 0;
    virtual bool CancelRequested() = 0;
};

enum class FreeSpaceResult {
    Done,        // the volume refused more: all its free space was written
    Incomplete,  // written, but not all of it; `error` says what was left and why
    Cancelled,
    Failed,
};

struct FreeSpaceOutcome {
    FreeSpaceResult result = FreeSpaceResult::Failed;
    std::string error;  // for Failed and Incomplete: what happened, for the user
    uint64_t freeBytes = 0;  // free at the start, as the volume said
    uint64_t bytesWritten = 0;
    uint64_t smallFiles = 0;
    bool leftBehind = false;  // the fill could not all be removed, whatever the result; the next start tries again
    uint64_t tipsWritten = 0;     // kept files whose last cluster was written past their end
    uint64_t filesLeft = 0;       // kept files whose tips were left: in use, not writable...
    uint64_t foldersWiped = 0;    // folders whose room for entries was all taken
    uint64_t foldersLeft = 0;     // folders that could not be written to
    // Folders whose entries of deleted files no entry of ours reached, where
    // each new entry needs a free record of the file table (NTFS) or room
    // for one more name in a small file's record, and none was left.
    uint64_t entriesLeft = 0;
    std::vector<std::string> firstLeft;  // the first few of those, as the user names them
};

// What a wipe sets out to reach beside the free space.
struct FreeSpaceReach {
    bool tips = true;  // the ends of the last clusters of the files that stay
};

// Bytes free to the user on the volume that holds `folder`; false when it
// cannot be had.
bool FreeSpaceOf(const std::string& folder, uint64_t& freeBytes);

// The volume a wipe fills, looked up once where the wipe is asked for and
// handed to the question, the wipe and its end.
struct FreeSpaceVolume {
    std::string folder;       // the folder given, with its trailing backslash
    std::wstring system;      // the same in its "\\?\" form; empty when it is none
    std::wstring root;        // the volume's root, in the "\\?\" form; empty when unknown
    std::string name;         // as the user knows it (see VolumeOf)
    std::string fileSystem;   // "NTFS", "FAT32", "exFAT"...; empty when unknown
    uint32_t cluster = 4096;  // bytes
    bool holdsWindows = false;  // the drive Windows runs from
    std::string identity;     // of the folder given, on its volume: see the records
    uint64_t freeBytes = 0;   // to this user, when it was looked up
    uint64_t totalBytes = 0;  // the volume's size
};

// Looks up the volume that holds `folder` (an absolute path); false when
// the folder is no such path or its free space cannot be read, with what
// could be had filled in.
bool LookUpVolume(const std::string& folder, FreeSpaceVolume& volume);

// The drive a folder is on, as the user names it ("C:", "\\server\share").
std::string DriveOf(const std::string& folder);

// The volume whose free space a wipe of `folder` fills, as the user knows
// it: "drive Q:" for a drive letter's own volume, "the volume mounted at
// C:\mnt\stick\" for a folder on a volume mounted in a folder, with the
// volume's label in quotes after it when it has one.
std::string VolumeOf(const std::string& folder);

// Fills the free space of the volume that holds `folder` (an absolute path
// the user may write to) and removes the fill again. Cancel, an error and
// the end all leave nothing of ours behind, unless a file of ours cannot be
// deleted: then the folder stays recorded for RemoveLeftoverFill.
FreeSpaceOutcome WipeFreeSpace(const FreeSpaceVolume& volume, FreeSpaceObserver& observer,
                               const FreeSpaceReach& reach = FreeSpaceReach());
// The same for a folder whose volume is looked up first.
FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer,
                               const FreeSpaceReach& reach = FreeSpaceReach());

// What the end of a wipe of `volume` says, in the window and on the
// console alike: what it wrote, and that the drive stays full until the next
// start where the fill could not all be deleted. Empty for a cancelled wipe
// that left nothing.
std::string FreeSpaceEndText(const std::string& volume, const FreeSpaceOutcome& outcome);

// At start-up: removes each fill folder a wipe recorded and did not remove
// (a crash, a power cut, a drive pulled out) when it is wholly ours: named
// as the wipe names it, hidden, holding the marker with its text and
// nothing but what the wipe makes. A record goes once its folder is seen
// gone or is found not to be ours; one whose volume cannot be reached now
// stays for a later start. Nothing it meets escapes it. `observer`, when
// there is one, sees the removal's progress.
void RemoveLeftoverFill(FreeSpaceObserver* observer = nullptr);

// At start-up, after RemoveLeftoverFill: gives a kept file whose tip a
// wipe was writing when it stopped dead its size, times and attributes
// back, when it is still that file with exactly the size the wipe gave it;
// removes the empty entries of ours a wipe left in the folder it was
// working on. Nothing else is touched.
void RemoveLeftoverTraces();

// The registry value (under the settings key) that lists the fill folders
// of running or unfinished wipes.
extern const char kFillRecordValue[];
// The name of the marker file inside a fill folder, and its text.
extern const char kFillMarkerName[];
extern const char kFillMarkerText[];

}  // namespace vx
