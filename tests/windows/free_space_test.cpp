// The free-space wipe from the main window: its command beside the others,
// the Explorer command's switch, and a whole run of VXMain on a small volume
// of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/operations/command_line.h"
#include "app/operations/free_space_wipe.h"
#include "app/windows/free_space_window.h"
#include "app/windows/main_window.h"
#include "settings_fixture.h"
#include "small_volume.h"
#include "test_support.h"

using namespace vxtest;

// The cases show the rule: the switch is a case-sensitive "-QMW" followed by an absolute path,
// either a drive letter or a UNC share, and a bare or relative path is refused. FreeSpaceFolder
// gives back that path with a trailing backslash, so "-QMWQ:" yields "Q:\".
TEST(FreeSpaceSwitch, IsAnArgumentOfItsOwnThatTheHandOffRuleRefuses) {
    const struct {
        const char* argument;
        bool freeSpace;
        const char* folder;
    } cases[] = {
        {"-QMWQ:", true, "Q:\\"},
        {"-QMWC:\\Users\\me", true, "C:\\Users\\me\\"},
        {"-QMW\\\\server\\share", true, "\\\\server\\share\\"},
        {"-QMW", false, ""},
        {"-QMWrelative", false, ""},
        {"-QMEQ:", false, ""},
        {"-qmwQ:", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vx::IsFreeSpaceArgument(c.argument), c.freeSpace) << c.argument;
        if (c.freeSpace) {
            EXPECT_EQ(vx::FreeSpaceFolder(c.argument), c.folder);
            // A VXMain that knows only the hand-off takes it for nothing.
            EXPECT_FALSE(vx::IsHandOffArgument(c.argument)) << c.argument;
        }
    }
}

// The wipe command is Button8, a child of Panel5. It sits on the same row as Button9 and wholly to
// its left. The ampersand in its caption makes W its keyboard mnemonic.
TEST(FreeSpaceCommand, StandsInTheBannerBesideTheBinsCommand) {
    TForm1 form;
    form.Create();
    RECT wipe = ChildRect(form.Item(TForm1::Button8));
    RECT bin = ChildRect(form.Item(TForm1::Button9));
    EXPECT_EQ(GetParent(form.Item(TForm1::Button8)), form.Item(TForm1::Panel5));
    EXPECT_EQ(wipe.top, bin.top);
    EXPECT_LT(wipe.right, bin.left);
    EXPECT_EQ(WindowText(form.Item(TForm1::Button8)), "&Wipe Free");
    form.Destroy();
}

namespace {

// Members are built in the order they are declared, so dir_ exists before volume_ is made inside
// it. They are destroyed in reverse, so the volume goes before its folder is removed.
class FreeSpaceRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the mount there is no volume to fill, so each test is skipped rather than
        // failed.
        if (!volume_.mounted()) GTEST_SKIP() << "mounting a tmpfs on " << volume_.folder() << " was refused here";
        // A file of the user's own on the volume, so a test can check that the wipe leaves
        // existing files in place.
        WriteFileBytes(volume_.folder() + "kept.txt", "the user's own file");
    }
    // VXMain started with the switch, as the Explorer command starts it.
    std::string Command() const {
        std::string folder = volume_.folder();
        // folder() ends in a backslash. Dropping it passes the path the way the Explorer command
        // does, and FreeSpaceFolder adds the backslash back.
        folder.pop_back();
        return Quoted(BuildPath("app/VXMain.exe")) + " " + Quoted("-QMW" + folder);
    }
    CleanSettingsKeys clean_;
    TempDir dir_;
    SmallVolume volume_{dir_ / "volume\\"};
};

}  // namespace

// Answering No must end the run with exit code 0 and no fill record in the settings, so nothing
// was written and nothing is left to clean up.
TEST_F(FreeSpaceRun, TheQuestionNamesTheDriveAndTheSpaceAndNoWritesNothing) {
    Process program(Command());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    std::string question = AnswerMessageBox(box, IDNO);
    // The volume that will be filled, where it is mounted: not the drive
    // letter of the path, another volume.
    EXPECT_NE(question.find("the volume mounted at " + volume_.folder() + "?"), std::string::npos) << question;
    // The first two characters of the mount path are its drive letter and colon, and the question
    // must not name that drive.
    EXPECT_EQ(question.find("drive " + volume_.folder().substr(0, 2)), std::string::npos) << question;
    EXPECT_NE(question.find("4.0 MB"), std::string::npos) << question;
    EXPECT_NE(question.find("other programs may fail to write"), std::string::npos) << question;
    EXPECT_EQ(program.WaitExit(), 0u);
    EXPECT_EQ(ReadStored(kSettingsKeyPath, vx::kFillRecordValue).found, false);
}

TEST_F(FreeSpaceRun, YesWipesUnderTheProgressWindowAndLeavesTheVolumeAsItWas) {
    Process program(Command());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    AnswerMessageBox(box, IDYES);
    HWND done = nullptr;
    // Each poll waits up to 100 ms for a box. The question box may still be found while it closes,
    // so it is excluded by handle, and only a box saying "has been wiped" ends the wait.
    ASSERT_TRUE(WaitUntil([&] {
        done = WaitForMessageBox(program.id(), 100);
        return done && done != box && MessageBoxText(done).find("has been wiped") != std::string::npos;
    }));
    AnswerMessageBox(done, IDOK);
    EXPECT_EQ(program.WaitExit(), 0u);
    uint64_t freeBytes = 0;
    ASSERT_TRUE(vx::FreeSpaceOf(volume_.folder(), freeBytes));
    // More than 4,000,000 free bytes after the run shows the fill was removed and the space given
    // back.
    EXPECT_GT(freeBytes, 4000000u);
    EXPECT_TRUE(Exists(volume_.folder() + "kept.txt"));
    EXPECT_EQ(ReadStored(kSettingsKeyPath, vx::kFillRecordValue).found, false);
}

// The end says what happened: what was written, and where some of the fill
// stays, that the drive stays full until the next start removes it.
TEST(FreeSpaceEnd, SaysWhatWasWrittenAndThatTheDriveStaysFullWhileTheFillStays) {
    const struct {
        vx::FreeSpaceResult result;
        bool leftBehind;
        const char* says;
    } cases[] = {
        {vx::FreeSpaceResult::Done, false, "has been wiped"},
        {vx::FreeSpaceResult::Done, true, "has been wiped"},
        {vx::FreeSpaceResult::Incomplete, true, "only partly wiped"},
        {vx::FreeSpaceResult::Failed, false, "could not be wiped"},
        {vx::FreeSpaceResult::Failed, true, "could not be wiped"},
        {vx::FreeSpaceResult::Cancelled, true, "was cancelled"},
    };
    for (const auto& c : cases) {
        vx::FreeSpaceOutcome outcome;
        outcome.result = c.result;
        outcome.leftBehind = c.leftBehind;
        outcome.bytesWritten = 3333333;
        outcome.error = "what the wipe met";
        std::string text = FreeSpaceEndText("drive Q:", outcome);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // The stays-full sentence depends only on leftBehind, whatever the result.
        EXPECT_EQ(text.find("drive Q: stays full until the next start of Vornimax") != std::string::npos,
                  c.leftBehind)
            << text;
        EXPECT_EQ(text.find("could not be wiped") != std::string::npos, c.result == vx::FreeSpaceResult::Failed)
            << text;
        // The wipe's error text is shown only for Incomplete and Failed.
        if (c.result != vx::FreeSpaceResult::Done && c.result != vx::FreeSpaceResult::Cancelled) {
            EXPECT_NE(text.find("what the wipe met"), std::string::npos) << text;
        }
    }
    // A cancel that left no fill behind has nothing to report, so the end text is empty and no box
    // needs to be shown.
    vx::FreeSpaceOutcome cancelled;
    cancelled.result = vx::FreeSpaceResult::Cancelled;
    EXPECT_EQ(FreeSpaceEndText("drive Q:", cancelled), "");
}
