// What a handle is on, for the erase engine: an entry as its folder listed
// it or its path names it, opened and checked to be that very entry before
// anything is changed through the handle (some systems follow a link even
// when asked to open the link itself). Paths here are in their "\\?\" form.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/operations/erase_engine.h"
#include "common/win_handles.h"

namespace vx::engine {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Opens a link itself, and a folder as well as a file.
const DWORD kOpenEntry = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// A path without its trailing backslashes, a root's own kept ("\\?\C:\").
std::wstring WithoutBackslash(std::wstring path);
// The path up to and including its last "\" or ":".
std::wstring FolderOf(const std::wstring& path);
// Letter case aside, as the file system compares names.
bool SameText(const std::wstring& a, const std::wstring& b);
// Whether a path names a drive's or a share's root folder.
bool IsRootPath(const std::wstring& path);

struct Entry {
    bool exists = false;
    DWORD attributes = 0;
    std::wstring name;    // as its folder listed it, or as the path spells it
    bool listed = false;  // `name` is the listed (long) name
    // The final path of the folder that holds the entry, where it was looked
    // up once for all its entries; empty to look it up when needed.
    std::shared_ptr<const std::wstring> folder;
};

// What a path names, by its attributes.
Entry Inspect(const std::wstring& path);

// The final path of what a handle is on, without a trailing backslash;
// empty when it cannot be had.
std::wstring FinalPath(HANDLE handle);
std::wstring FinalPathOfFolder(const std::wstring& folder);
// Whether `inner` is `outer` or lies inside it, letter case aside.
bool IsWithin(const std::wstring& inner, const std::wstring& outer);

// What a check found a handle on: its final path, and the name the entry
// has in its folder (the listed one where the final path trims it).
struct Checked {
    std::wstring final;
    std::wstring name;
    std::wstring Folder() const { return final.substr(0, final.find_last_of(L'\\')); }
};

// What a checked handle is on, read from the handle itself.
struct OnHandle {
    DWORD attributes = 0;
    bool link = false;  // a link to be removed by itself, never entered
    uint64_t size = 0;
    DWORD names = 1;  // hard-linked names of the file
};

// Whether a handle opened by `path` is on the entry, and what it is.
bool IsOnEntry(HANDLE handle, const std::wstring& path, const Entry& entry, Checked& checked, OnHandle& on);
// Opens the entry a path names, checks that the handle is on it and reads
// what it is; an empty handle when it is not the entry.
UniqueFile OpenChecked(const std::wstring& path, const Entry& entry, DWORD access, DWORD share, DWORD flags,
                       Checked& checked, OnHandle& on);
// What a handle is on, as an item's identity; whether it is a root is read
// (from its final path) only when `askRoot`, for a path that names one.
ItemIdentity IdentityOf(HANDLE handle, bool askRoot);

// Whether a listed entry is a link (or cannot be told from one): never entered.
bool IsLinkEntry(const std::wstring& path, const Entry& entry);
// Another handle on the very file a checked handle is on; empty otherwise.
UniqueFile Reopen(HANDLE file, DWORD access, DWORD share);
// The folder that holds a checked entry, checked to be the one its final
// path names; empty when a folder above has been swapped since.
UniqueFile OpenHoldingFolder(const std::wstring& entryPath, const Checked& checked);

}  // namespace vx::engine
