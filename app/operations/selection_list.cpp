#include "selection_list.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {

const char* KindWord(ItemKind kind) { return kind == ItemKind::Folder ? "Folder" : "File"; }

std::string DuplicateKey(const std::string& path) {
    std::wstring wide = Wide(path);
    if (wide.empty() || wide.size() > INT_MAX) return path;
    std::wstring upper(wide.size(), L'\0');
    int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                               &upper[0], static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0) return Utf8(wide);
    upper.resize(static_cast<size_t>(length));
    return Utf8(upper);
}

bool IsRedirectedFor32BitPrograms(const std::string& path, const std::string& windowsFolder) {
    auto key = [](std::string text) {
        text = DuplicateKey(text);
        while (!text.empty() && text.back() == '\\') text.pop_back();
        return text;
    };
    auto inside = [](const std::string& inner, const std::string& outer) {
        return inner.compare(0, outer.size(), outer) == 0 &&
               (inner.size() == outer.size() || inner[outer.size()] == '\\');
    };
    std::string target = key(path);
    std::string windows = key(windowsFolder);
    if (windows.empty()) return false;
    std::string system = windows + "\\SYSTEM32";
    const std::string redirected[] = {system, windows + "\\LASTGOOD\\SYSTEM32", windows + "\\REGEDIT.EXE"};
    for (const std::string& folder : redirected) {
        // An item that holds a redirected folder would be listed through it.
        if (inside(folder, target)) return true;
        if (!inside(target, folder)) continue;
        if (folder != system) return true;
        // The folders the redirector leaves alone are shared by both builds.
        for (const char* shared : {"CATROOT", "CATROOT2", "DRIVERSTORE", "DRIVERS\\ETC", "LOGFILES", "SPOOL"})
            if (inside(target, system + "\\" + shared)) return false;
        return true;
    }
    return false;
}

namespace {

// An entry of exactly that name without the directory flag. Its attributes
// answer at once (a search costs a hundred times more under Wine, which a
// drop of thousands of files pays per path); where they cannot be read, as
// for a file the system holds open without sharing (a paging file), the
// folder's own listing still shows the entry.
bool FileExists(const std::string& path) {
    std::wstring system;
    if (!TrySystemPath(path, system)) return false;
    DWORD attributes = GetFileAttributesW(system.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(system.c_str(), &data));
    return find && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The Windows folder, e.g. "C:\\Windows"; empty when it cannot be had.
const std::string& WindowsFolder() {
    static const std::string folder = [] {
        std::wstring windows(GetSystemWindowsDirectoryW(nullptr, 0), L'\0');
        UINT length = windows.empty() ? 0 : GetSystemWindowsDirectoryW(&windows[0], static_cast<UINT>(windows.size()));
        if (length == 0 || length >= windows.size()) return std::string();
        windows.resize(length);
        std::string utf8;
        return TryUtf8(windows, utf8) ? utf8 : std::string();
    }();
    return folder;
}

// A 32-bit build on 64-bit Windows sees other files under the redirected
// folders; the 64-bit build sees none.
bool RedirectedHere(const std::string& path) {
    static const bool underWow64 = [] {
        BOOL wow64 = FALSE;
        return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }();
    if (!underWow64) return false;
    const std::string& windows = WindowsFolder();
    if (windows.empty()) return true;  // cannot tell: refuse
    // A short name must not slip past: compare the long form.
    std::wstring system, longPath;
    if (TrySystemPath(path, system)) {
        DWORD needed = GetLongPathNameW(system.c_str(), nullptr, 0);
        longPath.resize(needed);
        DWORD got = needed ? GetLongPathNameW(system.c_str(), &longPath[0], needed) : 0;
        longPath.resize(got < needed ? got : 0);
    }
    std::string checked = longPath.size() > 4 ? Utf8(longPath.substr(4)) : path;
    return IsRedirectedFor32BitPrograms(path, windows) || IsRedirectedFor32BitPrograms(checked, windows);
}

// What makes a folder itself, whatever name reached it.
struct FolderIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool known = false;
    bool operator==(const FolderIdentity& other) const {
        return known && other.known && volume == other.volume && indexHigh == other.indexHigh &&
               indexLow == other.indexLow;
    }
};

FolderIdentity FolderIdentityOf(const std::string& path) {
    FolderIdentity identity;
    std::wstring system;
    if (!TrySystemPath(path, system)) return identity;
    UniqueFile folder(CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder || !GetFileInformationByHandle(folder.get(), &info)) return identity;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
    return identity;
}

std::string FolderKey(const std::string& path) {
    std::string key = DuplicateKey(path);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

}  // namespace

namespace {

struct KnownFolder {
    SystemFolder folder;
    std::string key;
    FolderIdentity identity;
};

// The Windows folder, the root of its drive and every folder between.
std::vector<KnownFolder> KnownFolders(const std::string& windows) {
    std::vector<KnownFolder> folders;
    if (windows.size() < 3) return folders;
    std::string drive = windows.substr(0, 3);
    if (IsRootPath(drive)) folders.push_back({SystemFolder::WindowsDrive, FolderKey(drive), FolderIdentityOf(drive)});
    folders.push_back({SystemFolder::WindowsFolder, FolderKey(windows), FolderIdentityOf(windows)});
    std::string folder = windows;
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    for (size_t end = folder.rfind('\\'); end != std::string::npos && end > 2; end = folder.rfind('\\', end - 1)) {
        std::string above = folder.substr(0, end);
        folders.push_back({SystemFolder::HoldsWindowsFolder, FolderKey(above), FolderIdentityOf(above)});
    }
    return folders;
}

SystemFolder Match(const std::vector<KnownFolder>& known, const std::string& path) {
    if (!IsAbsoluteItemPath(path)) return SystemFolder::None;
    std::string key = FolderKey(path);
    for (const KnownFolder& folder : known)
        if (key == folder.key) return folder.folder;
    FolderIdentity identity = FolderIdentityOf(path);
    for (const KnownFolder& folder : known)
        if (identity == folder.identity) return folder.folder;
    return SystemFolder::None;
}

}  // namespace

SystemFolder SystemFolderOf(const std::string& path) {
    static const std::vector<KnownFolder> known = KnownFolders(WindowsFolder());
    return Match(known, path);
}

SystemFolder SystemFolderOf(const std::string& path, const std::string& windowsFolder) {
    return Match(KnownFolders(windowsFolder), path);
}

namespace {

// Notes a refused system folder once.
void NoteRefusal(std::vector<SelectionList::Refusal>& refusals, const std::string& path, SystemFolder folder) {
    for (const SelectionList::Refusal& refusal : refusals)
        if (DuplicateKey(refusal.path) == DuplicateKey(path)) return;
    refusals.push_back({path, folder});
}

}  // namespace

bool FolderExists(const std::string& path) {
    std::wstring system;
    if (!TrySystemPath(path, system)) return false;
    DWORD attributes = GetFileAttributesW(system.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SelectionList::IsDuplicate(const std::string& path, int count) const {
    return IsDuplicateKey(DuplicateKey(path), count);
}

bool SelectionList::IsDuplicateKey(const std::string& key, int count) const {
    if (count <= 0 || rows_.empty()) return false;
    auto found = byKey_.find(key);
    if (found == byKey_.end()) return false;
    // Rows are only ever appended, so sequence numbers rise along the list:
    // a row is among the first `count` exactly when its number is at most
    // that of row count-1.
    size_t last = std::min(static_cast<size_t>(count), rows_.size()) - 1;
    return found->second.front() <= rows_[last].sequence;
}

void SelectionList::Append(const std::string& path, std::string key, ItemKind kind) {
    // The entry the row stands for, whatever its path leads to later.
    Entry entry{Row{path, kind, IdentityOf(path)}, std::move(key), nextSequence_++};
    byKey_[entry.key].push_back(entry.sequence);
    rows_.push_back(std::move(entry));
    if (onAppended) onAppended();
}

bool SelectionList::MayAdd(const std::string& path) {
    if (!IsAbsoluteItemPath(path)) return false;
    if (!RedirectedHere(path)) return true;
    ++redirectedCount_;
    return false;
}

bool SelectionList::AddFile(const std::string& path, int count) {
    if (!MayAdd(path) || !FileExists(path)) return false;
    // The key is made once: the search and the new row both need it.
    std::string key = DuplicateKey(path);
    if (IsDuplicateKey(key, count)) return false;
    Append(path, std::move(key), ItemKind::File);
    ++fileCount_;
    return true;
}

bool SelectionList::AddFolder(const std::string& path, int count) {
    // Before the 32-bit rule, which refuses these too but names no reason
    // of their own.
    SystemFolder system = SystemFolderOf(path);
    if (system != SystemFolder::None) {
        NoteRefusal(systemRefusals_, path, system);
        return false;
    }
    if (!MayAdd(path) || !FolderExists(path)) return false;
    std::string folder = path;
    if (folder.back() != '\\') folder += '\\';
    std::string key = DuplicateKey(folder);
    if (IsDuplicateKey(key, count)) return false;
    Append(folder, std::move(key), ItemKind::Folder);
    ++folderCount_;
    return true;
}

void SelectionList::RemoveAt(size_t index) {
    auto row = rows_.begin() + static_cast<std::ptrdiff_t>(index);
    if (!row->row.IsFolder())
        --fileCount_;
    else
        --folderCount_;
    auto key = byKey_.find(row->key);
    std::vector<uint64_t>& sequences = key->second;
    sequences.erase(std::lower_bound(sequences.begin(), sequences.end(), row->sequence));
    if (sequences.empty()) byKey_.erase(key);
    rows_.erase(row);
    if (onRemoved) onRemoved(index);
}

}  // namespace vx
