/*
 * Asks Windows about the volume under a folder and turns the answers into what a wipe needs. The
 * user's folder is first put in the "\\?\" form, and every other query starts from that form. Each
 * query falls back to an empty or default value when the system cannot answer. LookUpVolume runs
 * them in order, root before label, file system and cluster, and space last. NameOf and UserForm
 * turn the root back into the name the user reads.
 */
#include "free_space_volume.h"

#include <cstdio>
#include <vector>

#include "app/operations/free_space_wipe.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx::wipe {

std::string WithBackslash(std::string path) {
    // An empty path gets a backslash too, so the result is never empty.
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

std::wstring SystemFolder(const std::string& folder) {
    std::wstring system;
    // When TrySystemPath refuses the folder, the empty result makes every later query in
    // LookUpVolume answer empty as well.
    if (!TrySystemPath(WithBackslash(folder), system)) return std::wstring();
    return system;
}

std::wstring VolumeRoot(const std::wstring& folder) {
    // The buffer is sized from the folder, since the root is looked for among the folder's own
    // leading parts.
    std::vector<wchar_t> root(folder.size() + 2);
    if (folder.empty() || !GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return std::wstring();
    return root.data();
}

std::string UserForm(const std::wstring& system) {
    std::string path = Utf8(system);
    // The UNC prefix is tested first because it also begins with the shorter one:
    // "\\?\UNC\srv\share\" becomes "\\srv\share\", and "\\?\C:\data" becomes "C:\data".
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + path.substr(8);
    if (path.compare(0, 4, "\\\\?\\") == 0) return path.substr(4);
    return path;
}

VolumeFacts FactsOf(const std::wstring& root) {
    VolumeFacts facts;
    wchar_t label[MAX_PATH + 1] = {}, fileSystem[MAX_PATH + 1] = {};
    if (!root.empty() &&
        GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1)) {
        facts.label = Utf8(label);
        facts.fileSystem = Utf8(fileSystem);
    }
    return facts;
}

bool IsFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// The names are compared exactly, so "NTFS", a name in other case and the empty name of an unknown
// file system all give false.
bool KeepsDataOutsideRecords(const std::string& fileSystem) {
    return fileSystem == "FAT" || fileSystem == "FAT12" || fileSystem == "FAT16" || fileSystem == "FAT32" ||
           fileSystem == "exFAT";
}

DWORD ClusterSize(const std::wstring& folder) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(folder.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
        DWORD cluster = sectorsPerCluster * bytesPerSector;
        // A cluster is kept only if it is a power of two from 512 up to kLargestCluster. For
        // example, 8 sectors of 512 bytes give 4096 and pass, while 3 × 512 = 1536 fails the
        // power-of-two test and falls back to 4096.
        if (cluster >= 512 && cluster <= kLargestCluster && (cluster & (cluster - 1)) == 0) return cluster;
    }
    return 4096;
}

// Opens only for attribute reads, with every share mode, so a folder in use can still be
// identified. The text is always 25 characters: serial 0x1A2B with index 5 gives
// "00001a2b-0000000000000005".
std::string IdentityOf(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::string();
    char text[32];
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle.get(), &information)) return std::string();
    std::snprintf(text, sizeof text, "%08lx-%08lx%08lx", static_cast<unsigned long>(information.dwVolumeSerialNumber),
                  static_cast<unsigned long>(information.nFileIndexHigh),
                  static_cast<unsigned long>(information.nFileIndexLow));
    return text;
}

bool SpaceOf(const std::wstring& folder, SpaceFacts& space) {
    // "available" is what this user may write, which quotas can make less than volumeFree.
    ULARGE_INTEGER available = {}, total = {}, volumeFree = {};
    if (folder.empty() || !GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &volumeFree)) return false;
    space.free = available.QuadPart;
    space.total = total.QuadPart;
    space.volumeFree = volumeFree.QuadPart;
    return true;
}

}  // namespace vx::wipe

namespace vx {

using namespace wipe;

bool FreeSpaceOf(const std::string& folder, uint64_t& freeBytes) {
    SpaceFacts space;
    if (!SpaceOf(SystemFolder(folder), space)) return false;
    freeBytes = space.free;
    return true;
}

std::string DriveOf(const std::string& folder) {
    // For "C:\a" this gives "C:". For "\\srv\share\x" it gives "\\srv\share". For "\\srv" both
    // finds miss, so substr(0, npos) returns the whole text.
    if (folder.size() >= 2 && folder[1] == ':') return folder.substr(0, 2);
    if (folder.compare(0, 2, "\\\\") == 0) {
        size_t server = folder.find('\\', 2);
        size_t share = server == std::string::npos ? server : folder.find('\\', server + 1);
        return folder.substr(0, share);
    }
    return folder;
}

namespace {

// The volume as the user knows it, from its root and its label.
std::string NameOf(const std::string& folder, const std::wstring& root, const std::string& label) {
    if (root.empty()) return "drive " + DriveOf(folder);
    std::string where = WithBackslash(UserForm(root));
    std::string quoted = label.empty() ? std::string() : "\"" + label + "\"";
    // Only a drive letter's own root is three characters long: "C:\" with label Data gives "drive
    // C: ("Data")".
    if (where.size() == 3 && where[1] == ':')
        return "drive " + where.substr(0, 2) + (quoted.empty() ? "" : " (" + quoted + ")");
    if (where.compare(0, 2, "\\\\") == 0) return "the share " + where.substr(0, where.size() - 1);
    return "the volume " + (quoted.empty() ? "" : quoted + " ") + "mounted at " + where;
}

}  // namespace

std::string VolumeOf(const std::string& folder) {
    std::wstring root = VolumeRoot(SystemFolder(folder));
    return NameOf(folder, root, FactsOf(root).label);
}

bool LookUpVolume(const std::string& folder, FreeSpaceVolume& volume) {
    volume = FreeSpaceVolume();
    volume.folder = WithBackslash(folder);
    // A relative folder leaves system empty, so root is empty and the function returns false
    // below, but only after the other fields are filled.
    if (IsAbsoluteItemPath(folder)) volume.system = SystemFolder(folder);
    volume.root = VolumeRoot(volume.system);
    VolumeFacts facts = FactsOf(volume.root);
    volume.name = NameOf(folder, volume.root, facts.label);
    volume.fileSystem = facts.fileSystem;
    volume.cluster = ClusterSize(volume.root.empty() ? volume.system : volume.root);
    volume.identity = IdentityOf(volume.system);
    std::wstring windows(MAX_PATH + 1, L'\0');
    windows.resize(GetSystemWindowsDirectoryW(&windows[0], static_cast<UINT>(windows.size())));
    volume.holdsWindows = !windows.empty() && !volume.root.empty() &&
                          lstrcmpiW(VolumeRoot(L"\\\\?\\" + windows + L"\\").c_str(), volume.root.c_str()) == 0;
    SpaceFacts space;
    if (volume.system.empty() || !SpaceOf(volume.system, space)) return false;
    volume.freeBytes = space.free;
    volume.totalBytes = space.total;
    return true;
}

}  // namespace vx
