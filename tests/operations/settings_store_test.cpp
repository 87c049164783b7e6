// The settings store in the real registry of the test prefix: defaults on a
// clean profile, the reading rules, what a save writes, and a save that
// fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/operations/explorer_integration.h"
#include "app/operations/settings_store.h"
#include "app/windows/main_window.h"
#include "common/text.h"
#include "settings_fixture.h"

using namespace vxtest;

namespace {

const std::string kPasswordKey = std::string(kSettingsKeyPath) + "\\Password";
const std::string kExplorerKey = std::string(kSettingsKeyPath) + "\\Explorer";

std::string Dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Subkey and value counts of a key; -1 when it is missing.
void CountsOf(const std::string& key, long& subkeys, long& values) {
    subkeys = values = -1;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    DWORD s = 0, v = 0;
    RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &s, nullptr, nullptr, &v, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    subkeys = static_cast<long>(s);
    values = static_cast<long>(v);
}

}  // namespace

TEST(SettingsStore, AFirstRunTakesTheDefaultsAndLeavesAnEmptyKey) {
    CleanSettingsKeys clean;
    TForm1 form;
    form.Settings().passwordEnabled = form.Settings().explorerEnabled = true;
    form.Settings().password = "left over";
    form.Settings().menuCaption = "";
    form.LoadSettings();
    EXPECT_FALSE(form.Settings().passwordEnabled);
    EXPECT_FALSE(form.Settings().explorerEnabled);
    EXPECT_EQ(form.Settings().password, "");
    EXPECT_EQ(form.Settings().menuCaption, "&Delete by Vornimax");

    long subkeys, values;
    CountsOf(kSettingsKeyPath, subkeys, values);
    EXPECT_EQ(subkeys, 0);
    EXPECT_EQ(values, 0);
}

TEST(SettingsStore, FlagsReadAsIntegersTextsAndDwords) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        bool withDefaultFalse, withDefaultTrue;
    } cases[] = {
        {"\"1\"", REG_SZ, Sz("1"), true, true},
        {"\"0\"", REG_SZ, Sz("0"), false, false},
        {"\"7\"", REG_SZ, Sz("7"), true, true},
        {"\"-2\"", REG_SZ, Sz("-2"), true, true},
        {"\"yes\"", REG_SZ, Sz("yes"), false, true},
        {"\"1x\"", REG_SZ, Sz("1x"), false, true},
        {"\"\"", REG_SZ, Sz(""), false, true},
        {"no bytes at all", REG_SZ, "", false, true},
        {"\"99999999999\" (beyond 32 bits)", REG_SZ, Sz("99999999999"), false, true},
        {"DWORD 1", REG_DWORD, Dword(1), true, true},
        {"DWORD 0", REG_DWORD, Dword(0), false, false},
        {"DWORD 256", REG_DWORD, Dword(256), true, true},
        {"BINARY 01", REG_BINARY, std::string(1, '\1'), false, true},
        {"EXPAND_SZ \"1\"", REG_EXPAND_SZ, Sz("1"), false, true},
    };
    CleanSettingsKeys clean;
    for (const Case& c : cases) {
        WriteStored(kPasswordKey, "Enable", c.type, c.bytes);
        vx::SettingsStore store;
        EXPECT_EQ(store.ReadFlag("Password", "Enable", false), c.withDefaultFalse) << c.what;
        EXPECT_EQ(store.ReadFlag("Password", "Enable", true), c.withDefaultTrue) << c.what;
    }
    vx::SettingsStore store;
    EXPECT_TRUE(store.ReadFlag("Password", "Missing", true));
    EXPECT_TRUE(store.ReadFlag("Nowhere", "Enable", true));
}

TEST(SettingsStore, TextsReadUpToTheirFirstNulAndOtherTypesCountAsMissing) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        const char* read;
    } cases[] = {
        {"plain", REG_SZ, Sz("&Wipe it"), "&Wipe it"},
        {"expandable, not expanded", REG_EXPAND_SZ, Sz("%TEMP%\\x"), "%TEMP%\\x"},
        {"embedded NUL", REG_SZ, std::string("ab\0cd\0", 6), "ab"},
        {"no NUL stored", REG_SZ, "abc", "abc"},
        {"empty", REG_SZ, Sz(""), ""},
        {"DWORD", REG_DWORD, Dword(5), "default"},
        {"BINARY", REG_BINARY, "abc", "default"},
        {"MULTI_SZ", REG_MULTI_SZ, std::string("a\0b\0\0", 5), "default"},
    };
    CleanSettingsKeys clean;
    for (const Case& c : cases) {
        WriteStored(kExplorerKey, "MenuCaption", c.type, c.bytes);
        EXPECT_EQ(vx::SettingsStore().ReadText("Explorer", "MenuCaption", "default"), c.read) << c.what;
    }
}

TEST(SettingsStore, LoadTakesEveryValueAndDefaultsWhatIsMissingOrOfAnotherType) {
    CleanSettingsKeys clean;
    StoreSettings("1", "Secret", "1", nullptr);
    TForm1 form;
    form.LoadSettings();
    EXPECT_TRUE(form.Settings().passwordEnabled);
    EXPECT_TRUE(form.Settings().explorerEnabled);
    EXPECT_EQ(form.Settings().password, "Secret");
    EXPECT_EQ(form.Settings().menuCaption, "&Delete by Vornimax");

    // A value of a type the reads do not take stops nothing: the fields
    // after it are still read.
    WriteStored(kPasswordKey, "Enable", REG_BINARY, "\1");
    WriteStored(kPasswordKey, "ThePassword", REG_DWORD, Dword(7));
    WriteSz(kExplorerKey, "MenuCaption", "&Shred");
    form.LoadSettings();
    EXPECT_FALSE(form.Settings().passwordEnabled);
    EXPECT_TRUE(form.Settings().explorerEnabled);
    EXPECT_EQ(form.Settings().password, "");
    EXPECT_EQ(form.Settings().menuCaption, "&Shred");
}

TEST(SettingsStore, SaveWritesTheFourValuesAsTextsWithTheirNul) {
    CleanSettingsKeys clean;
    // Loaded from a DWORD flag and a password kept while protection is off:
    // the save writes back exactly what the record holds, as texts.
    WriteStored(kPasswordKey, "Enable", REG_DWORD, Dword(1));
    WriteSz(kExplorerKey, "Enable", "0");
    WriteSz(kPasswordKey, "ThePassword", "Kept Secret");
    TForm1 form;
    form.LoadSettings();
    form.Settings().passwordEnabled = false;
    form.SaveSettings();

    struct Expected {
        const std::string& key;
        const char* name;
        std::string text;
    } expected[] = {
        {kPasswordKey, "Enable", "0"},
        {kPasswordKey, "ThePassword", "Kept Secret"},
        {kExplorerKey, "Enable", "0"},
        {kExplorerKey, "MenuCaption", "&Delete by Vornimax"},
    };
    for (const Expected& e : expected) {
        StoredValue v = ReadStored(e.key, e.name);
        EXPECT_TRUE(v.found) << e.name;
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << e.name;
        EXPECT_EQ(v.bytes, Sz(e.text)) << e.name;  // the size counts the NUL
    }
    long subkeys, values;
    CountsOf(kSettingsKeyPath, subkeys, values);
    EXPECT_EQ(subkeys, 2);
    EXPECT_EQ(values, 0);
    CountsOf(kPasswordKey, subkeys, values);
    EXPECT_EQ(values, 2);
    CountsOf(kExplorerKey, subkeys, values);
    EXPECT_EQ(values, 2);

    form.Settings().passwordEnabled = true;
    form.SaveSettings();
    EXPECT_EQ(ReadStored(kPasswordKey, "Enable").bytes, Sz("1"));
}

namespace {

// The settings key made volatile: the store opens it, but its subkeys,
// which the store creates non-volatile, cannot be made.
void MakeSettingsKeyVolatile() {
    DeleteSettingsKeys();
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKeyPath, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

}  // namespace

TEST(SettingsStore, ASaveThatCannotWriteRaisesAndAppliesNothing) {
    CleanSettingsKeys clean;
    MakeSettingsKeyVolatile();
    TForm1 form;
    form.LoadSettings();
    form.Settings().explorerEnabled = true;
    try {
        form.SaveSettings();
        ADD_FAILURE() << "the save did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Password\\Enable"), std::string::npos) << e.what();
    }
    // The switch would have written the shared values first.
    EXPECT_FALSE(ReadStored(kShellMenuKeyPath, "MainPath").found);
}

TEST(SettingsStore, AFailedSaveOnCloseKeepsTheMainWindowOpen) {
    CleanSettingsKeys clean;
    ProgramCopy copy(true);
    Process p(copy.exe);
    HWND main = FindTopWindow(p.id(), "TForm1", "Vornimax");
    ASSERT_NE(main, nullptr);
    MakeSettingsKeyVolatile();

    PostMessageA(main, WM_CLOSE, 0, 0);
    HWND box = WaitForMessageBox(p.id());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageBoxText(box).find("Cannot write the setting Password\\Enable"), std::string::npos)
        << MessageBoxText(box);
    DismissMessageBox(box);
    EXPECT_EQ(p.WaitExit(300), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(copy.Calls(), "");  // not applied either

    // Once the store can be written the same close goes through.
    DeleteSettingsKeys();
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.WaitExit(), 0u);
    EXPECT_EQ(ReadStored(kExplorerKey, "Enable").bytes, Sz("0"));
    EXPECT_EQ(copy.Calls(), "DllInstall off user \n");
}

namespace {

// A text value as the system holds it: UTF-16 with its NUL counted.
std::wstring ReadWide(const std::string& key, const char* name, DWORD* size = nullptr) {
    std::wstring text(1024, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t)), type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, vx::Wide(key).c_str(), vx::Wide(name).c_str(), RRF_RT_REG_SZ, &type, &text[0],
                     &bytes) != ERROR_SUCCESS)
        return L"(missing)";
    if (size) *size = bytes;
    return text.substr(0, bytes / sizeof(wchar_t) - 1);
}

}  // namespace

TEST(SettingsStore, TextsOfAnyScriptRoundTripAndEightBitValuesReadBackUnchanged) {
    CleanSettingsKeys clean;
    // Written by an 8-bit program in the ANSI code page.
    WriteSz(kPasswordKey, "ThePassword", "caf\xE9");
    WriteSz(kExplorerKey, "MenuCaption", "&Effacer s\xFBrement");
    TForm1 form;
    form.LoadSettings();
    auto ansi = [](const char* text) { return vx::AnsiToUtf8(text, strlen(text)); };
    EXPECT_EQ(form.Settings().password, ansi("caf\xE9"));
    EXPECT_EQ(form.Settings().menuCaption, ansi("&Effacer s\xFBrement"));
    if (GetACP() == 1252) {
        EXPECT_EQ(form.Settings().password, u8"café");
    }

    form.Settings().password = u8"Пароль 😀";
    form.Settings().menuCaption = u8"&Удалить 文件";
    form.SaveSettings();
    DWORD size = 0;
    EXPECT_EQ(ReadWide(kPasswordKey, "ThePassword", &size), L"Пароль 😀");
    EXPECT_EQ(size, (std::wstring(L"Пароль 😀").size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(ReadWide(kExplorerKey, "MenuCaption"), L"&Удалить 文件");
    TForm1 again;
    again.LoadSettings();
    EXPECT_EQ(again.Settings().password, u8"Пароль 😀");
    EXPECT_EQ(again.Settings().menuCaption, u8"&Удалить 文件");

    // The two values the extension reads, as REG_SZ in UTF-16.
    const std::string program = u8"C:\\Программы\\Vornimax\\VXMain.exe";
    vx::ApplyExplorerIntegration(true, u8"&Удалить 文件", program);
    EXPECT_EQ(ReadWide(vx::kShellMenuKey, "MainPath"), vx::Wide(program));
    EXPECT_EQ(ReadWide(vx::kShellMenuKey, "MenuCap"), L"&Удалить 文件");
}
