#include "erase_engine.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "path_parts.h"
#include "win_handles.h"

namespace vx {
namespace {

const DWORD kChunk = 65535;


const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kOpenEntry = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// True unless the handle demonstrably reached another entry than `name`:
// some systems follow a link even when asked to open the link itself, and
// only the final path tells.
bool HandleIsOnEntry(HANDLE handle, const std::string& name) {
    char final[MAX_PATH * 2];
    DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof final) return true;
    return SameText(FileNamePart(std::string(final, length)), name);
}

// A junction, a symbolic link, or a reparse point whose kind cannot be read
// on the entry itself: it leads elsewhere, so it is never entered or written
// through. Placeholders of cloud and deduplicated files are not name
// surrogates and count as ordinary files and folders.
bool IsLinkHandle(HANDLE handle, DWORD listedAttributes, const std::string& name) {
    if (!HandleIsOnEntry(handle, name)) return true;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        return (listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Listed as a reparse point but opened as something else: the open
        // went through it.
        return (listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    return tag.ReparseTag == 0 || IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool IsLinkEntry(const std::string& path, DWORD listedAttributes, const std::string& name) {
    if (!(listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    UniqueFile entry(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kOpenEntry,
                                 nullptr));
    return !entry || IsLinkHandle(entry.get(), listedAttributes, name);
}

std::string WithoutBackslash(std::string path) {
    while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
    return path;
}

struct Entry {
    bool exists = false;
    DWORD attributes = 0;
    std::string name;  // the long name, as listed
};

// What a path names, as its folder lists it: a link is not followed.
Entry Inspect(const std::string& path) {
    std::string bare = WithoutBackslash(path);
    Entry entry;
    bool root = bare.empty() || bare.back() == ':' || bare.back() == '\\';
    if (!root && bare.find_first_of("*?") == std::string::npos) {
        WIN32_FIND_DATAA data;
        UniqueFind find(FindFirstFileA(bare.c_str(), &data));
        if (find) {
            entry.exists = true;
            entry.attributes = data.dwFileAttributes;
            entry.name = data.cFileName;
            return entry;
        }
    }
    DWORD attributes = GetFileAttributesA(bare.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return entry;
    entry.exists = true;
    entry.attributes = attributes;
    entry.name = FileNamePart(bare);
    return entry;
}

// Removes a link itself, through a handle proven to be on the link; where
// the system cannot open the link itself, the link stays and nothing it
// points to is touched.
bool RemoveLink(const std::string& path, const std::string& name) {
    std::string bare = WithoutBackslash(path);
    UniqueFile link(CreateFileA(bare.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                kOpenEntry, nullptr));
    if (!link || !HandleIsOnEntry(link.get(), name)) return false;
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

Plan PlanFor(HANDLE file, const Entry& entry) {
    BY_HANDLE_FILE_INFORMATION info;
    if (IsLinkHandle(file, entry.attributes, entry.name)) return Plan::RemoveLink;
    if (GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1) return Plan::DeleteNameOnly;
    return Plan::Wipe;
}

bool Carry(Plan plan, const std::string& path, const Entry& entry) {
    return plan == Plan::RemoveLink ? RemoveLink(path, entry.name) : DeleteName(path);
}

bool WriteZeros(HANDLE file, uint64_t size) {
    std::vector<char> zeros(kChunk, 0);
    for (uint64_t left = size; left > 0;) {
        DWORD chunk = left < kChunk ? static_cast<DWORD>(left) : kChunk;
        DWORD written = 0;
        if (!WriteFile(file, zeros.data(), chunk, &written, nullptr) || written != chunk) return false;
        if (!FlushFileBuffers(file)) return false;
        left -= chunk;
    }
    return FlushFileBuffers(file) != 0;
}

}  // namespace

bool WipeFile(const std::string& path) {
    Entry entry = Inspect(path);
    if (!entry.exists || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;

    // A first look before anything changes: a link or another name of the
    // same file must keep its target's attributes and contents.
    {
        UniqueFile probe(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (probe) {
            Plan plan = PlanFor(probe.get(), entry);
            probe.reset();
            if (plan != Plan::Wipe) return Carry(plan, path, entry);
        } else if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return false;
        }
    }

    SetFileAttributesA(path.c_str(), 0);
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    // The entry may have been replaced since the first look.
    Plan plan = PlanFor(file.get(), entry);
    if (plan != Plan::Wipe) {
        file.reset();
        return Carry(plan, path, entry);
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size)) return false;
    // Contents that were not overwritten must not be reported as erased.
    if (!WriteZeros(file.get(), static_cast<uint64_t>(size.QuadPart))) return false;
    LARGE_INTEGER start = {};
    SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    FlushFileBuffers(file.get());
    file.reset();
    return DeleteFileA(path.c_str()) != 0;
}

bool EraseFolder(const std::string& path, EraseObserver& observer) {
    struct Folder {
        std::string path;  // ends with "\"
        bool link;
    };
    std::string top = path;
    if (top.empty() || top.back() != '\\') top += '\\';
    std::deque<std::string> pending;
    std::vector<Folder> folders;
    std::vector<std::string> files;

    observer.ShowStatus("Preparing...Please wait.", "");
    observer.ResetFileProgress();

    Entry topEntry = Inspect(top);
    bool topIsLink = topEntry.exists && IsLinkEntry(WithoutBackslash(top), topEntry.attributes, topEntry.name);
    folders.push_back({top, topIsLink});
    if (!topIsLink) pending.push_back(top);

    while (!pending.empty()) {
        if (observer.CancelRequested()) return false;
        std::string current = std::move(pending.front());
        pending.pop_front();
        WIN32_FIND_DATAA data;
        UniqueFind find(FindFirstFileA((current + "*.*").c_str(), &data));
        if (!find) continue;
        do {
            observer.ProcessMessages();
            const char* name = data.cFileName;
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                bool link = IsLinkEntry(current + name, data.dwFileAttributes, name);
                std::string folder = current + name + "\\";
                if (!link) pending.push_back(folder);
                folders.push_back({std::move(folder), link});
            } else {
                // A file link is wiped as a link: WipeFile removes it alone.
                files.push_back(current + name);
            }
        } while (FindNextFileA(find.get(), &data));
    }
    pending = {};

    int total = static_cast<int>(files.size());
    observer.SetFileTotal(total);
    for (size_t k = 0; k < files.size();) {
        if (observer.CancelRequested()) return false;
        const std::string& file = files[k];
        std::string folderPart = FolderPart(file);
        observer.ShowStatus(FileNamePart(file), "From: " + folderPart);
        observer.ShowFileStep(static_cast<int>(k) + 1, total);
        observer.ProcessMessages();
        if (WipeFile(file)) {
            ++k;
            continue;
        }
        folderPart.pop_back();
        int answer = observer.AskCannotDelete(FileNamePart(file), FileNamePart(folderPart));
        if (answer == kTryAgain) continue;
        if (answer != kSkip) return false;
        ++k;
    }

    observer.ShowStatus("Remove all empty sub-folders...Please wait.", "");
    observer.ProcessMessages();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (it->link) {
            RemoveLink(it->path, FileNamePart(WithoutBackslash(it->path)));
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
