/*
 * Keeps the user's settings in the registry under HKEY_CURRENT_USER: the constructor opens or
 * creates one key, and every read or write opens the named subkey under it for that call alone.
 * Reads never fail: a closed store, a missing subkey or value, or a value of the wrong type or
 * shape gives the caller's default. Writes throw std::runtime_error with the section, name and
 * system status. LoadSettingsFrom and SaveSettingsTo map the Settings fields to fixed section and
 * value names, so the two must keep the same names to round-trip.
 */
#include "settings_store.h"

#include <windows.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "app/operations/explorer_integration.h"
#include "common/registry_value.h"
#include "common/text.h"

namespace vx {

// Relative to HKEY_CURRENT_USER; WriteFailed repeats it in its message so the failing place can be
// found.
const char kSettingsKey[] = "Quillory Software\\Vornimax";

namespace {

// The value's type and bytes; false when the subkey or value is missing or
// cannot be read.
bool QueryValue(HKEY root, const char* section, const char* name, DWORD& type, std::vector<BYTE>& data) {
    // A store whose key could not be opened holds a null handle, so reads fall back to their
    // defaults here.
    if (!root) return false;
    UniqueKey key;
    if (RegOpenKeyExW(root, Wide(section).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    return ReadRegistryValue(key.get(), Wide(name).c_str(), type, data);
}

// The characters of a text value up to its first NUL, in UTF-8.
std::string TextOf(const std::vector<BYTE>& data) { return Utf8(RegistryText(data)); }

// Optional leading blanks, an optional sign and decimal digits that fit in
// 32 bits, and nothing else.
bool ParseInteger(const std::string& text, long long& number) {
    // Only spaces count as blanks, so a tab or any trailing character, "1 " included, makes the
    // text no number.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    // A lone sign such as "-" is refused like empty text.
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Stopping just past INT_MAX+1 keeps the long long from overflowing on long digit strings,
        // while still letting "-2147483648" reach INT_MIN; "2147483648" passes the loop but fails
        // the range check below.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    number = negative ? -value : value;
    return number >= INT_MIN && number <= INT_MAX;
}

[[noreturn]] void WriteFailed(const char* section, const char* name, LONG status) {
    throw std::runtime_error(std::string("Cannot write the setting ") + section + "\\" + name +
                             " under HKEY_CURRENT_USER\\" + kSettingsKey + " (error " + std::to_string(status) +
                             ")");
}

}  // namespace

SettingsStore::SettingsStore() {
    // The status is not checked: on failure key_ stays empty, IsOpen is false and the store
    // behaves as closed.
    RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kSettingsKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
}

bool SettingsStore::ReadFlag(const char* section, const char* name, bool def) const {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(key_.get(), section, name, type, data)) return def;
    if (type == REG_SZ) {
        long long number = 0;
        // WriteFlag stores "1" or "0" as text, which this branch reads back; text such as "yes"
        // gives `def`.
        return ParseInteger(TextOf(data), number) ? number != 0 : def;
    }
    // A DWORD value shorter than four bytes gives `def`; CopyMemory reads the bytes without
    // assuming alignment.
    if (type == REG_DWORD && data.size() >= sizeof(DWORD)) {
        DWORD number = 0;
        CopyMemory(&number, data.data(), sizeof number);
        return number != 0;
    }
    return def;
}

std::string SettingsStore::ReadText(const char* section, const char* name, const std::string& def) const {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(key_.get(), section, name, type, data)) return def;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return def;
    return TextOf(data);
}

void SettingsStore::WriteFlag(const char* section, const char* name, bool value) {
    // Flags are written as text, not as REG_DWORD, so ReadFlag reads them through its REG_SZ
    // branch.
    WriteText(section, name, value ? "1" : "0");
}

void SettingsStore::WriteText(const char* section, const char* name, const std::string& value) {
    // A closed store throws with ERROR_INVALID_HANDLE instead of calling the registry with a null
    // key.
    if (!key_) WriteFailed(section, name, ERROR_INVALID_HANDLE);
    UniqueKey sub;
    LONG status = RegCreateKeyExW(key_.get(), Wide(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, sub.put(), nullptr);
    if (status != ERROR_SUCCESS) WriteFailed(section, name, status);
    status = WriteRegistryText(sub.get(), Wide(name).c_str(), Wide(value));
    if (status != ERROR_SUCCESS) WriteFailed(section, name, status);
}

Settings LoadSettingsFrom(const SettingsStore& store) {
    Settings defaults;
    // A choice never saved is the one the setup program made for everyone.
    std::string setupCaption = SetupMenuCaption();
    defaults.explorerEnabled = !setupCaption.empty();
    if (!setupCaption.empty()) defaults.menuCaption = setupCaption;
    // Every field is overwritten below, so the struct's own initial values are never used
    // directly; only `defaults` supplies fallbacks.
    Settings s;
    s.passwordEnabled = store.ReadFlag("Password", "Enable", defaults.passwordEnabled);
    s.explorerEnabled = store.ReadFlag("Explorer", "Enable", defaults.explorerEnabled);
    s.password = store.ReadText("Password", "ThePassword", defaults.password);
    s.menuCaption = store.ReadText("Explorer", "MenuCaption", defaults.menuCaption);
    s.wipeTips = store.ReadFlag("FreeSpace", "Tips", defaults.wipeTips);
    return s;
}

void SaveSettingsTo(SettingsStore& store, const Settings& settings) {
    // Each write can throw; the ones made before a failure stay in the registry.
    store.WriteFlag("Password", "Enable", settings.passwordEnabled);
    store.WriteFlag("Explorer", "Enable", settings.explorerEnabled);
    store.WriteText("Password", "ThePassword", settings.password);
    store.WriteText("Explorer", "MenuCaption", settings.menuCaption);
    // Tips are written when turned off, or when the stored value is off and must be set back on;
    // with tips on and nothing stored, the value stays absent.
    if (!settings.wipeTips || !store.ReadFlag("FreeSpace", "Tips", true))
        store.WriteFlag("FreeSpace", "Tips", settings.wipeTips);
}

}  // namespace vx
