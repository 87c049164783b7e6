// The Explorer integration switch: the user's two values, and the DLL beside
// the program asked to register or unregister itself for this user.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/operations/explorer_integration.h"
#include "app/windows/main_window.h"
#include "settings_fixture.h"

using namespace vxtest;

namespace {

// The switch leaves the DLL loaded on purpose; a test lets go of it so that
// its folder can be removed.
void Unload(const std::string& dll) {
    while (HMODULE m = GetModuleHandleA(dll.c_str())) FreeLibrary(m);
}

}  // namespace

// With no DLL beside the program, the call returns false but still writes the settings. Off writes
// an empty caption and no MainPath; on writes the program path and the caption as REG_SZ.
TEST(ExplorerIntegration, WithoutTheDllOnWritesTheTwoValuesAndOffAnEmptyCaption) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string program = dir / "VXMain.exe";
    EXPECT_FALSE(vx::ApplyExplorerIntegration(false, "&Delete by Vornimax", program));
    EXPECT_FALSE(ReadStored(kShellMenuKeyPath, "MainPath").found);
    EXPECT_EQ(ReadStored(kShellMenuKeyPath, "MenuCap").bytes, Sz(""));

    EXPECT_FALSE(vx::ApplyExplorerIntegration(true, "&Delete by Vornimax", program));
    StoredValue path = ReadStored(kShellMenuKeyPath, "MainPath");
    StoredValue caption = ReadStored(kShellMenuKeyPath, "MenuCap");
    EXPECT_EQ(path.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(path.bytes, Sz(program));
    EXPECT_EQ(caption.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(caption.bytes, Sz("&Delete by Vornimax"));

    // Switching on with an empty caption stores the empty string, the same as switching off.
    EXPECT_FALSE(vx::ApplyExplorerIntegration(true, "", program));
    EXPECT_EQ(ReadStored(kShellMenuKeyPath, "MenuCap").bytes, Sz(""));
}

TEST(ExplorerIntegration, TheDllBesideTheProgramRegistersAndUnregistersItself) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string dll = dir / "VXMEx.dll";
    // A test build of the DLL is copied beside the program path. No program file is ever created;
    // only the path's folder matters here.
    ASSERT_TRUE(CopyFileA(BuildPath("tests/fake_shellext/VXMEx.dll").c_str(), dll.c_str(), FALSE));
    std::string program = dir / "VXMain.exe";

    EXPECT_TRUE(vx::ApplyExplorerIntegration(true, "&Wipe", program));
    // The DLL found the caption already written when it was called.
    EXPECT_EQ(ReadFileBytes(dir / "calls.log"), "DllInstall on user &Wipe\n");
    EXPECT_NE(GetModuleHandleA(dll.c_str()), nullptr);  // stays loaded

    // Switching off still calls the DLL, and its log shows an empty caption, so the caption was
    // cleared before the call. MainPath keeps the value from the earlier call that switched it on.
    EXPECT_TRUE(vx::ApplyExplorerIntegration(false, "&Other", program));
    EXPECT_EQ(ReadFileBytes(dir / "calls.log"), "DllInstall on user &Wipe\nDllInstall off user \n");
    EXPECT_EQ(ReadStored(kShellMenuKeyPath, "MainPath").bytes, Sz(program));
    EXPECT_EQ(ReadStored(kShellMenuKeyPath, "MenuCap").bytes, Sz(""));
    Unload(dll);
}

TEST(ExplorerIntegration, ADllWithoutTheExportIsLetGo) {
    CleanSettingsKeys clean;
    TempDir dir;
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    std::string dll = dir / "VXMEx.dll";
    // A system DLL copied under the expected name loads but has no DllInstall export. The call
    // returns false and frees the module, yet the caption is still written.
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\version.dll").c_str(), dll.c_str(), FALSE));
    EXPECT_FALSE(vx::ApplyExplorerIntegration(true, "&Wipe", dir / "VXMain.exe"));
    EXPECT_EQ(GetModuleHandleA(dll.c_str()), nullptr);
    EXPECT_EQ(ReadStored(kShellMenuKeyPath, "MenuCap").bytes, Sz("&Wipe"));
}

TEST(ExplorerIntegration, EveryCloseOfTheMainWindowReappliesTheSwitchFromWhereTheProgramIs) {
    CleanSettingsKeys clean;
    StoreSettings("0", "", "1", "&Delete by Vornimax");
    ProgramCopy copy(true);
    {
        Process p(copy.exe);
        HWND main = FindTopWindow(p.id(), "TForm1", "Vornimax");
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(copy.Calls(), "");  // nothing at start-up
        // Closing the main window triggers the reapply. The log then shows a single call that
        // switches integration on with the stored caption, and MainPath becomes the path of the
        // copied program.
        PostMessageA(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(p.WaitExit(), 0u);
    }
    EXPECT_EQ(copy.Calls(), "DllInstall on user &Delete by Vornimax\n");
    EXPECT_EQ(ReadStored(kShellMenuKeyPath, "MainPath").bytes, Sz(copy.exe));
}
