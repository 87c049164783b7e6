/*
 * Turns command-line paths into absolute ones: ResolvePath resolves a path against the drive, root
 * or current folder, collapses "." and "..", and splits off a wildcard last part as a pattern.
 * MatchEntries lists that folder and keeps the names MatchesPattern accepts, comparing case-folded
 * characters with "*" and "?". StayReason says why a path stayed by reading its attributes and
 * opening it as an erase would. AddSize sums the files and bytes under a path for the question
 * that EraseItems asks.
 */
#include "item_paths.h"

#include <windows.h>

#include "app/operations/selection_list.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx::cli {
namespace {

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The full path the system makes of a drive-relative or root-relative
// start ("Q:", "\"): the current folder of that drive, or its root.
std::string FullPathOf(const wchar_t* start) {
    // Called with size 0, it returns the size needed with the terminator; the second call returns
    // the length without it. So got < needed means success, and anything else leaves an empty
    // string.
    DWORD needed = GetFullPathNameW(start, 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    DWORD got = needed ? GetFullPathNameW(start, needed, &full[0], nullptr) : 0;
    full.resize(got < needed ? got : 0);
    std::string utf8;
    // Text that is not whole UTF-16 also gives an empty string.
    return TryUtf8(full, utf8) ? utf8 : std::string();
}

std::string CurrentFolder() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(needed, L'\0');
    // This uses the same two-call sizing as FullPathOf, and an empty string on any failure.
    DWORD got = needed ? GetCurrentDirectoryW(needed, &folder[0]) : 0;
    folder.resize(got < needed ? got : 0);
    std::string utf8;
    return TryUtf8(folder, utf8) ? utf8 : std::string();
}

// Length of the root part of an absolute path: "Q:\" or "\\server\share\".
size_t RootLength(const std::string& path) {
    // "Q:\" and anything under it give 3.
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return 3;
    if (path.compare(0, 2, "\\\\") != 0) return 0;
    size_t server = path.find('\\', 2);
    if (server == std::string::npos || server == 2) return 0;
    size_t share = path.find('\\', server + 1);
    if (share == server + 1) return 0;
    // "\\srv\share\a" gives 12, through the "\" after share; "\\srv\share" gives its whole length,
    // and an empty server or share gives 0.
    return share == std::string::npos ? path.size() : share + 1;
}

// "." names and empty ones go, ".." takes the name before it away, never
// the root; a last "\" stays.
std::string Collapsed(const std::string& path, size_t root) {
    std::string result = path.substr(0, root);
    // A share root written without its last "\" gets one.
    if (!result.empty() && result.back() != '\\') result += '\\';
    std::vector<std::string> names;
    for (size_t start = root; start < path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        // A ".." at the top does nothing, so the root is never left: "Q:\a\.\b\..\c\" collapses to
        // "Q:\a\c\".
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) result += (i ? "\\" : "") + names[i];
    bool trailing = path.size() > root && path.back() == '\\';
    // The last "\" is kept only when a name remains, so the root's own "\" is not doubled.
    if (trailing && !names.empty()) result += '\\';
    return result;
}

// A name split into characters (a surrogate pair is one), upper-cased as
// the file system compares names.
std::vector<std::wstring> Characters(const std::string& text) {
    std::wstring wide = Wide(DuplicateKey(text));
    std::vector<std::wstring> characters;
    for (size_t i = 0; i < wide.size(); ++i) {
        // A high surrogate at the end, without its partner, stays a character of its own.
        bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size();
        characters.push_back(wide.substr(i, pair ? 2 : 1));
        if (pair) ++i;
    }
    return characters;
}

// Only the last "*" is backtracked: on a mismatch it takes one more character and matching resumes
// after it. "a*c" on "abc" lets "*" skip "b", and then "c" matches.
bool Glob(const std::vector<std::wstring>& name, const std::vector<std::wstring>& pattern) {
    size_t n = 0, p = 0, starAt = std::wstring::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L"?" || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L"*") {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::wstring::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L"*") ++p;
    return p == pattern.size();
}

std::string BareOf(const std::string& path) {
    std::string bare = path;
    // "Q:\a\" becomes "Q:\a", and a root keeps its "\".
    if (bare.size() > 1 && bare.back() == '\\' && !IsRootPath(bare)) bare.pop_back();
    return bare;
}

std::string ErrorReason(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "in use";
    // Other errors give an empty reason, so each caller falls back to its own words.
    default: return std::string();
    }
}

}  // namespace

bool ResolvePath(const std::string& argument, NamedPath& named, std::string& error) {
    named = NamedPath();
    std::string path = argument;
    // "/" counts as "\" everywhere in the path.
    for (char& c : path)
        if (c == '/') c = '\\';
    // Device paths are refused before anything else.
    if (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\\\.\\") == 0) {
        error = "'" + argument + "' is a device path: name a file or folder as C:\\... or \\\\server\\share\\...";
        return false;
    }
    // Whether the root was named directly is read from the path as typed, before any base is added
    // or ".." is collapsed.
    named.namedAsRoot = IsRootPath(path);
    std::string base;
    if (RootLength(path) > 0) {
        // Absolute already.
    } else if (path.size() >= 2 && path[1] == ':') {
        // "Q:" goes to the current folder of drive Q:; "Q:x" then becomes that folder plus "\x".
        base = FullPathOf(Wide(path.substr(0, 2)).c_str());
        path = path.substr(2);
        // "Q:" alone is the current folder there, as written without its "\".
        while (path.empty() && base.size() > 3 && base.back() == '\\') base.pop_back();
    } else if (!path.empty() && path[0] == '\\') {
        // A path that starts with "\" starts at the root of the current drive.
        base = FullPathOf(L"\\");
    } else {
        base = CurrentFolder();
    }
    // An unreadable base leaves the path relative, and the root check below refuses it.
    if (!base.empty()) {
        if (base.back() != '\\' && !path.empty()) base += '\\';
        path = base + path;
    }
    size_t root = RootLength(path);
    if (root == 0) {
        error = "'" + argument + "' names no file or folder.";
        return false;
    }
    path = Collapsed(path, root);
    // The search skips a last "\": in "Q:\a\b*\" it finds the "\" before "b*", so the folder is
    // "Q:\a\" and the pattern is "b*".
    size_t last = path.find_last_of('\\', path.size() - (path.back() == '\\' ? 2 : 1));
    std::string folder = path.substr(0, last + 1);
    // A wildcard is allowed in the last name only.
    if (HasWildcard(folder)) {
        error = "'" + argument + "': * and ? may stand in the last part of a path only.";
        return false;
    }
    if (HasWildcard(path.substr(last + 1))) {
        named.pattern = path.substr(last + 1);
        if (named.pattern.back() == '\\') named.pattern.pop_back();
        path = folder;
    }
    named.path = path;
    return true;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
    std::vector<std::wstring> characters = Characters(name);
    // "readme.*" also matches "readme", and "*.*" matches a name without a dot.
    if (Glob(characters, Characters(pattern))) return true;
    // "name.*" also matches "name", and "*.*" every name.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return Glob(characters, Characters(pattern.substr(0, pattern.size() - 2)));
    return false;
}

bool MatchEntries(const std::string& folder, const std::string& pattern, std::vector<Match>& matches,
                  std::vector<std::string>& unnamed) {
    std::wstring system;
    if (!TrySystemPath(folder, system)) return false;
    if (system.back() != L'\\') system += L'\\';
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileExW((system + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    // An empty folder's ERROR_FILE_NOT_FOUND counts as success with nothing found; any other
    // failure to list is false.
    if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::string base = folder.back() == '\\' ? folder : folder + "\\";
    do {
        const wchar_t* name = data.cFileName;
        if (!wcscmp(name, L".") || !wcscmp(name, L"..")) continue;
        std::string utf8;
        if (!TryUtf8(name, wcslen(name), utf8)) {
            // A name that is not whole UTF-16 is still matched through its Utf8 form, and it is
            // only told, never added to the matches.
            if (MatchesPattern(Utf8(name), pattern)) unnamed.push_back(base + Utf8(name));
            continue;
        }
        if (!MatchesPattern(utf8, pattern)) continue;
        matches.push_back({base + utf8, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find.get(), &data));
    // The listing succeeded only if it ended with ERROR_NO_MORE_FILES.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

std::string StayReason(const std::string& path, bool folder) {
    std::wstring system;
    // A path with no system form is told as not found.
    if (!TrySystemPath(BareOf(path), system)) return "not found";
    DWORD attributes = GetFileAttributesW(system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        std::string reason = ErrorReason(GetLastError());
        return reason.empty() ? "could not be read" : reason;
    }
    // A file where a folder was named, or a folder where a file was named, is told before anything
    // is opened.
    if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
        return folder ? "no longer the item named: a file is there now" : "no longer the item named: a folder is there now";
    // Deleting it needs a handle that every other handle on it shares;
    // writing it, one more.
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    // The delete rights are probed first; write access is probed next for a file that is not
    // read-only.
    DWORD rights[] = {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, GENERIC_WRITE};
    bool writable = !folder && !(attributes & FILE_ATTRIBUTE_READONLY);
    for (DWORD access : rights) {
        if (access == GENERIC_WRITE && !writable) break;
        UniqueFile probe(CreateFileW(system.c_str(), access, shareAll, nullptr, OPEN_EXISTING, flags, nullptr));
        // A probe that opens is closed again by its handle.
        if (probe) continue;
        std::string reason = ErrorReason(GetLastError());
        // The first failure with a known reason is the answer; a failure with no known reason lets
        // the next probe run.
        if (!reason.empty()) return reason;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "a link that cannot be removed here without reaching what it leads to";
    // When every probe opens, or fails without a known reason, only these general words remain.
    return "could not be erased";
}

void AddSize(const std::string& path, bool folder, Size& size) {
    std::wstring system;
    // A path with no system form adds nothing.
    if (!TrySystemPath(BareOf(path), system)) return;
    if (!folder) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data)) return;
        ++size.files;
        size.bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return;
    }
    // Folders wait on a stack and are taken last in, first out; nothing is recursive.
    std::vector<std::wstring> pending{system};
    while (!pending.empty()) {
        std::wstring at = pending.back();
        pending.pop_back();
        if (at.back() != L'\\') at += L'\\';
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileExW((at + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
        // A folder that cannot be listed is skipped without a word, so the totals can fall short.
        if (!find) continue;
        do {
            if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L"..")) continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A folder that is a reparse point is not entered, so nothing behind it is
                // counted.
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(at + data.cFileName);
                continue;
            }
            ++size.files;
            size.bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        } while (FindNextFileW(find.get(), &data));
    }
}

}  // namespace vx::cli
