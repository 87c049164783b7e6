// The settings store: the key "Quillory Software\Vornimax" at the root of the
// current user's hive, read and written like an ini file whose sections are
// subkeys and whose entries are values. No window is involved.
#pragma once

#include <string>

#include "common/win_handles.h"

namespace vx {

// Key of the store, directly under HKEY_CURRENT_USER.
extern const char kSettingsKey[];

// The user settings, as the main window keeps them.
struct Settings {
    bool passwordEnabled = false;
    bool explorerEnabled = false;
    std::string password;
    std::string menuCaption = "&Delete by Vornimax";
    bool wipeTips = true;  // the free-space wipe writes the tips of the files that stay
};

// The store, open for the lifetime of the object.
class SettingsStore {
public:
    // Creates the key when it is missing (non-volatile) and opens it. A key
    // that cannot be had leaves the store closed: reads give their
    // defaults, writes raise std::runtime_error.
    SettingsStore();

    bool IsOpen() const { return static_cast<bool>(key_); }

    // A missing subkey or value, or a value of another type, gives `def`.
    // REG_SZ: an integer number, non-zero for true; anything else gives
    // `def`. REG_DWORD: non-zero for true.
    bool ReadFlag(const char* section, const char* name, bool def) const;
    // REG_SZ or REG_EXPAND_SZ (not expanded), up to the first NUL.
    std::string ReadText(const char* section, const char* name, const std::string& def) const;

    // Creates the subkey when missing; the value is REG_SZ with its NUL
    // counted. Raise std::runtime_error when the subkey or value cannot be
    // written.
    void WriteFlag(const char* section, const char* name, bool value);
    void WriteText(const char* section, const char* name, const std::string& value);

private:
    UniqueKey key_;
};

// Every field from the store, the defaults standing for what it lacks; the
// Explorer switch and caption default to what the setup program left for
// all users (SetupMenuCaption).
Settings LoadSettingsFrom(const SettingsStore& store);
// All values, in their fixed order, changed or not; the free-space wipe's
// choice of the tips only once it differs from its default, so that the
// key holds nothing of a choice never made.
void SaveSettingsTo(SettingsStore& store, const Settings& settings);

}  // namespace vx
