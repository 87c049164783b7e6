// The test programs' entry: the same start-up as VXMain's, then the tests.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include "settings_fixture.h"
#include "ui/application.h"

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    OleInitialize(nullptr);
    ui::app.Initialize(GetModuleHandleA(nullptr));
    ui::app.SetTitle("Vornimax");
    testing::InitGoogleTest(&argc, argv);
    // A password left by a test that was killed would stop every later
    // start at the prompt: each test begins with no settings.
    struct CleanSettings : testing::EmptyTestEventListener {
        void OnTestStart(const testing::TestInfo&) override { vxtest::DeleteSettingsKeys(); }
    };
    testing::UnitTest::GetInstance()->listeners().Append(new CleanSettings);
    return RUN_ALL_TESTS();
}
