// "&Help" opens the help file that the build puts beside VXMain.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/windows/main_window.h"
#include "common/win_handles.h"
#include "test_support.h"

using namespace vxtest;

TEST(Help, TheHelpButtonOpensTheHelpFileBesideTheProgram) {
    ASSERT_TRUE(Exists(BuildPath("app/VXHelp.chm")));
    Process main(BuildPath("app/VXMain.exe"));
    HWND window = FindTopWindow(main.id(), "TForm1", "Vornimax");
    ASSERT_NE(window, nullptr);
    Click(FindChild(window, TForm1::Button6));

    // The viewer's caption is the compiled file's title: this file was opened.
    // A window of another process: any top-level window with that caption.
    HWND viewer = nullptr;
    WaitUntil([&] { return (viewer = FindWindowW(nullptr, L"Vornimax Help")) != nullptr; }, 20000);
    ASSERT_NE(viewer, nullptr);
    DWORD viewerId = 0;
    GetWindowThreadProcessId(viewer, &viewerId);
    EXPECT_NE(viewerId, main.id());
    vx::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, viewerId));
    ASSERT_TRUE(process);
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5000);
}
