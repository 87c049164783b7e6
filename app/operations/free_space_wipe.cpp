#include "free_space_wipe.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "app/operations/handle_acts.h"
#include "app/operations/settings_store.h"
#include "common/path_parts.h"
#include "common/registry_value.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {

const char kFillRecordValue[] = "FreeSpaceFill";
const char kFillMarkerName[] = "vornimax.fill";

namespace {

const char kMarkerText[] =
    "Vornimax is wiping the free space of this drive. This folder and its files are removed when the wipe ends, "
    "or at the program's next start.\r\n";

// dd's block; one write in flight is as fast as the disk, straight to it.
// Larger blocks gain nothing, and where the system copies through its cache
// anyway (Wine) they are slower: the block no longer stays in the CPU's.
const DWORD kLargeChunk = 1u << 20;
// Well under FAT32's largest file.
const uint64_t kFileCap = 1ull << 30;
// Small enough to stay inside an NTFS file record beside a short name.
const DWORD kSmallFileBytes = 400;
// A volume that never says "full" (one that compresses or deduplicates, or
// a share that lies) cannot keep a phase going past these.
const uint64_t kMaxSmallFiles = 1000000;
uint64_t ByteBound(uint64_t freeBytes) { return freeBytes + freeBytes / 8 + (64ull << 20); }

bool IsFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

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

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

std::wstring SystemFolder(const std::string& folder) {
    std::wstring system;
    if (!TrySystemPath(WithBackslash(folder), system)) return std::wstring();
    return system;
}

UniqueKey SettingsKey(REGSAM access) {
    UniqueKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                    nullptr, key.put(), nullptr);
    return key;
}

bool RecordFill(const std::string& fill) {
    UniqueKey key = SettingsKey(KEY_SET_VALUE);
    return key && WriteRegistryText(key.get(), Wide(kFillRecordValue).c_str(), Wide(fill)) == ERROR_SUCCESS;
}

std::string RecordedFill() {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return std::string();
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegistryValue(key.get(), Wide(kFillRecordValue).c_str(), type, data) || type != REG_SZ)
        return std::string();
    std::string path;
    return TryUtf8(RegistryText(data), path) ? path : std::string();
}

void ForgetFill() {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
        RegDeleteValueW(key.get(), Wide(kFillRecordValue).c_str());
}

bool HoldsMarker(const std::wstring& fill) {
    std::wstring marker = fill + Wide(kFillMarkerName);
    DWORD attributes = GetFileAttributesW(marker.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An entry of the fill, opened as itself to be changed and deleted; none
// when it is a link or other reparse point, which leads elsewhere.
UniqueFile OpenOwnEntry(const std::wstring& path, DWORD share) {
    UniqueFile entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (entry && (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
                  (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        entry.reset();
    return entry;
}

// Deletes one entry of the fill through its own handle.
bool DeleteOwnEntry(const std::wstring& path) {
    UniqueFile entry = OpenOwnEntry(path, kShareAll);
    if (!entry) return false;
    SetAttributes(entry.get(), 0);  // read-only would be in the way
    return MarkForDeletion(entry.get());
}

// Removes the fill folder through its own handle, when it is empty; true
// when it goes. Hidden, as the wipe made it, is in the way of nothing.
bool DeleteEmptyFill(HANDLE fill) { return MarkForDeletion(fill); }

// Deletes the files of a fill folder (with its trailing backslash), the
// marker last, then the folder. Only a folder that holds the marker and
// nothing but plain files is touched; a folder or link inside means it is
// not ours alone. Each entry goes through its own handle, opened as itself
// and found no link, the folder last through its own. True when
// the folder is gone.
bool RemoveFillFolder(const std::wstring& fill, FreeSpaceObserver* observer) {
    if (!HoldsMarker(fill)) return false;
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    {
        UniqueFind find(FindFirstFileW((fill + L"*").c_str(), &data));
        if (!find) return false;
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
            if (name != Wide(kFillMarkerName)) names.push_back(name);
        } while (FindNextFileW(find.get(), &data));
    }
    // Opened once listed: a listing cannot open a folder held for deletion.
    UniqueFile folder = OpenOwnEntry(fill.substr(0, fill.size() - 1), kShareAll);
    if (!folder) return false;
    bool deleted = true;
    for (size_t i = 0; i < names.size(); ++i) {
        if (observer && i % 64 == 0) observer->Idle();
        if (!DeleteOwnEntry(fill + names[i])) deleted = false;
    }
    // The marker stays while anything else of ours does, so that the next
    // start finds the folder again.
    if (!deleted || !DeleteOwnEntry(fill + Wide(kFillMarkerName))) return false;
    return DeleteEmptyFill(folder.get());
}

std::string Hex(DWORD value) {
    char text[9];
    for (int i = 7; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
    text[8] = '\0';
    return text;
}

// The fill folder's name, long on purpose: a folder keeps the entries of
// names it no longer holds in the slack of its index (NTFS) or its
// directory clusters (FAT, exFAT) until new entries overwrite them, and no
// fill file can reach there. Made in the folder given, a long entry
// overwrites much of that slack, where the names of items erased beside it
// linger. 200 characters stay well inside every file system's 255.
std::string FillName(const std::string& unique) {
    std::string name = "Vornimax fill " + unique + " ";
    name.append(200 - name.size(), '0');
    return name;
}

// The wipe's state: the fill folder and what has been written into it.
class Fill {
public:
    Fill(FreeSpaceObserver& observer, FreeSpaceOutcome& outcome) : observer_(observer), outcome_(outcome) {}

    // Makes the hidden fill folder in `folder`, without compression, with
    // the marker inside and the record in the registry.
    bool Make(const std::string& folder) {
        std::string parent = WithBackslash(folder);
        DWORD error = ERROR_ALREADY_EXISTS;
        for (DWORD attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
            name_ = parent + FillName(Hex(GetCurrentProcessId()) + Hex(GetTickCount() + attempt));
            path_ = SystemFolder(name_);
            if (path_.empty()) return Fail("The folder " + folder + " cannot be written to.", 0);
            error = CreateDirectoryW(path_.substr(0, path_.size() - 1).c_str(), nullptr) ? 0 : GetLastError();
        }
        if (error) return Fail("Cannot make a folder in " + folder + ".", error);
        made_ = true;
        // Recorded before anything fills it: a crash from here on is cleaned
        // up at the next start.
        if (!RecordFill(name_)) return Fail("Cannot record the wipe in the registry.", GetLastError());
        UniqueFile marker(CreateFileW((path_ + Wide(kFillMarkerName)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!marker || !WriteFile(marker.get(), kMarkerText, sizeof kMarkerText - 1, &written, nullptr))
            return Fail("Cannot write in " + folder + ".", GetLastError());
        marker.reset();
        // Hidden, and without compression: compressed zeros would take no
        // room; a file system without compression refuses, which is as good.
        UniqueFile handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (handle) {
            SetAttributes(handle.get(), FILE_ATTRIBUTE_HIDDEN);
            USHORT none = COMPRESSION_FORMAT_NONE;
            DWORD returned = 0;
            DeviceIoControl(handle.get(), FSCTL_SET_COMPRESSION, &none, sizeof none, nullptr, 0, &returned, nullptr);
        }
        return true;
    }

    // Large files in large chunks straight to the device, then the same
    // with chunks halved down to one cluster each time the volume refuses.
    bool FillLarge(uint64_t freeBytes, DWORD cluster) {
        bound_ = ByteBound(freeBytes);
        buffer_.reset(VirtualAlloc(nullptr, kLargeChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!buffer_.get()) return Fail("Not enough memory.", GetLastError());
        DWORD chunk = kLargeChunk;
        uint64_t size = 0;
        while (chunk >= cluster) {
            if (!file_) {
                if (!OpenLargeFile()) return !failed_;  // refused: the volume is full
                size = 0;
            }
            DWORD written = 0;
            bool refused = false;
            while (size < kFileCap) {
                observer_.Idle();
                if (observer_.CancelRequested()) return Cancel();
                if (outcome_.bytesWritten >= bound_) return CloseLarge();
                written = 0;
                if (!WriteFile(file_.get(), buffer_.get(), chunk, &written, nullptr)) {
                    DWORD error = GetLastError();
                    if (!IsFull(error)) return Fail("Cannot write the free space.", error);
                    refused = true;
                }
                size += written;
                outcome_.bytesWritten += written;
                observer_.BytesWritten(outcome_.bytesWritten, freeBytes);
                if (written < chunk) refused = true;
                if (refused) break;
            }
            // A write cut short leaves the file's end off the alignment
            // unbuffered writes need: the next chunk starts a file. One
            // refused whole leaves the end where it was, so the smaller
            // chunks follow in the same file and its one flush.
            if ((!refused || written > 0) && !CloseLarge()) return false;
            if (refused) chunk /= 2;
        }
        return CloseLarge();
    }

    // Files of a few hundred bytes until the volume refuses one: on NTFS
    // they take the free records of the file table, where small deleted
    // files kept their contents and names.
    bool FillSmall() {
        char zeros[kSmallFileBytes] = {};
        for (uint64_t n = 0; n < kMaxSmallFiles; ++n) {
            observer_.Idle();
            if (observer_.CancelRequested()) return Cancel();
            UniqueFile file(CreateFileW(NextName(L"s").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
            if (!file) {
                // Full; unless the fill folder went under us, and the rest
                // of the free space with it.
                if (!IsFull(GetLastError()) && !HoldsMarker(path_))
                    return Fail("The wipe's folder was removed while the wipe ran.", 0);
                break;
            }
            DWORD written = 0;
            bool full = !WriteFile(file.get(), zeros, sizeof zeros, &written, nullptr) || written < sizeof zeros ||
                        !FlushFileBuffers(file.get());
            outcome_.smallFiles = n + 1;
            observer_.SmallFilesWritten(outcome_.smallFiles);
            if (full) break;
        }
        return true;
    }

    // Deletes everything of ours; true when nothing is left.
    bool Remove() {
        if (!made_) return true;
        observer_.RemovingFill();
        file_.reset();
        if (!RemoveFillFolder(path_, &observer_) && !RemoveUnmarkedFill() &&
            GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            outcome_.leftBehind = true;
            return false;
        }
        made_ = false;
        ForgetFill();
        return true;
    }

    // A folder whose marker could not be made is empty, and goes as such.
    bool RemoveUnmarkedFill() {
        UniqueFile folder = OpenOwnEntry(path_.substr(0, path_.size() - 1), kShareAll);
        return folder && DeleteEmptyFill(folder.get());
    }

    bool Fail(const std::string& what, DWORD error) {
        failed_ = true;
        outcome_.result = FreeSpaceResult::Failed;
        outcome_.error = error ? what + "\n\n" + SystemMessage(error) : what;
        return false;
    }

    bool failed() const { return failed_; }
    bool cancelled() const { return cancelled_; }

private:
    struct VirtualTraits {
        static void* invalid() { return nullptr; }
        static void close(void* p) { VirtualFree(p, 0, MEM_RELEASE); }
    };

    std::wstring NextName(const wchar_t* prefix) {
        return path_ + prefix + Wide(std::to_string(++files_));
    }

    bool OpenLargeFile() {
        std::wstring name = NextName(L"f");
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
        return IsFull(error) ? false : Fail("Cannot write the free space.", error);
    }

    // Every byte on the device before the file may be deleted.
    bool CloseLarge() {
        if (!file_) return true;
        bool flushed = FlushFileBuffers(file_.get()) || IsFull(GetLastError());
        DWORD error = GetLastError();
        file_.reset();
        return flushed || Fail("Cannot write the free space.", error);
    }

    bool Cancel() {
        cancelled_ = true;
        outcome_.result = FreeSpaceResult::Cancelled;
        return false;
    }

    FreeSpaceObserver& observer_;
    FreeSpaceOutcome& outcome_;
    std::string name_;    // the fill folder as the user would name it
    std::wstring path_;   // in its "\\?\" form, with its trailing backslash
    bool made_ = false;
    bool failed_ = false;
    bool cancelled_ = false;
    uint64_t files_ = 0;
    uint64_t bound_ = 0;
    UniqueFile file_;
    Unique<void*, VirtualTraits> buffer_;
};

DWORD ClusterSize(const std::wstring& folder) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(folder.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
        DWORD cluster = sectorsPerCluster * bytesPerSector;
        if (cluster >= 512 && cluster <= kLargeChunk && (cluster & (cluster - 1)) == 0) return cluster;
    }
    return 4096;
}

}  // namespace

bool FreeSpaceOf(const std::string& folder, uint64_t& freeBytes) {
    std::wstring system = SystemFolder(folder);
    ULARGE_INTEGER available = {};
    if (system.empty() || !GetDiskFreeSpaceExW(system.c_str(), &available, nullptr, nullptr)) return false;
    freeBytes = available.QuadPart;
    return true;
}

std::string DriveOf(const std::string& folder) {
    if (folder.size() >= 2 && folder[1] == ':') return folder.substr(0, 2);
    if (folder.compare(0, 2, "\\\\") == 0) {
        size_t server = folder.find('\\', 2);
        size_t share = server == std::string::npos ? server : folder.find('\\', server + 1);
        return folder.substr(0, share);
    }
    return folder;
}

// Held for the whole of a wipe: a second wipe is refused, and a program
// started meanwhile leaves the running wipe's folder to it.
const wchar_t kWipeRunning[] = L"Local\\VornimaxFreeSpaceWipe";

FreeSpaceOutcome WipeFreeSpace(const std::string& folder, FreeSpaceObserver& observer) {
    FreeSpaceOutcome outcome;
    Fill fill(observer, outcome);
    UniqueHandle running(CreateMutexW(nullptr, FALSE, kWipeRunning));
    if (!running || GetLastError() == ERROR_ALREADY_EXISTS) {
        fill.Fail("Another wipe of free space is running; wait until it ends.", 0);
        return outcome;
    }
    uint64_t freeBytes = 0;
    if (!IsAbsoluteItemPath(folder) || !FreeSpaceOf(folder, freeBytes)) {
        fill.Fail("The free space of " + folder + " cannot be read.", IsAbsoluteItemPath(folder) ? GetLastError() : 0);
        return outcome;
    }
    if (fill.Make(folder)) {
        observer.FillStarted(freeBytes);
        if (fill.FillLarge(freeBytes, ClusterSize(SystemFolder(folder))) && fill.FillSmall())
            outcome.result = FreeSpaceResult::Done;
    }
    if (!fill.Remove() && outcome.result != FreeSpaceResult::Failed)
        fill.Fail("Some files of the wipe could not be deleted; the next start of Vornimax removes them.", 0);
    return outcome;
}

void RemoveLeftoverFill() {
    std::string recorded = RecordedFill();
    if (recorded.empty()) return;
    UniqueHandle running(OpenMutexW(SYNCHRONIZE, FALSE, kWipeRunning));
    if (running) return;  // not left over: a wipe is writing it
    std::wstring fill = SystemFolder(recorded);
    // Only a folder that still holds the marker is ours to remove; without
    // it the record is all that is left of a wipe.
    if (!fill.empty() && HoldsMarker(fill) && !RemoveFillFolder(fill, nullptr)) return;
    ForgetFill();
}

}  // namespace vx
