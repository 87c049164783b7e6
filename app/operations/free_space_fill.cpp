#include "free_space_fill.h"

#include <winioctl.h>

#include <deque>
#include <iterator>

#include "app/operations/checked_handle.h"
#include "app/operations/free_space_records.h"
#include "app/operations/handle_acts.h"
#include "common/text.h"

namespace vx::wipe {

namespace {

// A quarter of FAT32's largest file, which is 4 GiB less one byte.
const uint64_t kFileCap = 1ull << 30;
// Small enough to stay inside an NTFS file record beside a short name.
const DWORD kSmallFileBytes = 400;
// A volume that never says "full" (one that compresses or deduplicates, or
// a share that lies) cannot keep a phase going past these.
const uint64_t kMaxSmallFiles = 100000000;
uint64_t ByteBound(uint64_t size) { return size + size / 8 + (64ull << 20); }
// The small files given back in the first round of taking again the
// records a drive passed over, and in the last ones (see Fill::Retake);
// the rounds end after kRetakeRounds whatever they reach.
const size_t kFewestGivenBack = 16;
const size_t kMostGivenBack = 64;
const unsigned kRetakeRounds = 16;
// A record's number in a file's index; beyond the last one noted, every
// record counts as one none of ours had held.
const uint64_t kRecordBits = (1ull << 48) - 1;
const uint64_t kMostRecordsNoted = 1ull << 28;
// What the file table may take of the free space while the small files go
// in before that phase stops: it grows only where a volume had room left.
const uint64_t kTableGrowthAllowance = 1u << 20;

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack: the user's quota,
// not the volume, refused.
const DWORD kQuotaExceeded = 1295;

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? Utf8(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) message = "error " + std::to_string(error);
    return message;
}

std::string Bytes(uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits + " bytes";
}

}  // namespace

// Makes the hidden fill folder in the folder given, without compression,
// with the marker inside and the record in the registry.
bool Fill::Make() {
    const std::string& folder = volume_.folder;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (DWORD attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        std::string name = FillName(Hex(GetCurrentProcessId()) + Hex(GetTickCount() + attempt));
        name_ = folder + name;
        path_ = volume_.system + Wide(name) + L"\\";
        error = CreateDirectoryW(engine::WithoutBackslash(path_).c_str(), nullptr) ? 0 : GetLastError();
    }
    if (error) return Fail("Cannot make a folder in " + folder + ".", error);
    made_ = true;
    // Recorded before anything fills it: a crash from here on is cleaned
    // up at the next start.
    if (!RecordFill(name_, volume_.identity)) return Fail("Cannot record the wipe in the registry.", GetLastError());
    UniqueFile handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, engine::kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return Fail("Cannot open the wipe's folder in " + folder + ".", GetLastError());
    // The clean-up at a later start takes only a hidden folder for ours.
    // Some drivers keep no such attribute (FAT through FUSE): what the
    // folder shows is what the wipe's own removal then asks of it.
    BY_HANDLE_FILE_INFORMATION shown = {};
    hidden_ = SetAttributes(handle.get(), FILE_ATTRIBUTE_HIDDEN) &&
              GetFileInformationByHandle(handle.get(), &shown) && (shown.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    // Compressed zeros would take no room. A file system without
    // compression refuses the request, which is as good.
    USHORT none = COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    if (!DeviceIoControl(handle.get(), FSCTL_SET_COMPRESSION, &none, sizeof none, nullptr, 0, &returned,
                         nullptr)) {
        DWORD refused = GetLastError();
        BY_HANDLE_FILE_INFORMATION information = {};
        if (GetFileInformationByHandle(handle.get(), &information) &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED))
            return Fail("The wipe's folder in " + folder +
                            " is compressed, and its compression cannot be switched off: zeros written "
                            "there would take no room. Nothing of the free space was written.",
                        refused);
    }
    handle.reset();
    UniqueFile marker(CreateFileW((path_ + Wide(kFillMarkerName)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    std::string bytes = MarkerBytes(volume_.cluster);
    if (!marker || !WriteFile(marker.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return Fail("Cannot write in " + folder + ".", GetLastError());
    return true;
}

// Large files in large chunks straight to the device, then the same
// with chunks halved down to one cluster each time the volume refuses;
// true when the volume refused one cluster more, or when the phase ends
// short of it for a reason it notes (a quota, a bound).
bool Fill::FillLarge(const SpaceFacts& space, DWORD cluster) {
    // Where the free space reads 0 (a driver that does not tell), the
    // volume's size bounds it; where that reads 0 too, only the volume
    // refusing ends the phase, and Cancel.
    uint64_t expected = space.free ? space.free : space.total;
    uint64_t bound = expected ? ByteBound(expected) : UINT64_MAX;
    observer_.Progress(FreeSpacePhase::Filling, 0, space.free);
    // A write never takes less than a cluster, however large the clusters.
    DWORD chunk = cluster > kLargeChunk ? cluster : kLargeChunk;
    buffer_.reset(VirtualAlloc(nullptr, chunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buffer_.get()) return Fail("Not enough memory.", GetLastError());
    uint64_t size = 0;
    while (chunk >= cluster) {
        if (!file_) {
            if (!OpenLargeFile()) return !failed_ && Full();  // refused: the volume is full
            size = 0;
        }
        DWORD written = 0;
        bool refused = false;
        while (size + chunk <= kFileCap) {
            observer_.Idle();
            if (observer_.CancelRequested()) return Cancel();
            if (outcome_.bytesWritten >= bound) {
                Short("The drive took " + Bytes(outcome_.bytesWritten) + " of zeros, more than the " +
                      Bytes(expected) +
                      " it reported, without saying it was full: it may compress or deduplicate what is "
                      "written, so its free space may not all have been written over.");
                return CloseLarge();
            }
            written = 0;
            if (!WriteFile(file_.get(), buffer_.get(), chunk, &written, nullptr)) {
                DWORD error = GetLastError();
                if (error == kQuotaExceeded) {
                    outcome_.bytesWritten += written;
                    QuotaReached();
                    return CloseLarge();
                }
                if (!Refused(error)) return Fail("Cannot write the free space.", error);
                refused = true;
            }
            size += written;
            outcome_.bytesWritten += written;
            observer_.Progress(FreeSpacePhase::Filling, outcome_.bytesWritten, space.free);
            if (written < chunk) refused = true;
            if (refused) break;
        }
        // A write cut short leaves the file's end off the alignment
        // unbuffered writes need: the next chunk starts a file, as does
        // a file at its cap. One refused whole leaves the end where it
        // was, so the smaller chunks follow in the same file and its one
        // flush.
        if ((!refused || written > 0) && !CloseLarge()) return false;
        if (refused) chunk /= 2;
    }
    return CloseLarge() && Full();
}

// Files of a few hundred bytes until the file table has no free record
// left: on NTFS they take its free records, where small deleted files
// kept their contents and names. A folder's index that outgrows its own
// record would need a cluster, and none is free: so the files go into
// a tree of small folders, each filled until it refuses one more entry,
// and the tree ends when a new folder cannot be made or takes no file.
// Then the records the drive passed over are sought (see Retake).
// Where a small file's bytes take a cluster (not NTFS), the first one
// refused ends the phase, as it gains nothing there.
bool Fill::FillSmall() {
    // What the phase starts from, read before anyone hears of it.
    SpaceFacts start = {};
    bool spaceKnown = SpaceOf(volume_.system, start) && start.total > 0;
    lowestFree_ = start.free;
    tableLength_ = TableLength();
    observer_.Progress(FreeSpacePhase::FileTable, 0, 0);
    std::deque<std::wstring> folders{path_};
    Small end = SmallTree(folders, start, spaceKnown);
    if (end == Small::Refused) end = Retake(folders, start, spaceKnown);
    if (end == Small::Ended && !smallResult_) return false;
    return SmallDone();
}

// The folders not yet filled stay in `folders`.
Fill::Small Fill::SmallTree(std::deque<std::wstring>& folders, const SpaceFacts& start, bool spaceKnown) {
    while (!folders.empty()) {
        std::wstring folder = folders.front();
        folders.pop_front();
        bool fresh = folder != path_;
        // Two folders first, so that the tree goes on below this one
        // once its index is full.
        for (int i = 0; i < 2; ++i) {
            std::wstring inner = NextName(folder, L"D");
            if (!CreateDirectoryW(inner.c_str(), nullptr)) {
                DWORD error = GetLastError();
                if (!Refused(error)) {
                    smallResult_ = SmallRefused(error);
                    return Small::Ended;
                }
                break;
            }
            folders.push_back(inner + L"\\");
        }
        uint64_t madeHere = 0;
        for (;;) {
            Small step = MakeSmall(NextName(folder, L"S"), start, spaceKnown);
            if (step == Small::Ended) return step;
            if (step == Small::Refused) break;  // this folder's index is full, or the table
            ++madeHere;
        }
        // A new folder with room in its index that takes no file: the
        // drive found no free record.
        if (fresh && madeHere == 0) {
            folders.push_front(folder);
            return Small::Refused;
        }
    }
    return Small::Refused;
}

// A drive that refused a record may still have free ones: one that
// searches its file table onwards from the last record it gave, and
// starts again at the table's beginning only once a search began at the
// end, refuses while free records lie behind that point; and a folder
// that refuses an entry may first have taken a record for it and given
// it back, which leaves that point past records it never reached. So the
// small files of ours furthest along the table are deleted, and as many
// made again in the folders not yet filled, two in each, far below what
// any folder took (a folder that refused an entry may refuse it still
// once one is deleted): the drive's search passes the table's end and
// starts over, and takes the records it passed over. Rounds go on,
// giving back more each time, until one with the most given back reaches
// no record that none of ours had held.
Fill::Small Fill::Retake(std::deque<std::wstring>& folders, const SpaceFacts& start, bool spaceKnown) {
    size_t count = kFewestGivenBack;
    // Nothing is given back that no folder is left to take again.
    for (unsigned round = 0; round < kRetakeRounds && !folders.empty(); ++round) {
        size_t given = 0;
        while (given < count && !farthest_.empty()) {
            observer_.Idle();
            if (observer_.CancelRequested()) {
                smallResult_ = Cancel();
                return Small::Ended;
            }
            auto last = std::prev(farthest_.end());
            const uint64_t record = last->first;
            std::wstring name = last->second;
            farthest_.erase(last);
            if (GiveBack(name, record)) ++given;
        }
        if (given == 0) return Small::Refused;
        reachedNew_ = false;
        for (size_t made = 0; made < given;) {
            if (folders.empty()) return Small::Refused;
            std::wstring folder = folders.front();
            folders.pop_front();
            // One folder ahead for the files after these; where the drive
            // refuses it, it refuses the files too, and the round ends.
            if (folders.empty()) {
                std::wstring inner = NextName(folder, L"D");
                if (CreateDirectoryW(inner.c_str(), nullptr)) {
                    folders.push_back(inner + L"\\");
                } else {
                    DWORD error = GetLastError();
                    if (!Refused(error)) {
                        smallResult_ = SmallRefused(error);
                        return Small::Ended;
                    }
                }
            }
            Small step = Small::Made;
            for (int i = 0; i < 2 && made < given && step == Small::Made; ++i, ++made) {
                step = MakeSmall(NextName(folder, L"S"), start, spaceKnown);
                if (step == Small::Ended) return step;
            }
            if (step == Small::Refused) break;
        }
        if (!reachedNew_ && count >= kMostGivenBack) return Small::Refused;
        count = count * 2 < kMostGivenBack ? count * 2 : kMostGivenBack;
    }
    return Small::Refused;
}

// One small file of ours at `name`.
Fill::Small Fill::MakeSmall(const std::wstring& name, const SpaceFacts& start, bool spaceKnown) {
    observer_.Idle();
    if (observer_.CancelRequested()) {
        smallResult_ = Cancel();
        return Small::Ended;
    }
    if (outcome_.smallFiles >= kMaxSmallFiles) {
        Short("The drive took " + std::to_string(outcome_.smallFiles) +
              " small files without saying its file table was full: its free records may not all "
              "have been written over.");
        return Small::Ended;
    }
    UniqueFile file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!file) {
        DWORD error = GetLastError();
        if (Refused(error)) return Small::Refused;
        smallResult_ = SmallRefused(error);
        return Small::Ended;
    }
    static const char zeros[kSmallFileBytes] = {};
    DWORD written = 0;
    bool kept = WriteFile(file.get(), zeros, sizeof zeros, &written, nullptr) && written == sizeof zeros &&
                FlushFileBuffers(file.get());
    ++outcome_.smallFiles;
    if (outcome_.smallFiles % 16 == 0) observer_.Progress(FreeSpacePhase::FileTable, outcome_.smallFiles, 0);
    if (!kept) return Small::Ended;  // its bytes needed a cluster
    Hold(file.get(), name);
    // After every file: once room appears, each file more may take a
    // record the table grew for.
    if (spaceKnown && TableGrows(start)) return Small::Ended;
    return Small::Made;
}

// Deletes a small file of ours, checked just before to be the file that
// took `record`: another program's file put under its name meanwhile
// stays. Deleted by its name: marked through the checked handle instead,
// the search for free records of ntfs-3g under Wine passed over two of
// the records given back (measured on the forensic images).
bool Fill::GiveBack(const std::wstring& name, uint64_t record) {
    {
        UniqueFile file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!file || !GetFileInformationByHandle(file.get(), &information) ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            (((uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow) & kRecordBits) != record)
            return false;
    }
    return DeleteFileW(name.c_str()) != 0;
}

// Notes the record a small file of ours took: its number is the file's
// index (NTFS's file reference less its sequence number).
void Fill::Hold(HANDLE file, const std::wstring& name) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information)) return;
    uint64_t record = ((uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow) & kRecordBits;
    if (record < kMostRecordsNoted) {
        size_t at = static_cast<size_t>(record);  // below kMostRecordsNoted, it fits
        if (at >= held_.size()) held_.resize(at + 1 + at / 2);
        if (!held_[at]) reachedNew_ = true;
        held_[at] = true;
    } else {
        reachedNew_ = true;
    }
    farthest_.emplace(record, name);
    if (farthest_.size() > kMostGivenBack) farthest_.erase(farthest_.begin());
}

// Deletes everything of ours; true when nothing is left.
bool Fill::Remove() {
    if (!made_) return true;
    file_.reset();
    FillRemoval removal = RemoveFill(path_, &observer_, names_, volume_.identity, hidden_);
    if (removal == FillRemoval::Stays) {
        outcome_.leftBehind = true;
        return false;
    }
    made_ = false;
    ForgetFill(name_);
    if (removal == FillRemoval::NotOurs)
        return Fail("The wipe's folder " + name_ +
                        " now holds something Vornimax did not write, so it was left as it is, with the zeros "
                        "written there: look at it, and delete it yourself.",
                    0);
    return true;
}

bool Fill::Fail(const std::string& what, DWORD error) {
    failed_ = true;
    outcome_.result = FreeSpaceResult::Failed;
    outcome_.error = error ? what + "\n\n" + SystemMessage(error) : what;
    return false;
}

std::wstring Fill::NextName(const std::wstring& folder, const wchar_t* kind) {
    return folder + kind + Wide(std::to_string(++names_));
}

bool Fill::OpenLargeFile() {
    std::wstring name = NextName(path_, L"F");
    // Unbuffered writes reach the device as dd's direct ones do; the
    // flush at the file's close takes what the device still caches, so
    // no write waits for the media on its own.
    file_.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING, nullptr));
    // A file system that cannot write around its cache still writes
    // through it.
    if (!file_)
        file_.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (file_) return true;
    DWORD error = GetLastError();
    if (error == kQuotaExceeded) {
        QuotaReached();
        return false;
    }
    return Refused(error) ? false : Fail("Cannot write the free space.", error);
}

// Every byte on the device before the file may be deleted.
bool Fill::CloseLarge() {
    if (!file_) return true;
    bool flushed = FlushFileBuffers(file_.get()) || IsFull(GetLastError());
    DWORD error = GetLastError();
    file_.reset();
    return flushed || Fail("Cannot write the free space.", error);
}

// The volume said it is full. A driver that refuses for want of room with
// "access denied" instead counts as full only where its free space then
// reads 0 and the fill folder is still there with its marker: any other
// error, or that one with the folder gone, is no "full" at all.
bool Fill::Refused(DWORD error) {
    if (IsFull(error)) return true;
    SpaceFacts now = {};
    return error == ERROR_ACCESS_DENIED && SpaceOf(volume_.system, now) && now.free == 0 && HoldsMarker();
}

// The volume refused: all that this user may write was written. What the
// volume still counts as free beyond that (the storage Windows keeps
// reserved on its own drive, a quota that a share reports as a full disk)
// was out of reach, and the wipe says so.
bool Fill::Full() {
    SpaceFacts now = {};
    if (SpaceOf(volume_.system, now) && now.volumeFree > now.free + volume_.cluster)
        Short(Bytes(now.volumeFree - now.free) + " of the drive's free space stayed out of reach, " +
              (volume_.holdsWindows ? "reserved by Windows for its own use"
                                    : "held back by a disk quota (a share may report its quota as a full disk)") +
              ": only the system or an administrator can write there, so it was not written over.");
    return true;
}

void Fill::QuotaReached() {
    Short("Your disk quota on this drive was reached after " + Bytes(outcome_.bytesWritten) +
          ": the free space beyond it, which only an administrator can write, was not written over.");
}

void Fill::Short(const std::string& why) {
    if (short_.empty()) short_ = why;
}

// The file table took clusters, or may take them now: it grows once no
// record is free, and it never gives them back. Room that another program
// frees while the phase runs (free space above the lowest seen in it) is
// room the table would grow into; where NTFS says how long its table is,
// any change of that ends the phase too.
bool Fill::TableGrows(const SpaceFacts& start) {
    SpaceFacts now = {};
    if (!SpaceOf(volume_.system, now)) return false;
    if (now.free < lowestFree_) lowestFree_ = now.free;
    uint64_t table = outcome_.smallFiles % 64 == 0 ? TableLength() : 0;
    if (now.free > lowestFree_) {
        Short("Another program freed room on the drive while the file table's free records were written over: "
              "the phase stopped there, so that the table would not grow into that room for good, and its free "
              "records may not all have been written over.");
        return true;
    }
    return now.free + kTableGrowthAllowance < start.free || (table && tableLength_ && table != tableLength_);
}

// The length of NTFS's file table, through the fill folder; 0 where the
// file system does not say.
uint64_t Fill::TableLength() {
    UniqueFile folder(CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll, nullptr, OPEN_EXISTING,
                                  engine::kOpenEntry, nullptr));
    NTFS_VOLUME_DATA_BUFFER data = {};
    DWORD returned = 0;
    if (!folder || !DeviceIoControl(folder.get(), FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &data, sizeof data,
                                    &returned, nullptr) ||
        returned < sizeof data)
        return 0;
    return static_cast<uint64_t>(data.MftValidDataLength.QuadPart);
}

bool Fill::SmallDone() {
    observer_.Progress(FreeSpacePhase::FileTable, outcome_.smallFiles, 0);
    return true;
}

// Not full: unless the fill folder went under us, a reason to stop.
bool Fill::SmallRefused(DWORD error) {
    if (!HoldsMarker())
        return Fail("The wipe's folder was moved or removed while the wipe ran: the file table's free records were "
                    "not all written over.",
                    0);
    return Fail("Cannot write the file table's free records.", error);
}

bool Fill::HoldsMarker() {
    DWORD attributes = GetFileAttributesW((path_ + Wide(kFillMarkerName)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Fill::Cancel() {
    cancelled_ = true;
    outcome_.result = FreeSpaceResult::Cancelled;
    return false;
}

}  // namespace vx::wipe
