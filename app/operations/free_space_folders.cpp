#include "free_space_folders.h"

#include <algorithm>

#include "app/operations/checked_handle.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_volume.h"
#include "app/operations/handle_acts.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx::wipe {

namespace {

// How many entries left as they were are named at the end.
const size_t kNamedLeft = 5;
// The smallest entry of any file system a folder's room is counted in.
const uint64_t kSmallestEntry = 32;
// A folder that takes more entries of ours than its size can hold grew
// past the room it had, as one whose entries take no room of the volume
// (a tmpfs) does: all it had is written over, and it takes no more.
const uint64_t kEntriesPastSize = 1024;

uint64_t EntriesItHolds(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(engine::WithoutBackslash(folder).c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll,
                                  nullptr, OPEN_EXISTING, engine::kOpenEntry, nullptr));
    FILE_STANDARD_INFO standard = {};
    uint64_t size = handle && GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard)
                        ? static_cast<uint64_t>(standard.AllocationSize.QuadPart)
                        : 0;
    return size / kSmallestEntry + kEntriesPastSize;
}

bool VolumeSerial(const std::wstring& folder, DWORD& serial) {
    UniqueFile handle(CreateFileW(engine::WithoutBackslash(folder).c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll,
                                  nullptr, OPEN_EXISTING, engine::kOpenEntry, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    serial = information.dwVolumeSerialNumber;
    return true;
}

bool IsHex(const std::wstring& text, size_t from, size_t to, bool upper) {
    if (from >= to || to > text.size()) return false;
    for (size_t i = from; i < to; ++i) {
        wchar_t c = text[i];
        if (!((c >= L'0' && c <= L'9') || (upper ? (c >= L'A' && c <= L'F') : (c >= L'a' && c <= L'f'))))
            return false;
    }
    return true;
}

std::wstring HexCount(uint64_t count, size_t digits, bool upper) {
    const wchar_t* hex = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    for (; count || text.size() < digits; count >>= 4) text.insert(text.begin(), hex[count & 15]);
    return text;
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

// Our names: what sorts them ("after" an existing name, so that they go
// into the index node that holds it), "~", the mark of this wipe, a count
// in hex, and "x" up to the length. Where a name needs no more than a
// short 8.3 entry (FAT), "~", the count in eight hex digits, "." and the
// mark's first three characters: FAT's smallest entry.
std::wstring EntryName(const std::wstring& after, const std::wstring& mark, uint64_t count, size_t length) {
    if (length == 0) return L"~" + HexCount(count & 0xfffffff, 7, true) + L"." + Upper(mark.substr(0, 3));
    std::wstring name = after + L"~" + mark + HexCount(count, 5, false);
    if (name.size() < length) name.append(length - name.size(), L'x');
    return name;
}

// Whether a name is one EntryName gives with this mark.
bool IsEntryName(const std::wstring& name, const std::wstring& mark) {
    if (name.size() == 12 && name[0] == L'~' && name[8] == L'.' && IsHex(name, 1, 8, true))
        return name.compare(9, 3, Upper(mark.substr(0, 3))) == 0;
    size_t at = name.rfind(L"~" + mark);
    if (at == std::wstring::npos) return false;
    size_t digits = at + 1 + mark.size();
    size_t end = name.find_first_not_of(L"0123456789abcdef", digits);
    if (end == std::wstring::npos) end = name.size();
    return end - digits >= 5 && name.find_first_not_of(L'x', end) == std::wstring::npos;
}

// The lengths a folder takes names of, longest first, each next one about
// half: once one is refused, the room left is less than that entry, and
// the next fills it down to what is left less than its own. The last (0)
// is the smallest entry there is.
const size_t kLengths[] = {255, 130, 65, 26, 13, 0};

class FolderRoom {
public:
    FolderRoom(const std::wstring& folder, const std::string& fileSystem, FreeSpaceObserver& observer)
        : folder_(folder), observer_(observer), linear_(KeepsDataOutsideRecords(fileSystem)),
          shortNames_(linear_ && fileSystem != "exFAT") {}

    enum class End { Reached, Cancelled };

    End Take() {
        const uint64_t most = EntriesItHolds(folder_);
        std::vector<std::wstring> after{L""};
        // FAT and exFAT put a new entry in the first room that fits; NTFS
        // sorts it into the node of the tree where its name belongs: there
        // names follow each existing one in turn.
        if (!linear_) ListNames(after);
        for (const std::wstring& name : after) {
            for (size_t length : kLengths) {
                if (length == 0 && !shortNames_ && !name.empty()) continue;
                if (length != 0 && length < name.size() + 13) continue;
                if (length > 0 && name.size() + 1 + mark_.size() + 5 > 255) continue;
                for (;;) {
                    if ((++steps_ & 31) == 0) {
                        observer_.Idle();
                        if (observer_.CancelRequested()) return End::Cancelled;
                    }
                    if (held_.size() >= most) return End::Reached;
                    size_t wanted = length ? length : (shortNames_ ? 0 : 1);
                    std::wstring entry = folder_ + EntryName(name, mark_, ++count_, wanted);
                    UniqueFile made(CreateFileW(entry.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
                    if (made) {
                        held_.push_back(std::move(made));
                        continue;
                    }
                    DWORD error = GetLastError();
                    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
                    break;  // refused: this length no longer fits anywhere it may go
                }
            }
        }
        return End::Reached;
    }

    void SetMark(const std::wstring& mark) { mark_ = mark; }
    bool TookAny() const { return !held_.empty(); }
    // Deletes ours: each goes as its handle closes.
    void Release() { held_.clear(); }

private:
    void ListNames(std::vector<std::wstring>& names) {
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileExW((folder_ + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) return;
        std::vector<std::wstring> found;
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") found.push_back(Upper(name));
        } while (FindNextFileW(find.get(), &data));
        std::sort(found.begin(), found.end());
        names.insert(names.end(), found.begin(), found.end());
    }

    std::wstring folder_;
    FreeSpaceObserver& observer_;
    bool linear_;
    bool shortNames_;
    std::wstring mark_;
    uint64_t count_ = 0;
    uint64_t steps_ = 0;
    std::vector<UniqueFile> held_;
};

}  // namespace

void NoteLeft(FreeSpaceOutcome& outcome, const std::wstring& path) {
    if (outcome.firstLeft.size() < kNamedLeft) outcome.firstLeft.push_back(UserForm(path));
}

// Whether the folder lets this user add entries, asked of the folder
// itself: an entry made to find out would take a file record on NTFS
// before the file table's phase, and leave its allocation past free ones.
bool TakesEntries(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(engine::WithoutBackslash(folder).c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                  engine::kShareAll, nullptr, OPEN_EXISTING, engine::kOpenEntry, nullptr));
    DWORD error = handle ? 0 : GetLastError();
    return error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT;
}

bool WalkVolume(const std::wstring& top, const std::wstring& fill, FreeSpaceObserver& observer,
                FreeSpaceOutcome& outcome, VolumeTree& tree) {
    observer.Progress(FreeSpacePhase::Counting, 0, 0);
    tree.mark = Wide(Hex(GetCurrentProcessId() * 2654435761u ^ GetTickCount()).substr(2));
    DWORD volume = 0;
    if (!VolumeSerial(top, volume)) return true;  // nothing to walk; the fill says why
    std::vector<std::wstring> pending{top};
    uint64_t counted = 0;
    while (!pending.empty()) {
        std::wstring folder = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) {
            ++outcome.foldersLeft;
            NoteLeft(outcome, folder);
            continue;
        }
        if (TakesEntries(folder)) {
            tree.folders.push_back(folder);
        } else {
            ++outcome.foldersLeft;
            NoteLeft(outcome, folder);
        }
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DWORD serial = 0;
                // Links and mount points lead elsewhere: never entered.
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && path + L"\\" != fill &&
                    VolumeSerial(path, serial) && serial == volume)
                    pending.push_back(path + L"\\");
            } else {
                tree.files.push_back({path, data.dwFileAttributes});
            }
            if (++counted % 256 == 0) {
                observer.Progress(FreeSpacePhase::Counting, counted, 0);
                observer.Idle();
                if (observer.CancelRequested()) {
                    outcome.result = FreeSpaceResult::Cancelled;
                    return false;
                }
            }
        } while (FindNextFileW(find.get(), &data));
    }
    observer.Progress(FreeSpacePhase::Counting, counted, 0);
    observer.Idle();
    if (observer.CancelRequested()) {
        outcome.result = FreeSpaceResult::Cancelled;
        return false;
    }
    return true;
}

bool WipeFolderEntries(VolumeTree& tree, const std::string& fileSystem, FreeSpaceObserver& observer,
                       FreeSpaceOutcome& outcome) {
    const uint64_t total = tree.folders.size();
    // Where each entry takes a file record (NTFS), a folder that refused
    // every entry may still have had room: the table had no record for one.
    const bool entriesTakeRecords = !KeepsDataOutsideRecords(fileSystem);
    observer.Progress(FreeSpacePhase::Entries, 0, total);
    for (const std::wstring& folder : tree.folders) {
        FolderRoom room(folder, fileSystem, observer);
        room.SetMark(tree.mark);
        // Recorded before the first entry: after a power cut the next start
        // removes what was made here, and only that.
        if (!RecordEntries(UserForm(folder), Utf8(tree.mark))) {
            outcome.result = FreeSpaceResult::Failed;
            outcome.error = "Cannot record the wipe in the registry.";
            return false;
        }
        FolderRoom::End end = room.Take();
        bool tookAny = room.TookAny();
        room.Release();
        ForgetEntries();
        switch (end) {
        case FolderRoom::End::Cancelled:
            outcome.result = FreeSpaceResult::Cancelled;
            return false;
        case FolderRoom::End::Reached:
            if (tookAny || !entriesTakeRecords)
                ++outcome.foldersWiped;
            else
                ++tree.entriesLeft;
            break;
        }
        observer.Progress(FreeSpacePhase::Entries, outcome.foldersWiped + outcome.foldersLeft + tree.entriesLeft,
                          total);
    }
    return true;
}

bool LeaveFolderEntries(VolumeTree& tree) {
    tree.entriesLeft = tree.folders.size();
    return true;
}

void RemoveLeftoverEntries() {
    std::string folder, recordedMark;
    if (!RecordedEntries(folder, recordedMark)) return;
    std::wstring system = SystemFolder(folder), mark = Wide(recordedMark);
    WIN32_FIND_DATAW data;
    UniqueFind find(system.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW((system + L"*").c_str(), &data));
    if (!find) {
        DWORD error = GetLastError();
        // Kept while the folder's volume cannot be reached.
        if (!system.empty() && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return;
        if (!system.empty() && error == ERROR_PATH_NOT_FOUND && !SeenGone(system)) return;
        ForgetEntries();
        return;
    }
    do {
        std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            data.nFileSizeLow || data.nFileSizeHigh || !IsEntryName(name, mark))
            continue;
        UniqueFile entry(CreateFileW((system + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, engine::kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_STANDARD_INFO standard = {};
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        // Checked again through the handle that deletes it.
        if (entry && GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof standard) &&
            GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
            !standard.Directory && standard.EndOfFile.QuadPart == 0 &&
            !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            MarkForDeletion(entry.get());
    } while (FindNextFileW(find.get(), &data));
    ForgetEntries();
}

std::string LeftText(const FreeSpaceOutcome& outcome, const VolumeTree& tree) {
    std::string text;
    if (outcome.filesLeft)
        text += std::to_string(outcome.filesLeft) +
                " file(s) in use, compressed, encrypted, that cannot be written to or whose last cluster the drive "
                "does not show kept the old bytes at "
                "their ends.";
    if (outcome.foldersLeft)
        text += std::string(text.empty() ? "" : " ") + std::to_string(outcome.foldersLeft) +
                " folder(s) that cannot be written to kept the entries of the files deleted from them.";
    if (!text.empty() && !outcome.firstLeft.empty()) {
        text += "\n\nAmong them:";
        for (const std::string& name : outcome.firstLeft) text += "\n" + name;
    }
    if (tree.entriesLeft)
        text += std::string(text.empty() ? "" : "\n\n") + "The entries that " + std::to_string(tree.entriesLeft) +
                " folder(s) keep of the files deleted from them (their names, sizes and dates) were left as they "
                "were: on this drive each entry of the wipe's own needs a free record of the file table, and the "
                "file table's phase had taken them all to write over the deleted files in them.";
    return text;
}

}  // namespace vx::wipe
