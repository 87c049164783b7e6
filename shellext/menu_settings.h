// The handler's two settings, MainPath and MenuCap: the user's own, and the
// machine's (left by the setup program) wherever the user has none.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vx {

// The values as one hive holds them; nullopt where a value is missing.
struct StoredMenuValues {
    std::optional<std::wstring> mainPath;
    std::optional<std::wstring> caption;
};

// What the handler goes by: the program it starts and its command's caption
// (no command when empty).
struct MenuSettings {
    std::string mainPath;  // UTF-8; empty when it is not valid text
    std::wstring caption;
};

// Each value from the user's hive when it is there, otherwise from the
// machine's: an empty caption of the user's turns the command off for that
// user alone.
MenuSettings ChooseMenuSettings(const StoredMenuValues& user, const StoredMenuValues& machine);

// The values under kShellMenuKeyW of one hive; both missing when the key is.
StoredMenuValues ReadStoredMenuValues(HKEY root);

// What the handler reads, once for each menu.
MenuSettings ReadMenuSettings();

}  // namespace vx
