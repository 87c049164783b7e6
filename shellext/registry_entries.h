// Registry entries written by registration and removed by unregistration,
// both from one table, so that the two never disagree.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vx {

// The data that stands for the DLL's own full path.
constexpr wchar_t kModulePathData[] = L"%MODULE%";

struct RegistryEntry {
    enum class Removal {
        WithKeyAbove,  // goes with a key above it that is removed, or stays
        Key,           // the key, with everything below it
        Value,         // the value only
    };

    HKEY root;
    std::wstring key;
    std::wstring valueName;  // empty: the key's default value
    std::wstring data;       // a REG_SZ text; kModulePathData for the DLL's path
    Removal removal;
    // The key is deleted with everything below it before it is written, so
    // that nothing of an earlier registration survives in it.
    bool rebuilt = false;
    // After the removal, the keys on the way to it go too while they are left
    // with no subkey and no value; a key right under the root never does.
    bool pruneEmptyParents = false;
};

// Writes the entries in their order, root after root. When a write fails,
// the entries of the root being written are removed again, those of roots
// already done stay, and the write's failure is returned.
HRESULT RegisterEntries(const std::vector<RegistryEntry>& entries, const std::wstring& modulePath);

// Removes each entry as it says; what is missing is skipped.
void UnregisterEntries(const std::vector<RegistryEntry>& entries);

}  // namespace vx
