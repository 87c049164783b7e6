// The erase of the Recycle Bin in VXMain: its command beside the others, the
// Explorer command's switch, and whole runs of VXMain on a bin the test
// builds on drive Q:.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/operations/command_line.h"
#include "app/windows/cannot_delete_window.h"
#include "app/windows/free_space_window.h"
#include "app/windows/main_window.h"
#include "common/handoff_block.h"
#include "common/win_handles.h"
#include "recycle_bin_fixture.h"
#include "settings_fixture.h"
#include "storage_stand_ins.h"
#include "test_support.h"

using namespace vxtest;

TEST(RecycleBinSwitch, IsTheSwitchAloneAndNoOtherRuleTakesIt) {
    const struct {
        const char* argument;
        bool bin;
    } cases[] = {
        {"-QMB", true}, {"-QMBQ:", false}, {"-QMB ", false}, {"-qmb", false}, {"-QM", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vx::IsRecycleBinArgument(c.argument), c.bin) << c.argument;
        if (c.bin) {
            // A VXMain that knows only the others opens its window.
            EXPECT_FALSE(vx::IsHandOffArgument(c.argument));
            EXPECT_FALSE(vx::IsFreeSpaceArgument(c.argument));
        }
    }
    EXPECT_STREQ(vx::kRecycleBinSwitch, "-QMB");
}

TEST(RecycleBinCommand, StandsInTheBannersRightPart) {
    TForm1 form;
    form.Create();
    HWND button = form.Item(TForm1::Button9);
    EXPECT_EQ(GetParent(button), form.Item(TForm1::Panel5));
    EXPECT_EQ(WindowText(button), "Erase Recycle &Bin");
    // Inside the banner's right part at the window's smallest, and clear of
    // the picture.
    RECT inside = ChildRect(button), panel;
    GetClientRect(form.Item(TForm1::Panel5), &panel);
    EXPECT_GE(inside.left, panel.left);
    EXPECT_GE(inside.top, panel.top);
    EXPECT_LE(inside.right, panel.right);
    EXPECT_LE(inside.bottom, panel.bottom);
    RECT onScreen, picture, overlap;
    GetWindowRect(button, &onScreen);
    GetWindowRect(form.Item(TForm1::Image1), &picture);
    EXPECT_FALSE(IntersectRect(&overlap, &onScreen, &picture));
    form.Destroy();
}

namespace {

// VXMain started as the Explorer command on the bin's icon starts it.
std::string BinCommand() { return Quoted(BuildPath("app/VXMain.exe")) + " -QMB"; }

// Waits for the next message box of the program that is not `before`.
HWND NextMessageBox(DWORD processId, HWND before) {
    HWND box = nullptr;
    WaitUntil([&] {
        box = WaitForMessageBox(processId, 100);
        return box && box != before && IsWindowVisible(box);
    });
    return box != before ? box : nullptr;
}

// Yes to the question of a run VXMain started with BinCommand, OK to its
// report, and the report's text.
std::string YesAndReport(const Process& program) {
    HWND box = WaitForMessageBox(program.id());
    if (!box) return "<no question>";
    AnswerMessageBox(box, IDYES);
    HWND report = NextMessageBox(program.id(), box);
    return report ? AnswerMessageBox(report, IDOK) : "<no report>";
}

class BinRun : public ::testing::Test {
protected:
    void SetUp() override {
        bin_.AddFile("A1B2C3.txt", std::string(70001, 'a'), BinRecordBytes(2, "C:\\Users\\me\\report.txt", 70001));
        bin_.AddFile("D4E5F6.doc", "b", BinRecordBytes(1, "C:\\Users\\me\\letter.doc", 1));
        MakeFolder(bin_.Data("G7H8I9"));
        MakeFolder(bin_.Data("G7H8I9") + "\\sub");
        WriteFileBytes(bin_.Data("G7H8I9") + "\\sub\\inside.txt", std::string(2999, 'c'));
        WriteFileBytes(bin_.Record("G7H8I9"), BinRecordBytes(2, "C:\\Users\\me\\old", 2999));
        WriteFileBytes(bin_.UserFolder() + "desktop.ini", "[.ShellClassInfo]");
        bin_.AddFile("J0K1L2.txt", "theirs", BinRecordBytes(2, "C:\\Users\\other\\x.txt", 6), bin_.OtherUserFolder());
    }
    void ExpectOthersUntouched() {
        EXPECT_EQ(ReadFileBytes(bin_.Canary()), "canary contents");
        EXPECT_TRUE(Exists(bin_.UserFolder() + "desktop.ini"));
        EXPECT_EQ(ReadFileBytes(bin_.OtherUserFolder() + "$RJ0K1L2.txt"), "theirs");
        EXPECT_TRUE(Exists(bin_.OtherUserFolder() + "$IJ0K1L2.txt"));
    }
    CleanSettingsKeys clean_;
    BinDrive bin_;
};

}  // namespace

TEST_F(BinRun, TheQuestionCountsNamesAndSizesTheItemsAndNoTouchesNothing) {
    Process program(BinCommand());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    std::string question = AnswerMessageBox(box, IDNO);
    for (const std::string& part :
         {std::string("Erase the 3 items in the Recycle Bin (") + ByteSize(70001 + 1 + 2999) + ", on drive Q:)",
          std::string("C:\\Users\\me\\report.txt (") + ByteSize(70001) + ")", std::string("C:\\Users\\me\\letter.doc"),
          std::string("C:\\Users\\me\\old"), std::string("cannot be restored")})
        EXPECT_NE(question.find(part), std::string::npos) << part << " in:\n" << question;
    EXPECT_EQ(question.find("other"), std::string::npos) << question;
    EXPECT_EQ(program.WaitExit(), 0u);
    for (const char* id : {"A1B2C3.txt", "D4E5F6.doc", "G7H8I9"}) {
        EXPECT_TRUE(Exists(bin_.Data(id))) << id;
        EXPECT_TRUE(Exists(bin_.Record(id))) << id;
    }
    ExpectOthersUntouched();
}

TEST_F(BinRun, YesErasesAndTheEndNamesWhatStayedWithItsRecord) {
    {
        vx::UniqueFile held(CreateFileW(vx::Wide("\\\\?\\" + bin_.Data("D4E5F6.doc")).c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        Process program(BinCommand());
        std::string text = YesAndReport(program);
        EXPECT_NE(text.find("2 of 3 items in the Recycle Bin were erased"), std::string::npos) << text;
        EXPECT_NE(text.find("These stay in the Recycle Bin as they were, and can still be restored:\n"
                            "C:\\Users\\me\\letter.doc"),
                  std::string::npos)
            << text;
        EXPECT_EQ(program.WaitExit(), 0u);
        EXPECT_TRUE(Exists(bin_.Data("D4E5F6.doc")));
        EXPECT_TRUE(Exists(bin_.Record("D4E5F6.doc")));
        for (const char* id : {"A1B2C3.txt", "G7H8I9"}) {
            EXPECT_FALSE(Exists(bin_.Data(id))) << id;
            EXPECT_FALSE(Exists(bin_.Record(id))) << id;
        }
        ExpectOthersUntouched();
    }
    // Let go, what stayed goes the next time.
    Process program(BinCommand());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(AnswerMessageBox(box, IDYES).find("Erase the 1 item in the Recycle Bin"), std::string::npos);
    HWND report = NextMessageBox(program.id(), box);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(AnswerMessageBox(report, IDOK), "The Recycle Bin has been erased: 1 item.");
    EXPECT_EQ(program.WaitExit(), 0u);
    EXPECT_FALSE(Exists(bin_.Data("D4E5F6.doc")));
    EXPECT_FALSE(Exists(bin_.Record("D4E5F6.doc")));
    ExpectOthersUntouched();
}

// A record may claim any size: the question's total never wraps round to a
// small one, and a drive whose bin is empty is not among those it names.
TEST_F(BinRun, TheQuestionsTotalNeverWrapsAndNamesOnlyDrivesWhoseBinHoldsItems) {
    bin_.AddFile("K1L2M3.img", "k", BinRecordBytes(2, "C:\\Users\\me\\claims.img", UINT64_MAX - 70000));
    TempDir other;
    MakeFolder(other / "$Recycle.Bin");
    MakeFolder(other / ("$Recycle.Bin\\" + vx::CurrentUserSid()));
    WriteFileBytes(other / ("$Recycle.Bin\\" + vx::CurrentUserSid() + "\\desktop.ini"), "[.ShellClassInfo]");
    DosDevice r("r:", other.path());
    Process program(BinCommand());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    std::string question = AnswerMessageBox(box, IDNO);
    EXPECT_NE(question.find("Erase the 4 items in the Recycle Bin (at least " + ByteSize(UINT64_MAX) + ", on drive Q:)"),
              std::string::npos)
        << question;
    EXPECT_NE(question.find("C:\\Users\\me\\claims.img (" + ByteSize(UINT64_MAX - 70000) + ")"),
              std::string::npos)
        << question;
    EXPECT_EQ(question.find("R:"), std::string::npos) << question;
    EXPECT_EQ(program.WaitExit(), 0u);
    ExpectOthersUntouched();
}

// The end tells an item kept as it was, which the bin can still restore,
// from one whose zeros were written before it resisted.
TEST_F(BinRun, TheEndTellsItemsKeptAsTheyWereFromItemsEmptied) {
    vx::UniqueFile whole(CreateFileW(vx::Wide("\\\\?\\" + bin_.Data("D4E5F6.doc")).c_str(), GENERIC_READ, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
    // Its holder lets it be written, not deleted.
    vx::UniqueFile emptied(CreateFileW(vx::Wide("\\\\?\\" + bin_.Data("A1B2C3.txt")).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(whole && emptied);
    Process program(BinCommand());
    std::string text = YesAndReport(program);
    EXPECT_NE(text.find("1 of 3 items in the Recycle Bin was erased."), std::string::npos) << text;
    EXPECT_NE(text.find("These stay in the Recycle Bin as they were, and can still be restored:\n"
                        "C:\\Users\\me\\letter.doc (" + ByteSize(1) + ")\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("These stay in the Recycle Bin emptied or partly erased: restoring them gives back only "
                        "what is left of them:\nC:\\Users\\me\\report.txt (" + ByteSize(70001) + ")"),
              std::string::npos)
        << text;
    EXPECT_EQ(program.WaitExit(), 0u);
    whole.reset();
    emptied.reset();
    EXPECT_EQ(ReadFileBytes(bin_.Data("D4E5F6.doc")), "b");
    EXPECT_EQ(ReadFileBytes(bin_.Data("A1B2C3.txt")), "");
    for (const char* id : {"A1B2C3.txt", "D4E5F6.doc"}) EXPECT_TRUE(Exists(bin_.Record(id))) << id;
    EXPECT_FALSE(Exists(bin_.Data("G7H8I9")));
    ExpectOthersUntouched();
}

TEST_F(BinRun, AFileInADeletedFolderThatResistsIsAskedAboutUnderTheProgressWindow) {
    vx::UniqueFile held(CreateFileW(vx::Wide("\\\\?\\" + bin_.Data("G7H8I9") + "\\sub\\inside.txt").c_str(),
                                    GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    Process program(BinCommand());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    AnswerMessageBox(box, IDYES);
    HWND prompt = FindTopWindow(program.id(), "TForm5", "Vornimax");
    ASSERT_NE(prompt, nullptr);
    EXPECT_NE(FindTopWindow(program.id(), "TForm4", "Deleting - Vornimax", 0), nullptr);
    EXPECT_NE(WindowText(FindChild(prompt, TForm5::Label1)).find("'inside.txt'"), std::string::npos);
    Click(FindChild(prompt, TForm5::Button1));  // Skip
    HWND report = NextMessageBox(program.id(), box);
    ASSERT_NE(report, nullptr);
    std::string text = AnswerMessageBox(report, IDOK);
    // Nothing of the folder went: it can still be restored whole.
    EXPECT_NE(text.find("These stay in the Recycle Bin as they were, and can still be restored:\n"
                        "C:\\Users\\me\\old (" + ByteSize(2999) + ")"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("emptied"), std::string::npos) << text;
    EXPECT_EQ(program.WaitExit(), 0u);
    EXPECT_TRUE(Exists(bin_.Record("G7H8I9")));
    EXPECT_FALSE(Exists(bin_.Data("A1B2C3.txt")));
    ExpectOthersUntouched();
}

TEST(BinRunEmpty, AnEmptyBinSaysSoAndAsksNothing) {
    CleanSettingsKeys clean;
    BinDrive bin;  // the user's folder there, and empty
    WriteFileBytes(bin.UserFolder() + "desktop.ini", "[.ShellClassInfo]");
    Process program(BinCommand());
    HWND box = WaitForMessageBox(program.id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(AnswerMessageBox(box, IDOK), "The Recycle Bin is empty: there is nothing to erase.");
    EXPECT_EQ(program.WaitExit(), 0u);
    EXPECT_TRUE(Exists(bin.UserFolder() + "desktop.ini"));
}

// An item Windows kept encrypted (as the stand-in shows it): what encryption
// worked from lies in the free space of its drive, and the end of the bin's
// erase says so and offers the wipe there, as the Erase button's run does.
TEST_F(BinRun, AnEncryptedItemsEndOffersTheWipeOfItsDrive) {
    TForm1 form;
    form.Create();
    Form1 = &form;
    StoredAs stored;
    stored.name = L"$RA1B2C3.txt";
    stored.attributes = FILE_ATTRIBUTE_ENCRYPTED;
    std::vector<std::string> texts;
    std::thread answers([&] {
        // The question, the report, then the offer, declined.
        for (int answer : {IDYES, IDOK, IDNO}) {
            HWND box = FindTopWindow(0, "#32770", "Vornimax", 20000);
            if (!box) return;
            texts.push_back(AnswerMessageBox(box, answer));
            WaitUntil([&] { return !IsWindow(box); });
        }
    });
    {
        StorageSlots slots(stored);
        ASSERT_TRUE(slots.found());
        form.EraseRecycleBin();
    }
    answers.join();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[1].find("The Recycle Bin has been erased: 3 items."), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("compressed or encrypted"), std::string::npos) << texts[2];
    EXPECT_NE(texts[2].find("Wipe the free space of"), std::string::npos) << texts[2];
    EXPECT_FALSE(Exists(bin_.Data("A1B2C3.txt")));
    EXPECT_TRUE(IsWindowEnabled(form.Handle()));
    ExpectOthersUntouched();
    Form1 = nullptr;
    form.Destroy();
}
