// The facts of the volume a wipe fills, as the system tells them, and the
// forms of the folder it is given.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vx::wipe {

// dd's block; one write in flight is as fast as the disk, straight to it.
// Larger blocks gain nothing, and where the system copies through its cache
// anyway (Wine) they are slower: the block no longer stays in the CPU's.
const DWORD kLargeChunk = 1u << 20;

std::string WithBackslash(std::string path);

// A folder the user names in its "\\?\" form with its trailing backslash;
// empty when it is no path the system takes.
std::wstring SystemFolder(const std::string& folder);

// The root of the volume that holds a folder, in the "\\?\" form; empty
// when the system cannot say.
std::wstring VolumeRoot(const std::wstring& folder);

// A "\\?\" path as the user writes it.
std::string UserForm(const std::wstring& system);

struct VolumeFacts {
    std::string label;
    std::string fileSystem;  // "NTFS", "FAT32", "exFAT"...; empty when unknown
};

VolumeFacts FactsOf(const std::wstring& root);

// No record of these holds a file's data: a small file takes a cluster
// there like any other, and the large files reach every cluster.
bool KeepsDataOutsideRecords(const std::string& fileSystem);

// The volume refused for want of room.
bool IsFull(DWORD error);

// The largest cluster a file system gives (exFAT's).
const DWORD kLargestCluster = 32u << 20;

// The volume's cluster in bytes; 4096 when the system gives none that makes sense.
DWORD ClusterSize(const std::wstring& folder);

// Which folder of which volume a folder is (the volume's serial and the
// folder's file index), as text; empty when the system cannot say (the volume
// is out of reach).
std::string IdentityOf(const std::wstring& folder);

struct SpaceFacts {
    uint64_t free = 0;        // to this user
    uint64_t total = 0;       // the volume's size
    uint64_t volumeFree = 0;  // free on the volume, whoever may write it
};

bool SpaceOf(const std::wstring& folder, SpaceFacts& space);

}  // namespace vx::wipe
