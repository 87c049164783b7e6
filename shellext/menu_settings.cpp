#include "menu_settings.h"

#include <vector>

#include "common/registry_value.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "identifiers.h"

namespace vx {
namespace {

// A value read as text whatever its type, cut at its first NUL.
std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegistryValue(key, name, type, data)) return std::nullopt;
    return RegistryText(data);
}

}  // namespace

MenuSettings ChooseMenuSettings(const StoredMenuValues& user, const StoredMenuValues& machine) {
    MenuSettings chosen;
    std::wstring path = user.mainPath.value_or(machine.mainPath.value_or(L""));
    if (!TryUtf8(path, chosen.mainPath)) chosen.mainPath.clear();
    chosen.caption = user.caption.value_or(machine.caption.value_or(L""));
    return chosen;
}

StoredMenuValues ReadStoredMenuValues(HKEY root) {
    StoredMenuValues values;
    UniqueKey key;
    if (RegOpenKeyExW(root, kShellMenuKeyW, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return values;
    values.mainPath = ReadText(key.get(), L"MainPath");
    values.caption = ReadText(key.get(), L"MenuCap");
    return values;
}

MenuSettings ReadMenuSettings() {
    return ChooseMenuSettings(ReadStoredMenuValues(HKEY_CURRENT_USER), ReadStoredMenuValues(HKEY_LOCAL_MACHINE));
}

}  // namespace vx
