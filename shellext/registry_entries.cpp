#include "registry_entries.h"

#include "common/registry_value.h"
#include "common/win_handles.h"

namespace vx {
namespace {

const wchar_t* ValueName(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

bool KeyExists(HKEY root, const std::wstring& key) {
    UniqueKey opened;
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
}

LONG DeleteTree(HKEY root, const std::wstring& key) {
    LONG error = RegDeleteTreeW(root, key.c_str());
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
    error = RegDeleteKeyW(root, key.c_str());
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

const std::wstring& DataOf(const RegistryEntry& entry, const std::wstring& modulePath) {
    return entry.data == kModulePathData ? modulePath : entry.data;
}

LONG Write(const RegistryEntry& entry, const std::wstring& modulePath, RegistryChanges& changes) {
    if (entry.rebuilt) {
        LONG error = DeleteTree(entry.root, entry.key);
        if (error != ERROR_SUCCESS) return error;
    }
    changes.BeforeCreate(entry.root, entry.key);
    UniqueKey key;
    LONG error = RegCreateKeyExW(entry.root, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                 nullptr);
    if (error != ERROR_SUCCESS) return error;
    changes.BeforeSet(entry.root, entry.key, entry.valueName);
    return WriteRegistryText(key.get(), ValueName(entry.valueName), DataOf(entry, modulePath));
}

// Whether the entry's value is there and says what registration writes.
bool HoldsOurs(const RegistryEntry& entry, const std::wstring& modulePath) {
    UniqueKey key;
    if (RegOpenKeyExW(entry.root, entry.key.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegistryValue(key.get(), ValueName(entry.valueName), type, data)) return false;
    const std::wstring& ours = DataOf(entry, modulePath);
    std::wstring stored = RegistryText(data);
    return (type == REG_SZ || type == REG_EXPAND_SZ) &&
           CompareStringOrdinal(stored.c_str(), static_cast<int>(stored.size()), ours.c_str(),
                                static_cast<int>(ours.size()), TRUE) == CSTR_EQUAL;
}

LONG Remove(const RegistryEntry& entry) {
    switch (entry.removal) {
    case RegistryEntry::Removal::WithKeyAbove:
        return ERROR_SUCCESS;
    case RegistryEntry::Removal::Key:
        return DeleteTree(entry.root, entry.key);
    case RegistryEntry::Removal::Value: {
        UniqueKey key;
        LONG error = RegOpenKeyExW(entry.root, entry.key.c_str(), 0, KEY_SET_VALUE, key.put());
        if (error == ERROR_SUCCESS) error = RegDeleteValueW(key.get(), ValueName(entry.valueName));
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    }
    return ERROR_SUCCESS;
}

}  // namespace

void RegistryChanges::BeforeCreate(HKEY root, const std::wstring& key) {
    for (size_t end = key.find(L'\\');; end = key.find(L'\\', end + 1)) {
        std::wstring step = key.substr(0, end);
        if (!KeyExists(root, step)) {
            changes_.push_back({root, step, true, L"", false, REG_NONE, {}});
            return;
        }
        if (end == std::wstring::npos) return;
    }
}

void RegistryChanges::BeforeSet(HKEY root, const std::wstring& key, const std::wstring& name) {
    Change change{root, key, false, name, false, REG_NONE, {}};
    UniqueKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS)
        change.existed = ReadRegistryValue(opened.get(), ValueName(name), change.type, change.data);
    changes_.push_back(std::move(change));
}

void RegistryChanges::Undo() {
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
        if (change->createdKey) {
            DeleteTree(change->root, change->key);
            continue;
        }
        UniqueKey key;
        if (RegOpenKeyExW(change->root, change->key.c_str(), 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) continue;
        if (change->existed)
            RegSetValueExW(key.get(), ValueName(change->name), 0, change->type, change->data.data(),
                           static_cast<DWORD>(change->data.size()));
        else
            RegDeleteValueW(key.get(), ValueName(change->name));
    }
    changes_.clear();
}

HRESULT RegisterEntries(const std::vector<RegistryEntry>& entries, const std::wstring& modulePath,
                        RegistryChanges& changes) {
    for (const RegistryEntry& entry : entries) {
        LONG error = Write(entry, modulePath, changes);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

HRESULT UnregisterEntries(const std::vector<RegistryEntry>& entries, const std::wstring& modulePath,
                          bool withShared) {
    LONG firstError = ERROR_SUCCESS;
    for (const RegistryEntry& entry : entries) {
        if (entry.shared && !withShared) continue;
        if (entry.removal == RegistryEntry::Removal::WithKeyAbove || !HoldsOurs(entry, modulePath)) continue;
        LONG error = Remove(entry);
        if (firstError == ERROR_SUCCESS) firstError = error;
    }
    return HRESULT_FROM_WIN32(firstError);
}

}  // namespace vx
