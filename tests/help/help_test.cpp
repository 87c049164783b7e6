// "&Help" opens the help file that the build puts beside VXMain.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/win_handles.h"
#include "app/form1.h"
#include "test_support.h"

using namespace vxtest;

namespace {

// A top-level window of any process with this caption.
HWND WaitForWindow(const wchar_t* caption, DWORD milliseconds) {
    DWORD start = GetTickCount();
    do {
        if (HWND found = FindWindowW(nullptr, caption)) return found;
        Sleep(50);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

}  // namespace

TEST(Help, TheHelpButtonOpensTheHelpFileBesideTheProgram) {
    ASSERT_TRUE(Exists(BuildPath("app/VXHelp.chm")));
    Process main(BuildPath("app/VXMain.exe"));
    HWND window = FindTopWindow(main.id(), "TForm1", "Vornimax");
    ASSERT_NE(window, nullptr);
    Click(FindChild(window, TForm1::Button6));

    // The viewer's caption is the compiled file's title: this file was opened.
    HWND viewer = WaitForWindow(L"Vornimax Help", 20000);
    ASSERT_NE(viewer, nullptr);
    DWORD viewerId = 0;
    GetWindowThreadProcessId(viewer, &viewerId);
    EXPECT_NE(viewerId, main.id());
    vx::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, viewerId));
    ASSERT_TRUE(process);
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 5000);
}
