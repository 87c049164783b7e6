#include "registry_entries.h"

#include "common/registry_value.h"
#include "common/win_handles.h"

namespace vx {
namespace {

void DeleteTree(HKEY root, const std::wstring& key) {
    RegDeleteTreeW(root, key.c_str());
    RegDeleteKeyW(root, key.c_str());
}

LONG Write(const RegistryEntry& entry, const std::wstring& modulePath) {
    if (entry.rebuilt) DeleteTree(entry.root, entry.key);
    UniqueKey key;
    LONG error = RegCreateKeyExW(entry.root, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                 nullptr);
    if (error != ERROR_SUCCESS) return error;
    const std::wstring& text = entry.data == kModulePathData ? modulePath : entry.data;
    return WriteRegistryText(key.get(), entry.valueName.empty() ? nullptr : entry.valueName.c_str(), text);
}

bool IsEmptyKey(HKEY root, const std::wstring& key) {
    UniqueKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

// Removes `key` and then each key above it while it is empty, stopping
// below the first level.
void PruneEmpty(HKEY root, std::wstring key) {
    for (;;) {
        size_t separator = key.rfind(L'\\');
        if (separator == std::wstring::npos) return;
        if (!IsEmptyKey(root, key) || RegDeleteKeyW(root, key.c_str()) != ERROR_SUCCESS) return;
        key.resize(separator);
    }
}

void Remove(const RegistryEntry& entry) {
    switch (entry.removal) {
    case RegistryEntry::Removal::WithKeyAbove:
        return;
    case RegistryEntry::Removal::Key: {
        DeleteTree(entry.root, entry.key);
        size_t separator = entry.key.rfind(L'\\');
        if (entry.pruneEmptyParents && separator != std::wstring::npos)
            PruneEmpty(entry.root, entry.key.substr(0, separator));
        return;
    }
    case RegistryEntry::Removal::Value: {
        UniqueKey key;
        if (RegOpenKeyExW(entry.root, entry.key.c_str(), 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
        RegDeleteValueW(key.get(), entry.valueName.empty() ? nullptr : entry.valueName.c_str());
        key.reset();
        if (entry.pruneEmptyParents) PruneEmpty(entry.root, entry.key);
        return;
    }
    }
}

}  // namespace

HRESULT RegisterEntries(const std::vector<RegistryEntry>& entries, const std::wstring& modulePath) {
    size_t rootBegin = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].root != entries[rootBegin].root) rootBegin = i;
        LONG error = Write(entries[i], modulePath);
        if (error == ERROR_SUCCESS) continue;
        size_t rootEnd = i;
        while (rootEnd < entries.size() && entries[rootEnd].root == entries[rootBegin].root) ++rootEnd;
        UnregisterEntries(std::vector<RegistryEntry>(entries.begin() + static_cast<ptrdiff_t>(rootBegin),
                                                     entries.begin() + static_cast<ptrdiff_t>(rootEnd)));
        return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

void UnregisterEntries(const std::vector<RegistryEntry>& entries) {
    for (const RegistryEntry& entry : entries) Remove(entry);
}

}  // namespace vx
