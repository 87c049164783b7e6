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
    // One entry for the 32- and the 64-bit registry view alike (the handler
    // keys, the ProgIDs, the approval): it stays while the class is still
    // registered in either view.
    bool shared = false;
};

// What one registration wrote: the keys it created and the values it set,
// with what they held before, so that a failure can take all of it back.
class RegistryChanges {
public:
    // Notes `key` before it is created: the first of the keys on its way
    // that is missing is what the creation adds.
    void BeforeCreate(HKEY root, const std::wstring& key);
    // Notes value `name` of `key` as it is before it is written.
    void BeforeSet(HKEY root, const std::wstring& key, const std::wstring& name);
    // Restores every noted value and deletes every created key, the last
    // change first. A key deleted to be rebuilt does not come back.
    void Undo();

private:
    struct Change {
        HKEY root;
        std::wstring key;
        bool createdKey;     // else: a value of an existing key
        std::wstring name;   // the value's name
        bool existed;        // the value was there before
        DWORD type;          // its type and bytes then
        std::vector<BYTE> data;
    };
    std::vector<Change> changes_;
};

// Writes the entries in their order, noting each change in `changes`;
// stops at the first write that fails and returns its error.
HRESULT RegisterEntries(const std::vector<RegistryEntry>& entries, const std::wstring& modulePath,
                        RegistryChanges& changes);

// Removes each entry that still holds what registration writes there (what
// another program changed is not ours any more), shared ones only when
// `withShared`. Keys above the entries stay, even when left empty: some are
// the system's. What is missing is skipped; the first other failure is
// returned.
HRESULT UnregisterEntries(const std::vector<RegistryEntry>& entries, const std::wstring& modulePath, bool withShared);

}  // namespace vx
