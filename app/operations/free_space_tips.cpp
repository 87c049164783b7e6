#include "free_space_tips.h"

#include <vector>

#include "app/operations/checked_handle.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_volume.h"
#include "app/operations/handle_acts.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx::wipe {

namespace {

const DWORD kNotReached = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE |
                          FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_DIRECTORY;
const DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string Identity(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information)) return std::string();
    return Hex(information.dwVolumeSerialNumber) + Hex(information.nFileIndexHigh) + Hex(information.nFileIndexLow);
}

// The user's data is written only through this open: it lets others read
// the file meanwhile, never write it, and writes straight through.
UniqueFile OpenToWrite(const std::wstring& path) {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr));
}

bool SetSize(HANDLE file, uint64_t size) {
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// The times as they were; the attributes too where they now differ (a
// read-only one cleared to write, an archive flag the write set).
bool GiveBack(HANDLE file, const FILE_BASIC_INFO& was) {
    FILE_BASIC_INFO times = was;
    times.ChangeTime.QuadPart = 0;  // 0: left to the system
    times.FileAttributes = 0;       // 0: unchanged
    bool given = SetFileInformationByHandle(file, FileBasicInfo, &times, sizeof times) != 0;
    FILE_BASIC_INFO now = {};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &now, sizeof now) &&
        (now.FileAttributes & kSettable) != (was.FileAttributes & kSettable))
        given = SetAttributes(file, was.FileAttributes) && given;
    return given;
}

// Past the end, to the end of its cluster: extended, recorded first, then
// written, flushed and cut back.
TipEnd WriteTip(HANDLE file, const std::wstring& path, const FILE_BASIC_INFO& was, DWORD cluster,
                const std::string& fileSystem) {
    FILE_STANDARD_INFO standard = {};
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return TipEnd::Left;
    if (standard.Directory || ((tag.FileAttributes | basic.FileAttributes) & kNotReached)) return TipEnd::Left;
    const uint64_t size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    const uint64_t allocated = static_cast<uint64_t>(standard.AllocationSize.QuadPart);
    if (size % cluster == 0) return TipEnd::Whole;
    uint64_t extended = size + (cluster - size % cluster);
    // Where a file's data always takes clusters of its own (FAT, exFAT),
    // what it was given ends its last cluster, when the cluster the
    // system reports is larger than the volume's.
    if (KeepsDataOutsideRecords(fileSystem) && allocated >= size && allocated < extended) extended = allocated;
    if (size == 0 || extended == size) return TipEnd::Whole;
    // The extension must land in the cluster the file already has: one
    // whose data lies in its file record would be moved to a new one.
    // FAT and exFAT never do; a driver that says less than the file holds
    // there tells nothing of its clusters.
    if (allocated < extended && !(allocated < size && KeepsDataOutsideRecords(fileSystem))) return TipEnd::InRecord;
    TipRecord record;
    record.path = UserForm(path);
    record.identity = Identity(file);
    record.size = size;
    record.extended = extended;
    record.basic = was;
    if (record.identity.empty() || !RecordTip(record)) return TipEnd::Left;
    std::vector<char> zeros(static_cast<size_t>(extended - size));
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(size);
    at.OffsetHigh = static_cast<DWORD>(size >> 32);
    DWORD written = 0;
    bool wrote = WriteFile(file, zeros.data(), static_cast<DWORD>(zeros.size()), &written, &at) &&
                 written == zeros.size() && FlushFileBuffers(file);
    // Whatever the write did, the file goes back to its size.
    if (!SetSize(file, size) || !FlushFileBuffers(file)) return TipEnd::Broken;
    GiveBack(file, was);
    ForgetTip();
    return wrote ? TipEnd::Written : TipEnd::Left;
}

}  // namespace

TipEnd WipeTip(const std::wstring& path, DWORD attributes, DWORD cluster, const std::string& fileSystem) {
    if (attributes & kNotReached) return TipEnd::Left;
    UniqueFile file = OpenToWrite(path);
    if (file) {
        FILE_BASIC_INFO was = {};
        if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &was, sizeof was)) return TipEnd::Left;
        return WriteTip(file.get(), path, was, cluster, fileSystem);
    }
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return TipEnd::InUse;
    if (error != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return TipEnd::Left;
    // Read-only: cleared through a handle of its own, the file written
    // through another on the same file, and the attribute given back.
    UniqueFile attributesOnly(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                          engine::kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    FILE_BASIC_INFO was = {};
    if (!attributesOnly ||
        !GetFileInformationByHandleEx(attributesOnly.get(), FileBasicInfo, &was, sizeof was) ||
        (was.FileAttributes & kNotReached) || !(was.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return TipEnd::Left;
    if (!SetAttributes(attributesOnly.get(), was.FileAttributes & ~FILE_ATTRIBUTE_READONLY)) return TipEnd::Left;
    file = OpenToWrite(path);
    if (!file || Identity(file.get()) != Identity(attributesOnly.get())) {
        error = file ? ERROR_ACCESS_DENIED : GetLastError();
        GiveBack(attributesOnly.get(), was);
        return error == ERROR_SHARING_VIOLATION ? TipEnd::InUse : TipEnd::Left;
    }
    TipEnd end = WriteTip(file.get(), path, was, cluster, fileSystem);
    if (end != TipEnd::Broken) GiveBack(file.get(), was);
    return end;
}

bool WipeTips(const VolumeTree& tree, DWORD cluster, const std::string& fileSystem, FreeSpaceObserver& observer,
              FreeSpaceOutcome& outcome) {
    const uint64_t total = tree.files.size();
    observer.Progress(FreeSpacePhase::Tips, 0, total);
    uint64_t done = 0;
    for (const VolumeTree::File& file : tree.files) {
        switch (WipeTip(file.path, file.attributes, cluster, fileSystem)) {
        case TipEnd::Written: ++outcome.tipsWritten; break;
        case TipEnd::Whole:
        case TipEnd::InRecord: break;
        case TipEnd::InUse:
        case TipEnd::Left:
            ++outcome.filesLeft;
            NoteLeft(outcome, file.path);
            break;
        case TipEnd::Broken:
            outcome.result = FreeSpaceResult::Failed;
            outcome.error = "The size of " + UserForm(file.path) +
                            " could not be given back after the end of its last cluster was written; the next "
                            "start of Vornimax gives it back.";
            return false;
        }
        // Between files only: Cancel never leaves one longer than it was.
        if (++done % 16 == 0 || done == total) {
            observer.Progress(FreeSpacePhase::Tips, done, total);
            observer.Idle();
            if (observer.CancelRequested()) {
                outcome.result = FreeSpaceResult::Cancelled;
                return false;
            }
        }
    }
    return true;
}

void MendLeftoverTip() {
    TipRecord tip;
    if (!RecordedTip(tip)) {
        ForgetTip();
        return;
    }
    std::wstring path;
    if (!TrySystemPath(tip.path, path)) {
        ForgetTip();
        return;
    }
    UniqueFile file = OpenToWrite(path);
    if (!file) {
        DWORD error = GetLastError();
        // Kept for a later start while it is held or its volume is away.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
            (error != ERROR_FILE_NOT_FOUND && error != ERROR_ACCESS_DENIED && !SeenGone(path)))
            return;
        ForgetTip();
        return;
    }
    FILE_STANDARD_INFO standard = {};
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (Identity(file.get()) == tip.identity &&
        GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) &&
        GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) && !standard.Directory &&
        !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        static_cast<uint64_t>(standard.EndOfFile.QuadPart) == tip.extended) {
        if (!SetSize(file.get(), tip.size) || !FlushFileBuffers(file.get())) return;
        GiveBack(file.get(), tip.basic);
    }
    ForgetTip();
}

}  // namespace vx::wipe
