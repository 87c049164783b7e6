#include "erase_engine.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "path_parts.h"
#include "win_handles.h"

namespace vx {
namespace {

const DWORD kChunk = 65535;


const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kOpenEntry = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

std::string WithoutBackslash(std::string path) {
    while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
    return path;
}

struct Entry {
    bool exists = false;
    DWORD attributes = 0;
    std::string name;     // as its folder listed it, or as the path spells it
    bool listed = false;  // `name` is the listed (long) name
    // The final path of the folder that holds the entry, where it was looked
    // up once for all its entries; empty to look it up when needed.
    std::shared_ptr<const std::wstring> folder;
};

// What a path names: a link is not followed where the system can help it.
Entry Inspect(const std::string& path) {
    std::string bare = WithoutBackslash(path);
    Entry entry;
    DWORD attributes = GetFileAttributesA(bare.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return entry;
    entry.exists = true;
    entry.attributes = attributes;
    entry.name = FileNamePart(bare);
    return entry;
}

// The long name under which the folder lists the entry a path names; empty
// when there is none to ask for.
std::string ListedName(const std::string& bare) {
    if (bare.empty() || bare.back() == ':' || bare.back() == '\\' || bare.find_first_of("*?") != std::string::npos)
        return std::string();
    WIN32_FIND_DATAA data;
    UniqueFind find(FindFirstFileA(bare.c_str(), &data));
    return find ? std::string(data.cFileName) : std::string();
}

bool SameName(const wchar_t* name, int length, const std::string& other) {
    wchar_t wide[MAX_PATH * 2];
    int wideLength = MultiByteToWideChar(CP_ACP, 0, other.data(), static_cast<int>(other.size()), wide, MAX_PATH * 2);
    return wideLength > 0 && CompareStringOrdinal(name, length, wide, wideLength, TRUE) == CSTR_EQUAL;
}

// The final path of a folder, without a trailing backslash; empty when it
// cannot be had.
std::wstring FinalPathOfFolder(const std::string& folder) {
    UniqueFile handle(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::wstring();
    wchar_t final[MAX_PATH * 2];
    DWORD length = GetFinalPathNameByHandleW(handle.get(), final, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH * 2) return std::wstring();
    while (length > 0 && final[length - 1] == L'\\') --length;
    return std::wstring(final, length);
}

// True unless the handle demonstrably reached another entry than the one at
// `path`: some systems follow a link even when asked to open the link
// itself, and only the final path tells: it must end in the entry's name,
// inside the folder that holds the entry.
bool HandleIsOnEntry(HANDLE handle, const std::string& path, const Entry& entry) {
    wchar_t final[MAX_PATH * 2];
    DWORD length = GetFinalPathNameByHandleW(handle, final, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH * 2) return true;
    const wchar_t* finalName = final + length;
    while (finalName > final && finalName[-1] != L'\\') --finalName;
    int finalLength = static_cast<int>(final + length - finalName);
    if (!SameName(finalName, finalLength, entry.name)) {
        if (entry.listed) return false;
        // The path may spell the name short: the folder's listing has it long.
        std::string listed = ListedName(WithoutBackslash(path));
        if (listed.empty() || !SameName(finalName, finalLength, listed)) return false;
    }
    // A link may carry its target's very name: the folders tell them apart.
    if (finalName == final) return true;
    std::wstring folder = entry.folder ? *entry.folder : FinalPathOfFolder(FolderPart(WithoutBackslash(path)));
    if (folder.empty()) return true;
    int folderLength = static_cast<int>(finalName - 1 - final);
    return CompareStringOrdinal(final, folderLength, folder.data(), static_cast<int>(folder.size()), TRUE) ==
           CSTR_EQUAL;
}

// A junction, a symbolic link, or a reparse point whose kind cannot be read
// on the entry itself: it leads elsewhere, so it is never entered or written
// through. Placeholders of cloud and deduplicated files are not name
// surrogates and count as ordinary files and folders. An entry seen as no
// reparse point needs only the final-path test: should it have become a link
// since, a handle opened on the link itself writes nothing beyond it.
bool IsLinkHandle(HANDLE handle, const std::string& path, const Entry& entry) {
    if (!HandleIsOnEntry(handle, path, entry)) return true;
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    // Seen as a reparse point but opened as something else: the open went
    // through it.
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    return tag.ReparseTag == 0 || IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool IsLinkEntry(const std::string& path, const Entry& entry) {
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    UniqueFile handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kOpenEntry,
                                  nullptr));
    return !handle || IsLinkHandle(handle.get(), path, entry);
}

// Removes a link itself, through a handle proven to be on the link; where
// the system cannot open the link itself, the link stays and nothing it
// points to is touched.
bool RemoveLink(const std::string& path, const Entry& entry) {
    std::string bare = WithoutBackslash(path);
    UniqueFile link(CreateFileA(bare.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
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
bool DeleteName(const std::string& path) {
    if (DeleteFileA(path.c_str())) return true;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    SetFileAttributesA(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return DeleteFileA(path.c_str()) != 0;
}

enum class Plan { Wipe, RemoveLink, DeleteNameOnly };

// What to do with the file a handle is on; `size` receives its length.
Plan PlanFor(HANDLE file, const std::string& path, const Entry& entry, uint64_t& size) {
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
std::optional<bool> Settle(UniqueFile& handle, const std::string& path, const Entry& entry, uint64_t& size) {
    Plan plan = PlanFor(handle.get(), path, entry, size);
    if (plan == Plan::Wipe) return std::nullopt;
    handle.reset();
    return plan == Plan::RemoveLink ? RemoveLink(path, entry) : DeleteName(path);
}

// Attributes to none, as SetFileAttributesA with 0 would, but on the file
// the handle is on.
void ClearAttributes(HANDLE file) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// Opens a file for the overwrite, with the right to delete it as well
// unless another handle on it refuses deletion; `deletable` tells which.
HANDLE OpenForWriting(const std::string& path, bool& deletable) {
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(path.c_str(), access | DELETE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    deletable = file != INVALID_HANDLE_VALUE;
    if (deletable) return file;
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
bool WipeEntry(const std::string& path, const Entry& entry) {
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
        UniqueFile probe(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (probe) {
            if (auto settled = Settle(probe, path, entry, size)) return *settled;
            ClearAttributes(probe.get());
        } else if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return false;
        } else {
            SetFileAttributesA(path.c_str(), 0);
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
    // handle goes when it is closed, as DeleteFileA would make it go; one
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
    return DeleteFileA(path.c_str()) != 0;
}

}  // namespace

bool WipeFile(const std::string& path) { return WipeEntry(path, Inspect(path)); }

bool EraseFolder(const std::string& path, EraseObserver& observer) {
    struct Folder {
        std::string path;  // ends with "\"
        Entry entry;
        bool link;
    };
    std::string top = path;
    if (top.empty() || top.back() != '\\') top += '\\';
    std::deque<std::string> pending;
    std::vector<Folder> folders;
    struct File {
        std::string path;
        Entry listed;
    };
    std::vector<File> files;

    observer.ShowStatus("Preparing...Please wait.", "");
    observer.ResetFileProgress();

    Entry topEntry = Inspect(top);
    bool topIsLink = topEntry.exists && IsLinkEntry(WithoutBackslash(top), topEntry);
    folders.push_back({top, topEntry, topIsLink});
    if (!topIsLink) pending.push_back(top);

    while (!pending.empty()) {
        if (observer.CancelRequested()) return false;
        std::string current = std::move(pending.front());
        pending.pop_front();
        WIN32_FIND_DATAA data;
        UniqueFind find(FindFirstFileA((current + "*.*").c_str(), &data));
        if (!find) continue;
        auto folderFinal = std::make_shared<const std::wstring>(FinalPathOfFolder(current));
        do {
            observer.ProcessMessages();
            const char* name = data.cFileName;
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                Entry listed{true, data.dwFileAttributes, name, true, folderFinal};
                bool link = IsLinkEntry(current + name, listed);
                std::string folder = current + name + "\\";
                if (!link) pending.push_back(folder);
                folders.push_back({std::move(folder), std::move(listed), link});
            } else {
                // A file link is wiped as a link: WipeFile removes it alone.
                files.push_back({current + name, Entry{true, data.dwFileAttributes, name, true, folderFinal}});
            }
        } while (FindNextFileA(find.get(), &data));
    }
    pending = {};

    int total = static_cast<int>(files.size());
    observer.SetFileTotal(total);
    bool retry = false;
    for (size_t k = 0; k < files.size();) {
        if (observer.CancelRequested()) return false;
        const std::string& file = files[k].path;
        std::string folderPart = FolderPart(file);
        observer.ShowStatus(FileNamePart(file), "From: " + folderPart);
        observer.ShowFileStep(static_cast<int>(k) + 1, total);
        observer.ProcessMessages();
        // The listing's look at the file serves its first try; a try again
        // looks afresh.
        if (retry ? WipeFile(file) : WipeEntry(file, files[k].listed)) {
            ++k;
            retry = false;
            continue;
        }
        folderPart.pop_back();
        int answer = observer.AskCannotDelete(FileNamePart(file), FileNamePart(folderPart));
        if (answer == kTryAgain) {
            retry = true;
            continue;
        }
        if (answer != kSkip) return false;
        ++k;
        retry = false;
    }

    observer.ShowStatus("Remove all empty sub-folders...Please wait.", "");
    observer.ProcessMessages();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (it->link) {
            RemoveLink(it->path, it->entry);
        } else {
            SetFileAttributesA(it->path.c_str(), 0);
            RemoveDirectoryA(it->path.c_str());
        }
    }
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void FormatWithName(char* buffer, size_t size, const char* format, const std::string& name, const char* tail) {
    // Each "%s" gives up its two characters to what it receives.
    size_t fixed = std::strlen(format) + (tail ? std::strlen(tail) : 0) - (tail ? 4 : 2);
    size_t room = size > fixed + 1 ? size - fixed - 1 : 0;
    size_t cut = 0;
    while (cut < name.size()) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(name[cut])) && cut + 1 < name.size() ? 2 : 1;
        if (cut + step > room) break;
        cut += step;
    }
    std::string fitted = name.substr(0, cut);
    wsprintfA(buffer, format, fitted.c_str(), tail ? tail : "");
}

}  // namespace vx
