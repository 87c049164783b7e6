#include "free_space_tips.h"

#include <winternl.h>

#include <algorithm>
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

// Files are taken a batch at a time: one record for the batch before any
// of its files grows, gone once every one has its size back on the disk.
// Within a batch each file is written and cut back before the next is
// written, so that no more than one is ever longer than it was.
const size_t kBatch = 32;

// NTFS's usual file record: no file of this size or more keeps its data
// inside one.
const uint64_t kLargestInRecord = 1024;

std::string Identity(DWORD volume, LARGE_INTEGER index) {
    return Hex(volume) + Hex(static_cast<DWORD>(index.HighPart)) + Hex(index.LowPart);
}

std::string Identity(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information)) return std::string();
    LARGE_INTEGER index;
    index.HighPart = static_cast<LONG>(information.nFileIndexHigh);
    index.LowPart = information.nFileIndexLow;
    return Identity(information.dwVolumeSerialNumber, index);
}

// The identities of the files of one walk, which never leaves its volume:
// the volume's serial number is asked once (asking it can take longer than
// all else done to a file), each file's index of the file.
class Identities {
public:
    std::string Of(HANDLE file) {
        if (!known_) {
            BY_HANDLE_FILE_INFORMATION information = {};
            if (!GetFileInformationByHandle(file, &information)) return std::string();
            volume_ = information.dwVolumeSerialNumber;
            known_ = true;
        }
        IO_STATUS_BLOCK io = {};
        FILE_INTERNAL_INFORMATION internal = {};
        if (!NT_SUCCESS(NtQueryInformationFile(file, &io, &internal, sizeof internal, FileInternalInformation)))
            return std::string();
        return Identity(volume_, internal.IndexNumber);
    }

private:
    bool known_ = false;
    DWORD volume_ = 0;
};

// The user's data is written only through this open: it lets others read
// the file meanwhile, never write it, and writes straight through (the
// zeros are on the disk when the write returns, before the cut).
UniqueFile OpenToWrite(const std::wstring& path) {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr));
}

bool SetSize(HANDLE file, uint64_t size) {
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// The times as they were, and the attributes (a read-only one cleared to
// write, an archive flag the write set), in one call.
bool GiveBack(HANDLE file, const FILE_BASIC_INFO& was) {
    FILE_BASIC_INFO given = was;
    given.ChangeTime.QuadPart = 0;  // 0: left to the system
    const DWORD settable = was.FileAttributes & kSettable;
    given.FileAttributes = settable ? settable : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &given, sizeof given) != 0;
}

// One file of a batch, from its open to its end.
struct Tip {
    UniqueFile file;
    UniqueFile attributesOnly;  // a read-only one's: its attribute cleared through it
    FILE_BASIC_INFO was = {};
    TipRecord record;
    TipEnd end = TipEnd::Left;
    bool toWrite = false;  // open, and its record made: zeros go past its end
};

// What the open file's tip is; its record when zeros go there.
void Measure(Tip& tip, const std::wstring& path, DWORD cluster, const std::string& fileSystem,
             Identities& identities) {
    HANDLE file = tip.file.get();
    FILE_STANDARD_INFO standard = {};
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
        return;
    if (standard.Directory || ((tag.FileAttributes | tip.was.FileAttributes) & kNotReached)) return;
    const uint64_t size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    const uint64_t allocated = static_cast<uint64_t>(standard.AllocationSize.QuadPart);
    tip.end = TipEnd::Whole;
    if (size % cluster == 0) return;
    uint64_t extended = size + (cluster - size % cluster);
    // Where a file's data always takes clusters of its own (FAT, exFAT),
    // what it was given ends its last cluster, when the cluster the
    // system reports is larger than the volume's.
    if (KeepsDataOutsideRecords(fileSystem) && allocated >= size && allocated < extended) extended = allocated;
    if (size == 0 || extended == size) return;
    // The extension must land in the cluster the file already has: one
    // whose data lies in its file record would be moved to a new one.
    // FAT and exFAT never do; a driver that says less than the file holds
    // there tells nothing of its clusters.
    // Only a small file's data lies in its record: where the drive does not
    // say what it is, a larger one that seems to lack the rest of its
    // cluster tells only that the drive does not say where its clusters
    // end, and its end is left and counted.
    tip.end = fileSystem.empty() && size >= kLargestInRecord ? TipEnd::Left : TipEnd::InRecord;
    if (allocated < extended && !(allocated < size && KeepsDataOutsideRecords(fileSystem))) return;
    tip.end = TipEnd::Left;
    tip.record.path = UserForm(path);
    tip.record.identity = identities.Of(file);
    tip.record.size = size;
    tip.record.extended = extended;
    tip.record.basic = tip.was;
    tip.toWrite = !tip.record.identity.empty();
}

// Opens the file (a read-only one with its attribute cleared) and finds
// what its tip is. One with nothing to write is closed again, as it was.
void Open(Tip& tip, const std::wstring& path, DWORD attributes, DWORD cluster, const std::string& fileSystem,
          Identities& identities) {
    tip.end = TipEnd::Left;
    if (attributes & kNotReached) return;
    tip.file = OpenToWrite(path);
    if (tip.file) {
        if (GetFileInformationByHandleEx(tip.file.get(), FileBasicInfo, &tip.was, sizeof tip.was))
            Measure(tip, path, cluster, fileSystem, identities);
        if (!tip.toWrite) tip.file.reset();
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) tip.end = TipEnd::InUse;
    if (error != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
    // Read-only: cleared through a handle of its own, the file written
    // through another on the same file, and the attribute given back.
    tip.attributesOnly.reset(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                         engine::kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    HANDLE attributesOnly = tip.attributesOnly.get();
    if (!tip.attributesOnly ||
        !GetFileInformationByHandleEx(attributesOnly, FileBasicInfo, &tip.was, sizeof tip.was) ||
        (tip.was.FileAttributes & kNotReached) || !(tip.was.FileAttributes & FILE_ATTRIBUTE_READONLY) ||
        !SetAttributes(attributesOnly, tip.was.FileAttributes & ~FILE_ATTRIBUTE_READONLY)) {
        tip.attributesOnly.reset();
        return;
    }
    tip.file = OpenToWrite(path);
    if (!tip.file || identities.Of(tip.file.get()) != identities.Of(attributesOnly)) {
        error = tip.file ? ERROR_ACCESS_DENIED : GetLastError();
        GiveBack(attributesOnly, tip.was);
        tip.end = error == ERROR_SHARING_VIOLATION ? TipEnd::InUse : TipEnd::Left;
    } else {
        Measure(tip, path, cluster, fileSystem, identities);
        if (!tip.toWrite) GiveBack(tip.file.get(), tip.was);
    }
    if (!tip.toWrite) {
        tip.file.reset();
        tip.attributesOnly.reset();
    }
}

// Past the end, to the end of its cluster, and cut back: false when the
// file could not be given its size back.
bool WriteAndCut(Tip& tip, const std::vector<char>& zeros) {
    const uint64_t size = tip.record.size;
    const DWORD length = static_cast<DWORD>(tip.record.extended - size);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(size);
    at.OffsetHigh = static_cast<DWORD>(size >> 32);
    DWORD written = 0;
    bool wrote = length <= zeros.size() && WriteFile(tip.file.get(), zeros.data(), length, &written, &at) &&
                 written == length;
    // Whatever the write did, the file goes back to its size.
    if (!SetSize(tip.file.get(), size)) {
        tip.end = TipEnd::Broken;
        return false;
    }
    tip.end = wrote ? TipEnd::Written : TipEnd::Left;
    return true;
}

// The batch's files with zeros to write: recorded, each written and cut
// back in turn, then each given its times and attributes back, then each
// flushed (its size back on the disk), and the record gone. After a file that
// could not be cut none grows, and the record stays for the next start.
void WriteBatch(std::vector<Tip>& batch, const std::vector<char>& zeros) {
    std::vector<TipRecord> records;
    for (const Tip& tip : batch)
        if (tip.toWrite) records.push_back(tip.record);
    bool whole = !records.empty() && RecordTips(records);
    for (Tip& tip : batch) {
        if (!tip.toWrite) continue;
        if (!whole || !WriteAndCut(tip, zeros)) {
            if (tip.end != TipEnd::Broken) GiveBack(tip.file.get(), tip.was);
            tip.toWrite = false;
            whole = false;
        }
    }
    // Every file given back before the first flush: on a file system with
    // a log, that flush carries all of the batch's changes and the others
    // find little left to do.
    for (Tip& tip : batch)
        if (tip.toWrite) GiveBack(tip.file.get(), tip.was);
    for (Tip& tip : batch) {
        if (!tip.toWrite) continue;
        if (!FlushFileBuffers(tip.file.get())) {
            tip.end = TipEnd::Broken;
            whole = false;
        }
    }
    if (whole) ForgetTips();
    for (Tip& tip : batch) {
        tip.file.reset();
        tip.attributesOnly.reset();
    }
}

// Zeros for any tip: less than a cluster.
std::vector<char> Zeros(DWORD cluster) { return std::vector<char>(cluster); }

}  // namespace

TipEnd WipeTip(const std::wstring& path, DWORD attributes, DWORD cluster, const std::string& fileSystem) {
    Identities identities;
    std::vector<Tip> batch(1);
    Open(batch[0], path, attributes, cluster, fileSystem, identities);
    WriteBatch(batch, Zeros(cluster));
    return batch[0].end;
}

bool WipeTips(const VolumeTree& tree, DWORD cluster, const std::string& fileSystem, FreeSpaceObserver& observer,
              FreeSpaceOutcome& outcome) {
    const uint64_t total = tree.files.size();
    observer.Progress(FreeSpacePhase::Tips, 0, total);
    const std::vector<char> zeros = Zeros(cluster);
    Identities identities;
    std::vector<Tip> batch;
    for (size_t first = 0; first < tree.files.size(); first += kBatch) {
        const size_t count = std::min(kBatch, tree.files.size() - first);
        batch.clear();
        batch.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const VolumeTree::File& file = tree.files[first + i];
            Open(batch[i], file.path, file.attributes, cluster, fileSystem, identities);
        }
        WriteBatch(batch, zeros);
        const bool broken =
            std::any_of(batch.begin(), batch.end(), [](const Tip& tip) { return tip.end == TipEnd::Broken; });
        for (size_t i = 0; i < count; ++i) {
            const VolumeTree::File& file = tree.files[first + i];
            // Another name of a file of the same batch (a hard link) is
            // held by the batch itself: it is tried again on its own, once
            // the batch's record is gone.
            TipEnd end = batch[i].end;
            if (end == TipEnd::InUse && !broken) end = WipeTip(file.path, file.attributes, cluster, fileSystem);
            switch (end) {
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
        }
        // Between batches only: Cancel never leaves a file longer than it was.
        const uint64_t done = first + count;
        observer.Progress(FreeSpacePhase::Tips, done, total);
        observer.Idle();
        if (observer.CancelRequested()) {
            outcome.result = FreeSpaceResult::Cancelled;
            return false;
        }
    }
    return true;
}

namespace {

// One recorded file: false when it is kept for a later start (held, its
// volume away, or its size could not be given back).
bool MendTip(const TipRecord& tip) {
    std::wstring path;
    if (!TrySystemPath(tip.path, path)) return true;
    UniqueFile file = OpenToWrite(path);
    if (!file) {
        DWORD error = GetLastError();
        return !(error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                 (error != ERROR_FILE_NOT_FOUND && error != ERROR_ACCESS_DENIED && !SeenGone(path)));
    }
    FILE_STANDARD_INFO standard = {};
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (Identity(file.get()) == tip.identity &&
        GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) &&
        GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) && !standard.Directory &&
        !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        static_cast<uint64_t>(standard.EndOfFile.QuadPart) == tip.extended) {
        if (!SetSize(file.get(), tip.size) || !FlushFileBuffers(file.get())) return false;
        GiveBack(file.get(), tip.basic);
    }
    return true;
}

}  // namespace

void MendLeftoverTip() {
    std::vector<TipRecord> tips, kept;
    if (RecordedTips(tips))
        for (const TipRecord& tip : tips)
            if (!MendTip(tip)) kept.push_back(tip);
    if (kept.empty()) {
        ForgetTips();
    } else if (kept.size() < tips.size()) {
        RecordTips(kept);
    }
}

}  // namespace vx::wipe
