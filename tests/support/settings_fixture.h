// The registry keys of the settings and of the Explorer integration, for
// tests that set them up, read them back and leave them as they found them
// (absent): every test shares the one registry of the test prefix. And a
// copy of VXMain in a folder of its own, with or without the stand-in
// extension DLL beside it.
#pragma once

#include <windows.h>

#include <string>

#include "test_support.h"

namespace vxtest {

constexpr const char* kSettingsKeyPath = "Quillory Software\\Vornimax";
constexpr const char* kShellMenuKeyPath = "Software\\Quillory\\ShellMenuExt";

// The user's settings and shared values, and the setup program's shared
// values for all users.
inline void DeleteSettingsKeys() {
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKeyPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKeyPath);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegDeleteTreeA(root, kShellMenuKeyPath);
        RegDeleteKeyA(root, kShellMenuKeyPath);
    }
}

// The keys are absent while the object lives and after it.
struct CleanSettingsKeys {
    CleanSettingsKeys() { DeleteSettingsKeys(); }
    ~CleanSettingsKeys() { DeleteSettingsKeys(); }
    CleanSettingsKeys(const CleanSettingsKeys&) = delete;
    CleanSettingsKeys& operator=(const CleanSettingsKeys&) = delete;
};

// A value as stored: its type and raw bytes; type REG_NONE with no bytes
// and found false when missing.
struct StoredValue {
    bool found = false;
    DWORD type = REG_NONE;
    std::string bytes;
    bool operator==(const StoredValue& o) const { return found == o.found && type == o.type && bytes == o.bytes; }
};

inline StoredValue ReadStored(const std::string& key, const char* name) {
    StoredValue v;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return v;
    char data[4096];
    DWORD size = sizeof data;
    if (RegQueryValueExA(k, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS) {
        v.found = true;
        v.bytes.assign(data, size);
    }
    RegCloseKey(k);
    return v;
}

inline void WriteStored(const std::string& key, const char* name, DWORD type, const std::string& bytes) {
    HKEY k = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
    RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    RegCloseKey(k);
}

// A text with its NUL, as the programs store texts.
inline std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

inline void WriteSz(const std::string& key, const char* name, const std::string& text) {
    WriteStored(key, name, REG_SZ, Sz(text));
}

// The settings as four values, set straight into the registry.
inline void StoreSettings(const char* passwordEnable, const char* password, const char* explorerEnable,
                          const char* caption) {
    std::string root = kSettingsKeyPath;
    if (passwordEnable) WriteSz(root + "\\Password", "Enable", passwordEnable);
    if (password) WriteSz(root + "\\Password", "ThePassword", password);
    if (explorerEnable) WriteSz(root + "\\Explorer", "Enable", explorerEnable);
    if (caption) WriteSz(root + "\\Explorer", "MenuCaption", caption);
}

// VXMain.exe copied into a fresh folder, optionally with the stand-in
// VXMEx.dll, which notes its calls in "calls.log" beside itself.
struct ProgramCopy {
    explicit ProgramCopy(bool withExtension) {
        CopyFileA(BuildPath("app/VXMain.exe").c_str(), exe.c_str(), FALSE);
        if (withExtension)
            CopyFileA(BuildPath("tests/fake_shellext/VXMEx.dll").c_str(), (dir / "VXMEx.dll").c_str(), FALSE);
    }
    std::string Calls() const { return ReadFileBytes(dir / "calls.log"); }

    TempDir dir;
    std::string exe = dir / "VXMain.exe";
};

// The program's message box (caption "Vornimax") of a process, waited for.
inline HWND WaitForMessageBox(DWORD processId, DWORD milliseconds = 10000) {
    return FindTopWindow(processId, "#32770", "Vornimax", milliseconds);
}

// Presses OK in a message box and waits until it is gone.
inline void DismissMessageBox(HWND box) {
    Click(FindChild(box, IDOK));
    WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
}

}  // namespace vxtest
