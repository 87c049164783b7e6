#include "erase_engine.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {
namespace {

const DWORD kChunk = 65535;

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kOpenEntry = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// Everything below works on paths in their "\\?\" form, as the file system
// takes them: no name is trimmed or taken for a device, and no length is too
// long.
std::wstring WithoutBackslash(std::wstring path) {
    while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') path.pop_back();
    return path;
}

size_t NameStart(const std::wstring& path) {
    size_t last = path.find_last_of(L"\\:");
    return last == std::wstring::npos ? 0 : last + 1;
}

std::wstring NameOf(const std::wstring& path) { return path.substr(NameStart(path)); }

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, NameStart(path)); }

struct Entry {
    bool exists = false;
    DWORD attributes = 0;
    std::wstring name;    // as its folder listed it, or as the path spells it
    bool listed = false;  // `name` is the listed (long) name
    // The final path of the folder that holds the entry, where it was looked
    // up once for all its entries; empty to look it up when needed.
    std::shared_ptr<const std::wstring> folder;
};

// What a path names: a link is not followed where the system can help it.
Entry Inspect(const std::wstring& path) {
    std::wstring bare = WithoutBackslash(path);
    Entry entry;
    DWORD attributes = GetFileAttributesW(bare.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return entry;
    entry.exists = true;
    entry.attributes = attributes;
    entry.name = NameOf(bare);
    return entry;
}

// The long name under which the folder lists the entry a path names; empty
// when there is none to ask for.
std::wstring ListedName(const std::wstring& bare) {
    if (bare.empty() || bare.back() == L':' || bare.back() == L'\\' ||
        bare.find_first_of(L"*?", 4) != std::wstring::npos)
        return std::wstring();
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(bare.c_str(), &data));
    return find ? std::wstring(data.cFileName) : std::wstring();
}

// Whether a final path's last name is `other`, exactly or but for the
// trailing blanks and dots that some systems drop there.
enum class NameMatch { None, Exact, Trimmed };

NameMatch MatchName(const wchar_t* name, int length, const std::wstring& other) {
    if (other.empty()) return NameMatch::None;
    auto same = [&](size_t size) {
        return CompareStringOrdinal(name, length, other.data(), static_cast<int>(size), TRUE) == CSTR_EQUAL;
    };
    if (same(other.size())) return NameMatch::Exact;
    size_t trimmed = other.find_last_not_of(L" .");
    if (trimmed != std::wstring::npos && trimmed + 1 < other.size() && same(trimmed + 1)) return NameMatch::Trimmed;
    return NameMatch::None;
}

// Whether `folder` (ending with "\\") holds an entry of exactly that name.
bool HoldsEntryNamed(const std::wstring& folder, const wchar_t* name, int length) {
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW((folder + std::wstring(name, static_cast<size_t>(length))).c_str(), &data));
    return find && CompareStringOrdinal(data.cFileName, -1, name, length, TRUE) == CSTR_EQUAL;
}

// The name of what a handle is on as the kernel knows it, where it comes as
// "\??\X:\...": some systems give it so when their GetFinalPathNameByHandle
// cannot hold a long path. Returned in the "\\?\X:\..." form that call gives;
// empty otherwise.
std::wstring KernelObjectPath(HANDLE handle) {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    const int kObjectNameInformation = 1;
    if (!query) return std::wstring();
    std::vector<BYTE> buffer(4096);
    for (;;) {
        ULONG needed = 0;
        LONG status = query(handle, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status >= 0) break;
        if (needed <= buffer.size() || needed > 1u << 20) return std::wstring();
        buffer.resize(needed);
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    std::wstring path(name->Buffer, name->Length / sizeof(wchar_t));
    if (path.compare(0, 4, L"\\??\\") != 0) return std::wstring();
    path[1] = L'\\';
    path[2] = L'?';
    return path;
}

// The final path of what a handle is on, without a trailing backslash;
// empty when it cannot be had. Most paths fit the first try; a longer one
// is asked for again with the length the first answer gives.
std::wstring FinalPath(HANDLE handle) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(handle, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length >= final.size()) length = 0;
    }
    final.resize(length);
    if (final.empty()) final = KernelObjectPath(handle);
    while (!final.empty() && final.back() == L'\\') final.pop_back();
    return final;
}

std::wstring FinalPathOfFolder(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle ? FinalPath(handle.get()) : std::wstring();
}

// Whether `inner` is `outer` or lies inside it, letter case aside.
bool IsWithin(const std::wstring& inner, const std::wstring& outer) {
    if (outer.empty() || inner.size() < outer.size()) return false;
    if (CompareStringOrdinal(inner.data(), static_cast<int>(outer.size()), outer.data(),
                             static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == L'\\';
}

// Whether the handle is on the entry at `path`: some systems follow a link
// even when asked to open the link itself, and only the final path tells:
// it must end in the entry's name, inside the folder that holds the entry.
// Whatever cannot be checked counts as another entry.
bool HandleIsOnEntry(HANDLE handle, const std::wstring& path, const Entry& entry) {
    std::wstring final = FinalPath(handle);
    size_t nameStart = final.find_last_of(L'\\');
    if (final.empty() || nameStart == std::wstring::npos) return false;
    const wchar_t* finalName = final.c_str() + nameStart + 1;
    int finalLength = static_cast<int>(final.size() - nameStart - 1);
    NameMatch match = MatchName(finalName, finalLength, entry.name);
    if (match == NameMatch::None) {
        if (entry.listed) return false;
        // The path may spell the name short: the folder's listing has it long.
        match = MatchName(finalName, finalLength, ListedName(WithoutBackslash(path)));
        if (match == NameMatch::None) return false;
    }
    // A link may carry its target's very name: the folders tell them apart.
    std::wstring folder = entry.folder ? *entry.folder : FinalPathOfFolder(FolderOf(WithoutBackslash(path)));
    if (folder.empty()) return false;
    if (CompareStringOrdinal(final.data(), static_cast<int>(nameStart), folder.data(), static_cast<int>(folder.size()),
                             TRUE) != CSTR_EQUAL)
        return false;
    // Some systems drop a name's trailing blanks and dots in the final path:
    // "report." then reads as "report". That is the entry itself only when
    // its folder holds no "report" beside it, which a link could lead to.
    return match == NameMatch::Exact || !HoldsEntryNamed(FolderOf(WithoutBackslash(path)), finalName, finalLength);
}

// Opening with FILE_FLAG_OPEN_REPARSE_POINT, the reparse tag and the check
// in RemoveLink matter on Windows only: Wine 8 opens a Linux link through to
// its target whatever the flags say, and there only the final-path test
// above tells a link from its target.
//
// A junction, a symbolic link, or a reparse point whose kind cannot be read
// on the entry itself: it leads elsewhere, so it is never entered or written
// through. Placeholders of cloud and deduplicated files are not name
// surrogates and count as ordinary files and folders. An entry seen as no
// reparse point needs only the final-path test: should it have become a link
// since, a handle opened on the link itself writes nothing beyond it.
bool IsLinkHandle(HANDLE handle, const std::wstring& path, const Entry& entry) {
    if (!HandleIsOnEntry(handle, path, entry)) return true;
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    // Seen as a reparse point but opened as something else: the open went
    // through it.
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    return tag.ReparseTag == 0 || IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool IsLinkEntry(const std::wstring& path, const Entry& entry) {
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    UniqueFile handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kOpenEntry,
                                  nullptr));
    return !handle || IsLinkHandle(handle.get(), path, entry);
}

// Removes a link itself, through a handle proven to be on the link; where
// the system cannot open the link itself, the link stays and nothing it
// points to is touched.
bool RemoveLink(const std::wstring& path, const Entry& entry) {
    std::wstring bare = WithoutBackslash(path);
    UniqueFile link(CreateFileW(bare.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                kOpenEntry, nullptr));
    if (!link || !HandleIsOnEntry(link.get(), bare, entry)) return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_DISPOSITION_INFO dispose = {TRUE};
    return SetFileInformationByHandle(link.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// Deletes one name of a file; read-only is cleared only when it is in the way,
// since attributes are shared by every name of the file.
bool DeleteName(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return true;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // Through one handle: read-only off for the deletion, and back on for
    // the names that stay.
    UniqueFile file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    auto setAttributes = [&](DWORD value) {
        FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
        basic.FileAttributes = value ? value : FILE_ATTRIBUTE_NORMAL;
        return SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) != 0;
    };
    if (!setAttributes(attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return false;
    FILE_DISPOSITION_INFO dispose = {TRUE};
    bool deleted = SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
    setAttributes(attributes);
    return deleted;
}

enum class Plan { Wipe, RemoveLink, DeleteNameOnly };

// What to do with the file a handle is on; `size` receives its length.
Plan PlanFor(HANDLE file, const std::wstring& path, const Entry& entry, uint64_t& size) {
    if (IsLinkHandle(file, path, entry)) return Plan::RemoveLink;
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        LARGE_INTEGER length = {};
        if (!GetFileSizeEx(file, &length)) length.QuadPart = 0;
        standard.EndOfFile = length;
        standard.NumberOfLinks = 1;
    }
    size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    return standard.NumberOfLinks > 1 ? Plan::DeleteNameOnly : Plan::Wipe;
}

// Looks at what `handle` reached. A link or another name of a file is dealt
// with at once, the handle closed first, and the result given; a file to
// be wiped gives nothing, and `size` its length.
std::optional<bool> Settle(UniqueFile& handle, const std::wstring& path, const Entry& entry, uint64_t& size) {
    Plan plan = PlanFor(handle.get(), path, entry, size);
    if (plan == Plan::Wipe) return std::nullopt;
    handle.reset();
    return plan == Plan::RemoveLink ? RemoveLink(path, entry) : DeleteName(path);
}

// Attributes to none, as SetFileAttributesW with 0 would, but on the file
// the handle is on.
void ClearAttributes(HANDLE file) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// Opens a file for the overwrite, with the right to delete it as well
// unless another handle on it refuses deletion; `deletable` tells which.
HANDLE OpenForWriting(const std::wstring& path, bool& deletable) {
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileW(path.c_str(), access | DELETE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    deletable = file != INVALID_HANDLE_VALUE;
    if (deletable) return file;
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Every chunk is flushed as soon as it is written.
bool WriteZeros(HANDLE file, uint64_t size) {
    std::vector<char> zeros(kChunk, 0);
    for (uint64_t left = size; left > 0;) {
        DWORD chunk = left < kChunk ? static_cast<DWORD>(left) : kChunk;
        DWORD written = 0;
        if (!WriteFile(file, zeros.data(), chunk, &written, nullptr) || written != chunk) return false;
        if (!FlushFileBuffers(file)) return false;
        left -= chunk;
    }
    return true;
}

// Attributes that are in the way of nothing once the file is open for
// writing; only the others are worth a call to clear.
const DWORD kHarmlessAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// WipeFile on an entry as its folder listed it.
bool WipeEntry(const std::wstring& path, const Entry& entry) {
    if (!entry.exists || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    uint64_t size = 0;
    bool deletable = false;
    UniqueFile file;
    // Most files open for writing straight away, and the handle then tells
    // whether it reached a link or a file with other names before anything
    // is changed.
    if (!(entry.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)))
        file.reset(OpenForWriting(path, deletable));
    if (file) {
        if (auto settled = Settle(file, path, entry, size)) return *settled;
        if (entry.attributes & ~kHarmlessAttributes) ClearAttributes(file.get());
    } else {
        // Read-only, a reparse point, or in use: a first look through a
        // handle that touches attributes only, so that a link or another
        // name of the same file keeps its target's attributes and contents.
        UniqueFile probe(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (probe) {
            if (auto settled = Settle(probe, path, entry, size)) return *settled;
            ClearAttributes(probe.get());
        } else if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return false;
        } else {
            SetFileAttributesW(path.c_str(), 0);
        }
        probe.reset();
        file.reset(OpenForWriting(path, deletable));
        if (!file) return false;
        // The entry may have been replaced since the first look.
        if (auto settled = Settle(file, path, entry, size)) return *settled;
    }
    // Contents that were not overwritten must not be reported as erased.
    if (!WriteZeros(file.get(), size)) return false;
    // The zeros are on the disk now. A file that can be deleted through this
    // handle goes when it is closed, as DeleteFileW would make it go; one
    // that cannot is cut to zero length before its deletion is tried.
    FILE_DISPOSITION_INFO dispose = {TRUE};
    if (deletable && SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        file.reset();
        return true;
    }
    if (size > 0) {
        LARGE_INTEGER start = {};
        SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
    }
    file.reset();
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace

bool WipeFile(const std::string& path) {
    std::wstring system;
    if (!TrySystemPath(path, system)) return false;
    return WipeEntry(system, Inspect(system));
}

bool EraseFolder(const std::string& path, EraseObserver& observer) {
    struct Folder {
        std::wstring path;  // ends with "\\"
        Entry entry;
        bool link;
    };
    struct Pending {
        std::wstring path;  // ends with "\\"
        std::string shown;  // the same, as the user sees it
    };
    struct File {
        std::wstring path;
        std::string shown;
        Entry listed;
    };
    std::string top = path;
    if (top.empty() || top.back() != '\\') top += '\\';
    std::wstring topPath;
    if (!TrySystemPath(top, topPath)) return false;
    std::deque<Pending> pending;
    std::vector<Folder> folders;
    std::vector<File> files;

    observer.FolderListing();

    Entry topEntry = Inspect(topPath);
    bool topIsLink = topEntry.exists && IsLinkEntry(WithoutBackslash(topPath), topEntry);
    folders.push_back({topPath, topEntry, topIsLink});
    // Every folder entered must lie inside the top folder as the file system
    // sees it, whatever its names or links made of the path.
    const std::wstring topFinal = topIsLink ? std::wstring() : FinalPathOfFolder(topPath);
    if (!topFinal.empty()) pending.push_back({topPath, top});

    while (!pending.empty()) {
        if (observer.CancelRequested()) return false;
        Pending current = std::move(pending.front());
        pending.pop_front();
        auto folderFinal = std::make_shared<const std::wstring>(FinalPathOfFolder(current.path));
        if (!IsWithin(*folderFinal, topFinal)) continue;
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileW((current.path + L"*").c_str(), &data));
        if (!find) continue;
        do {
            observer.Idle();
            const wchar_t* name = data.cFileName;
            if (!wcscmp(name, L".") || !wcscmp(name, L"..")) continue;
            // A name is appended to its folder only as one name; anything
            // that could climb out or name a stream stays where it is.
            if (wcspbrk(name, L"\\/:")) continue;
            std::wstring entryPath = current.path + name;
            std::string shown = current.shown + Utf8(name);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                Entry listed{true, data.dwFileAttributes, name, true, folderFinal};
                bool link = IsLinkEntry(entryPath, listed);
                entryPath += L'\\';
                if (!link) pending.push_back({entryPath, shown + '\\'});
                folders.push_back({std::move(entryPath), std::move(listed), link});
            } else {
                // A file link is wiped as a link: WipeEntry removes it alone.
                files.push_back({std::move(entryPath), std::move(shown),
                                 Entry{true, data.dwFileAttributes, name, true, folderFinal}});
            }
        } while (FindNextFileW(find.get(), &data));
    }
    pending = {};

    int total = static_cast<int>(files.size());
    observer.FolderFilesFound(total);
    bool retry = false;
    for (size_t k = 0; k < files.size();) {
        if (observer.CancelRequested()) return false;
        const File& file = files[k];
        std::string folderPart = FolderPart(file.shown);
        observer.FileStarted(FileNamePart(file.shown), folderPart, static_cast<int>(k) + 1, total);
        observer.Idle();
        // The listing's look at the file serves its first try; a try again
        // looks at it afresh, still by the listed name in the listed folder,
        // so that nothing swapped in since leads the wipe elsewhere.
        Entry entry = file.listed;
        if (retry) {
            Entry fresh = Inspect(file.path);
            entry.exists = fresh.exists;
            entry.attributes = fresh.attributes;
        }
        if (WipeEntry(file.path, entry)) {
            ++k;
            retry = false;
            continue;
        }
        folderPart.pop_back();
        CannotDeleteAnswer answer = observer.CannotDelete(FileNamePart(file.shown), FileNamePart(folderPart));
        if (answer == CannotDeleteAnswer::TryAgain) {
            retry = true;
            continue;
        }
        if (answer != CannotDeleteAnswer::Skip) return false;
        ++k;
        retry = false;
    }

    observer.RemovingFolders();
    observer.Idle();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (it->link) {
            RemoveLink(it->path, it->entry);
        } else {
            SetFileAttributesW(it->path.c_str(), 0);
            RemoveDirectoryW(it->path.c_str());
        }
    }
    DWORD attributes = GetFileAttributesW(WithoutBackslash(topPath).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace vx
