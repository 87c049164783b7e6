// The fill of a free-space wipe and its phases: the hidden folder of our
// own, the large files until the volume refuses one more cluster, the small
// files for NTFS's free file records, and their removal.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/operations/free_space_volume.h"
#include "app/operations/free_space_wipe.h"
#include "common/win_handles.h"

namespace vx::wipe {

class Fill {
public:
    Fill(FreeSpaceObserver& observer, FreeSpaceOutcome& outcome, const FreeSpaceVolume& volume)
        : observer_(observer), outcome_(outcome), volume_(volume) {}

    // Makes the hidden fill folder in the folder given, without
    // compression, with the marker inside and the record in the registry.
    bool Make();
    // Large files until the volume refuses one cluster more; true then, or
    // when the phase ends short of it for a reason it notes (see shortOf).
    bool FillLarge(const SpaceFacts& space, DWORD cluster);
    // Small files until the file table has no free record left.
    bool FillSmall();
    // Deletes everything of ours; true when nothing is left.
    bool Remove();
    // Ends the wipe as failed with `what` and the system's word for `error`.
    bool Fail(const std::string& what, DWORD error);

    bool failed() const { return failed_; }
    // The fill folder in its "\\?\" form, with its trailing backslash.
    const std::wstring& path() const { return path_; }
    // Why the fill stopped short of the volume refusing; empty when it did not.
    const std::string& shortOf() const { return short_; }

private:
    // How one small file went: made, refused for want of a record or of
    // room in its folder, or the phase's end (its result in smallResult_).
    enum class Small { Made, Refused, Ended };

    struct VirtualTraits {
        static void* invalid() { return nullptr; }
        static void close(void* p) { VirtualFree(p, 0, MEM_RELEASE); }
    };

    std::wstring NextName(const std::wstring& folder, const wchar_t* kind);
    bool OpenLargeFile();
    bool CloseLarge();
    bool Refused(DWORD error);
    bool Full();
    void QuotaReached();
    void Short(const std::string& why);
    bool TableGrows(const SpaceFacts& start);
    uint64_t TableLength();
    Small SmallTree(std::deque<std::wstring>& folders, const SpaceFacts& start, bool spaceKnown);
    Small Retake(std::deque<std::wstring>& folders, const SpaceFacts& start, bool spaceKnown);
    Small MakeSmall(const std::wstring& name, const SpaceFacts& start, bool spaceKnown);
    bool GiveBack(const std::wstring& name, uint64_t record);
    void Hold(HANDLE file, const std::wstring& name);
    bool SmallDone();
    bool SmallRefused(DWORD error);
    bool HoldsMarker();
    bool Cancel();

    FreeSpaceObserver& observer_;
    FreeSpaceOutcome& outcome_;
    const FreeSpaceVolume& volume_;
    std::string name_;    // the fill folder as the user would name it
    std::wstring path_;   // in its "\\?\" form, with its trailing backslash
    bool made_ = false;
    bool hidden_ = false;  // the fill folder shows itself hidden
    bool failed_ = false;
    bool cancelled_ = false;
    uint64_t names_ = 0;
    std::string short_;
    uint64_t lowestFree_ = 0;   // the least free space seen in the file-table phase
    uint64_t tableLength_ = 0;  // NTFS's file table at that phase's start; 0 when unknown
    bool smallResult_ = true;   // what FillSmall returns once a small file ended the phase
    // The small files of ours furthest along the file table, by record
    // number (the file's index), a bounded few; and every record a small
    // file of ours has held.
    std::multimap<uint64_t, std::wstring> farthest_;
    std::vector<bool> held_;
    bool reachedNew_ = false;  // a small file took a record none of ours had held
    UniqueFile file_;
    Unique<void*, VirtualTraits> buffer_;
};

}  // namespace vx::wipe
