#include "checked_handle.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "common/path_parts.h"

namespace vx::engine {

// Everything below works on paths in their "\\?\" form, as the file system
// takes them: no name is trimmed or taken for a device, and no length is too
// long.
std::wstring WithoutBackslash(std::wstring path) {
    while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') path.pop_back();
    return path;
}

namespace {

size_t NameStart(const std::wstring& path) {
    size_t last = path.find_last_of(L"\\:");
    return last == std::wstring::npos ? 0 : last + 1;
}

std::wstring NameOf(const std::wstring& path) { return path.substr(NameStart(path)); }

}  // namespace

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, NameStart(path)); }

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Whether a "\\?\" path names a drive's or a share's root folder, which no
// erase can remove.
bool IsRootPath(const std::wstring& path) {
    std::wstring bare = WithoutBackslash(path);
    if (bare.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        size_t server = bare.find(L'\\', 8);
        return server != std::wstring::npos && bare.find(L'\\', server + 1) == std::wstring::npos;
    }
    return bare.size() == 7 && bare[5] == L':' && bare[6] == L'\\';
}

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

namespace {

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
// empty in any other form ("\Device\..."), which names no path to compare.
std::wstring KernelObjectPath(HANDLE handle) {
    std::vector<ULONGLONG> buffer(512);  // 8-byte aligned, as the answer wants
    for (;;) {
        ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        ULONG needed = 0;
        NTSTATUS status = NtQueryObject(handle, ObjectNameInformation, buffer.data(), size, &needed);
        if (status >= 0) break;
        if (needed <= size || needed > 1u << 20) return std::wstring();
        buffer.resize(needed / sizeof(ULONGLONG) + 1);
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    if (!name->Buffer) return std::wstring();
    std::wstring path(name->Buffer, name->Length / sizeof(wchar_t));
    if (path.compare(0, 4, L"\\??\\") != 0) return std::wstring();
    path[1] = L'\\';
    path[2] = L'?';
    return path;
}

}  // namespace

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

// Whether `inner` is `outer` or lies inside it, letter case aside: a name
// that merely starts like `outer` ("top2" beside "top") is not inside.
bool IsWithin(const std::wstring& inner, const std::wstring& outer) {
    if (outer.empty() || inner.size() < outer.size()) return false;
    if (CompareStringOrdinal(inner.data(), static_cast<int>(outer.size()), outer.data(),
                             static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == L'\\';
}

namespace {

// Whether the handle is on the entry at `path`: some systems follow a link
// even when asked to open the link itself, and only the final path tells:
// it must end in the entry's name, inside the folder that holds the entry.
// Whatever cannot be checked counts as another entry.
bool HandleIsOnEntry(HANDLE handle, const std::wstring& path, const Entry& entry, Checked& checked) {
    std::wstring final = FinalPath(handle);
    size_t nameStart = final.find_last_of(L'\\');
    if (final.empty() || nameStart == std::wstring::npos) return false;
    const wchar_t* finalName = final.c_str() + nameStart + 1;
    int finalLength = static_cast<int>(final.size() - nameStart - 1);
    std::wstring name = entry.name;
    NameMatch match = MatchName(finalName, finalLength, name);
    if (match == NameMatch::None) {
        if (entry.listed) return false;
        // The path may spell the name short: the folder's listing has it long.
        name = ListedName(WithoutBackslash(path));
        match = MatchName(finalName, finalLength, name);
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
    if (match == NameMatch::Trimmed && HoldsEntryNamed(FolderOf(WithoutBackslash(path)), finalName, finalLength))
        return false;
    checked.final = std::move(final);
    checked.name = match == NameMatch::Exact ? std::wstring(finalName, static_cast<size_t>(finalLength)) : name;
    return true;
}

// Opening with FILE_FLAG_OPEN_REPARSE_POINT and the reparse tag matter on
// Windows only: Wine 8 opens a Linux link through to its target whatever
// the flags say, and there only the final-path test above tells a link from
// its target.
//
// A junction, a symbolic link, or a reparse point whose kind cannot be read
// on the entry itself: it leads elsewhere, so it is never entered or written
// through. Placeholders of cloud and deduplicated files are not name
// surrogates and count as ordinary files and folders. False when the handle
// is not on the entry after all: seen as a reparse point, opened as
// something else, the open went through it.
bool ReadHandle(HANDLE handle, const Entry& entry, OnHandle& on) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
        tag.FileAttributes = entry.attributes;
    }
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    on.attributes = tag.FileAttributes;
    on.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              (tag.ReparseTag == 0 || IsReparseTagNameSurrogate(tag.ReparseTag));
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        LARGE_INTEGER length = {};
        if (!GetFileSizeEx(handle, &length)) length.QuadPart = 0;
        standard.EndOfFile = length;
        standard.NumberOfLinks = 1;
    }
    on.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    on.names = standard.NumberOfLinks;
    return true;
}

}  // namespace

bool IsOnEntry(HANDLE handle, const std::wstring& path, const Entry& entry, Checked& checked, OnHandle& on) {
    return HandleIsOnEntry(handle, path, entry, checked) && ReadHandle(handle, entry, on);
}

// Opens the entry a path names, checks that the handle is on it and reads
// what it is; an empty handle when it is not the entry.
UniqueFile OpenChecked(const std::wstring& path, const Entry& entry, DWORD access, DWORD share, DWORD flags,
                       Checked& checked, OnHandle& on) {
    UniqueFile handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
    if (handle && !IsOnEntry(handle.get(), path, entry, checked, on)) handle.reset();
    return handle;
}

ItemIdentity IdentityOf(HANDLE handle, bool askRoot) {
    ItemIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return identity;
    identity.known = true;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.root = askRoot && IsRootPath(FinalPath(handle) + L'\\');
    return identity;
}

bool IsLinkEntry(const std::wstring& path, const Entry& entry) {
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    Checked checked;
    OnHandle on;
    UniqueFile handle = OpenChecked(path, entry, FILE_READ_ATTRIBUTES, kShareAll, kOpenEntry, checked, on);
    return !handle || on.link;
}

namespace {

// Another handle on the very file a checked handle is on: no path is
// looked up again, so nothing swapped in since can be reached.
bool SameFile(HANDLE one, HANDLE other) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

// Another handle on the very file a checked handle is on. Some systems
// reopen by the name the file had when it was opened, which may lead
// elsewhere by now: only the same file will do.
UniqueFile Reopen(HANDLE file, DWORD access, DWORD share) {
    UniqueFile again(ReOpenFile(file, access, share, FILE_FLAG_OPEN_REPARSE_POINT));
    if (again && !SameFile(file, again.get())) again.reset();
    return again;
}

// The folder that holds a checked entry, opened by its path and checked to
// be the folder the entry's final path names, so that a rename can name it
// by handle. Empty when it is not: a folder above has been swapped since.
// It is opened through a link: where the entry's folder is reached through
// a junction or a folder link, the entry's final path names the folder the
// link leads to, and that is the folder that holds it.
UniqueFile OpenHoldingFolder(const std::wstring& entryPath, const Checked& checked) {
    UniqueFile folder(CreateFileW(FolderOf(WithoutBackslash(entryPath)).c_str(),
                                  FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder && !SameText(FinalPath(folder.get()), checked.Folder())) folder.reset();
    return folder;
}

}  // namespace vx::engine

namespace vx {

ItemIdentity IdentityOf(const std::string& path) {
    std::wstring system;
    if (!TrySystemPath(path, system)) return ItemIdentity();
    UniqueFile handle(CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, engine::kShareAll, nullptr, OPEN_EXISTING,
                                  engine::kOpenEntry, nullptr));
    return handle ? engine::IdentityOf(handle.get(), IsRootPath(path)) : ItemIdentity();
}

}  // namespace vx
