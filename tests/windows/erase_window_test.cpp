// The erase run in its progress window and the Erase command with its
// question, on real files and the real windows.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/windows/erase_window.h"
#include "app/windows/free_space_window.h"
#include "app/windows/main_window.h"
#include "app/operations/free_space_wipe.h"
#include "common/path_parts.h"
#include "settings_fixture.h"
#include "small_volume.h"
#include "storage_stand_ins.h"
#include "test_support.h"
#include "ui/application.h"

using namespace vxtest;

namespace {

// Converts the Win32 BOOL to bool so EXPECT_EQ can compare it with the table's flags.
bool Visible(TForm4& form, int id) { return IsWindowVisible(form.Item(id)) != FALSE; }

// Every erase question ends with this text; the ConfirmErase test appends it to each expected
// question.
const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";

}  // namespace

TEST(EraseListItems, ProgressControlsAndCountsFollowTheRows) {
    // Each case builds real items, erases them, and then checks which bars and labels are shown,
    // their texts, the rows left, and the last path shown.
    struct Case {
        const char* name;
        const char* rows;  // f: file, d: folder with two files, m: missing file (fails)
        bool fileBars;     // ProgressBar1 and Label2
        bool rowBars;      // ProgressBar2 and Label1
        const char* label1;
        const char* label2;
        int rowsLeft;
        int rowPosition;
    } cases[] = {
        {"one file", "f", true, false, "1/1", "1/1", 0, 0},  // Label1 is set, but hidden
        {"one folder", "d", true, false, "1/1", "2/2", 0, 0},
        {"several files", "fff", false, true, "3/3", "1/1", 0, 3},
        {"a mix", "fdf", true, true, "3/3", "1/1", 0, 3},
        // The count is of erased rows: after the first row failed, the last
        // row shows 2/3. The failed file row still moved the bar.
        {"first row fails", "mff", false, true, "2/3", "1/1", 1, 3},
        {"last row fails", "fm", false, true, "2/2", "1/1", 1, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        vx::SelectionList list;
        std::string last;
        int n = 0;
        for (const char* kind = c.rows; *kind; ++kind, ++n) {
            std::string path = dir / ("item" + std::to_string(n));
            // A folder row gets two files, so its file count reads 2/2. Its listed path ends in a
            // backslash, which is what L3 shows.
            if (*kind == 'd') {
                MakeFolder(path);
                WriteFileBytes(path + "\\a.txt", "a");
                WriteFileBytes(path + "\\b.txt", "b");
                list.AddFolder(path, 0);
                path += "\\";
            } else {
                WriteFileBytes(path, "contents");
                list.AddFile(path, 0);
                // Added while present, then deleted, so the row is in the list but the erase finds
                // nothing and the row fails.
                if (*kind == 'm') DeleteFileA(path.c_str());
            }
            last = path;
        }
        TForm4 form;
        form.Create();
        // The form works on a list it does not own; it outlives the form within each case.
        form.ListItems = &list;
        form.Show();
        // Returns true for a finished run even when rows failed, as in the two failing cases.
        EXPECT_TRUE(form.EraseListItems()) << c.name;
        EXPECT_EQ(Visible(form, TForm4::ProgressBar1), c.fileBars) << c.name;
        EXPECT_EQ(Visible(form, TForm4::Label2), c.fileBars) << c.name;
        EXPECT_EQ(Visible(form, TForm4::ProgressBar2), c.rowBars) << c.name;
        EXPECT_EQ(Visible(form, TForm4::Label1), c.rowBars) << c.name;
        EXPECT_EQ(form.Text(TForm4::Label1), c.label1) << c.name;
        EXPECT_EQ(form.Text(TForm4::Label2), c.label2) << c.name;
        // Failed rows stay in the list, and the per-kind counts agree with the row count.
        EXPECT_EQ(static_cast<int>(list.Count()), c.rowsLeft) << c.name;
        EXPECT_EQ(list.FileCount() + list.FolderCount(), c.rowsLeft) << c.name;
        if (c.rowBars) {
            EXPECT_EQ(form.ProgressPosition(TForm4::ProgressBar2), c.rowPosition) << c.name;
        }
        EXPECT_EQ(form.Text(TForm4::L3), last) << c.name;
    }
}

TEST(EraseListItems, OneFileShowsItsNameAndPath) {
    TempDir dir;
    vx::SelectionList list;
    std::string path = dir / "report & notes.txt";
    WriteFileBytes(path, "x");
    list.AddFile(path, 0);
    TForm4 form;
    form.Create();
    form.ListItems = &list;
    EXPECT_TRUE(form.EraseListItems());
    // L1 shows the file's name with "&" literal; L2, the path line, stays empty.
    EXPECT_EQ(form.Text(TForm4::L1), "report & notes.txt");
    EXPECT_EQ(form.Text(TForm4::L2), "");
    EXPECT_EQ(form.ProgressPosition(TForm4::ProgressBar1), 0);
    // The file is gone from disk.
    EXPECT_FALSE(Exists(path));
}

TEST(EraseListItems, CancelStopsAtTheNextRowAndAnEmptyListIsDone) {
    TempDir dir;
    vx::SelectionList list;
    WriteFileBytes(dir / "1.txt", "1");
    WriteFileBytes(dir / "2.txt", "2");
    list.AddFile(dir / "1.txt", 0);
    list.AddFile(dir / "2.txt", 0);
    TForm4 form;
    form.Create();
    form.ListItems = &list;
    form.Show();
    // Cancel is clicked before the run starts, so the run ends at once and returns false with both
    // rows and files untouched.
    Click(form.Item(TForm4::Button1));
    EXPECT_TRUE(WaitUntil([&] { return form.CancelRequested; }));
    EXPECT_FALSE(form.EraseListItems());
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(Exists(dir / "1.txt"));
    // A close request from the system does not take the window away.
    PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
    ui::app.ProcessMessages();
    EXPECT_TRUE(IsWindowVisible(form.Handle()));

    vx::SelectionList empty;
    form.ListItems = &empty;
    // The flag stays set until cleared here; an empty list then counts as done.
    form.CancelRequested = false;
    EXPECT_TRUE(form.EraseListItems());
}

TEST(RunEraseWindow, FreesTheWindowAndEnablesTheMainWindow) {
    TempDir dir;
    vx::SelectionList list;
    WriteFileBytes(dir / "1.txt", "1");
    list.AddFile(dir / "1.txt", 0);
    // The main window disabled during the run, and the prompt's place, are
    // seen in windows_test.cpp while a prompt holds the run.
    HWND main = CreateWindowA("STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Runs the whole erase, and afterwards Form4 is cleared, the owner enabled, and no TForm4
    // window left.
    RunEraseWindow(main, list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(Form4, nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(FindTopWindow(0, "TForm4", nullptr, 0), nullptr);
    DestroyWindow(main);
}

namespace {

// The main window, created in this process as the program creates it.
struct MainWindow {
    // Form1 is set after Create here, and the destructor clears it before the form member is
    // destroyed.
    MainWindow() {
        form.Create();
        Form1 = &form;
    }
    ~MainWindow() { Form1 = nullptr; }
    TForm1 form;
};

// Presses the Erase button's command and answers its question; returns the
// question's text ("" when none came).
std::string AnswerErase(TForm1& form, int answer, bool viaButton = true) {
    // Waits up to 2 s for a dialog with the program's caption and clicks answer; question stays ""
    // when none appears.
    std::string question;
    WindowWatcher watcher("#32770", "Vornimax", [&](HWND box) {
        question = MessageBoxText(box);
        Click(GetDlgItem(box, answer));
    }, 2000);
    // Either goes through the button handler or calls ConfirmErase directly with the current row
    // count.
    if (viaButton)
        form.Button4Click();
    else
        form.ConfirmErase(static_cast<int>(form.List().Count()));
    watcher.found();
    return question;
}

}  // namespace

TEST(ConfirmErase, QuestionNamesTheItemOrCountsThemAndNamesEveryRootThatGoes) {
    TempDir dir, stick, shared;
    MakeFolder(dir / "old");
    WriteFileBytes(dir / "report.txt", "r");
    // Maps drive letter q: and a UNC share onto temp folders, so root rows exist without real
    // devices.
    DosDevice drive("q:", stick.path());
    DosDevice share("unc/server/share", shared.path());
    struct Case {
        std::vector<std::string> rows;  // folders end in "\"
        std::string question;
    } cases[] = {
        {{dir / "report.txt"}, "Are you sure you want to delete 'report.txt'?"},
        {{dir / "old\\"}, "Are you sure you want to remove the folder 'old' and all its contents?"},
        {{"q:\\"}, "Are you sure you want to remove all files and folders on drive Q:?"},
        {{"\\\\server\\share"}, "Are you sure you want to remove all files and folders on \\\\server\\share?"},
        {std::vector<std::string>(5, dir / "report.txt"), "Are you sure you want to delete these 5 items?"},
        {{dir / "report.txt", "Q:\\", dir / "old\\"},
         "Are you sure you want to delete these 3 items, among them all files and folders on drive Q:?"},
        {{"\\\\server\\share\\", dir / "report.txt", "Q:\\"},
         "Are you sure you want to delete these 3 items, among them all files and folders on \\\\server\\share and "
         "drive Q:?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        MainWindow main;
        for (const std::string& row : c.rows) {
            // Rows ending in a backslash, or root paths, go in as folders; the rest go in as
            // files.
            if (row.back() == '\\' || vx::IsRootPath(row))
                ASSERT_TRUE(main.form.AddFolderItem(row, 0)) << row;
            else
                ASSERT_TRUE(main.form.AddFileItem(row, 0)) << row;
        }
        EXPECT_EQ(AnswerErase(main.form, IDNO, false), c.question + kCaution);
    }
}

TEST(Button4Click, NoChangesNothingYesErasesAndAnEmptyListAsksNothing) {
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "a");
    MakeFolder(dir / "b");
    WriteFileBytes(dir / "b\\c.txt", "c");
    MainWindow main;
    // With no rows, no question appears and nothing is clicked.
    EXPECT_EQ(AnswerErase(main.form, IDNO), "");  // empty list: no question

    main.form.AddFileItem(dir / "a.txt", 0);
    main.form.AddFolderItem(dir / "b", 0);
    // The missing file is refused, so only 2 rows remain to be asked about.
    main.form.AddFileItem(dir / "missing.txt", 0);  // refused: not there
    EXPECT_NE(AnswerErase(main.form, IDNO), "");
    EXPECT_EQ(main.form.List().Count(), 2u);
    EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "a");
    EXPECT_EQ(ReadFileBytes(dir / "b\\c.txt"), "c");

    // Yes erases both rows from disk, re-enables the main window and refreshes the totals to 0.
    EXPECT_NE(AnswerErase(main.form, IDYES), "");
    EXPECT_EQ(main.form.List().Count(), 0u);
    EXPECT_FALSE(Exists(dir / "a.txt"));
    EXPECT_FALSE(Exists(dir / "b"));
    EXPECT_TRUE(IsWindowEnabled(main.form.Handle()));
    EXPECT_EQ(main.form.StatusText(TForm1::StatusBar1, 0), "0 Files");
    EXPECT_EQ(main.form.StatusText(TForm1::StatusBar1, 1), "0 Folders");
}

TEST(ReportRefusedItems, NamesEachRefusedSystemFolderAndWhyOnce) {
    MainWindow main;
    EXPECT_FALSE(main.form.AddFolderItem("C:\\", 0));
    EXPECT_FALSE(main.form.AddFolderItem("c:\\Windows", 0));
    EXPECT_FALSE(main.form.AddFolderItem("C:\\", 0));
    std::string text;
    WindowWatcher watcher("#32770", "Vornimax", [&](HWND box) { text = AnswerMessageBox(box, IDOK); }, 2000);
    main.form.ReportRefusedItems();
    EXPECT_TRUE(watcher.found());
    EXPECT_EQ(text,
              "'C:\\' was not added: it is the drive Windows runs from, and erasing it would erase Windows.\n"
              "'c:\\Windows' was not added: it is the Windows folder, and erasing it would erase Windows.");
    EXPECT_EQ(main.form.List().Count(), 0u);
}

TEST(Button4Click, TheRunsEndNamesTheDrivesWhereOldContentsLieAndYesWipesThem) {
    // Encrypted files, as the stand-in shows them: what encryption worked
    // from lies in the free space of their volumes. One is a small volume of
    // the test's own (mounted on a folder, which is what names it); the
    // other is the drive of the test's folders, which only No ever meets.
    CleanSettingsKeys clean;
    // The encrypted attributes make the run's end offer a free-space wipe for each volume the
    // files were on: the small mounted volume and the drive of the temp folders.
    TempDir dir, other;
    SmallVolume volume(dir / "volume\\");
    // Without the small volume the test has nothing to offer a wipe on, so it is skipped.
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused here";
    // The volume's folder without its trailing backslash is how the offer names it.
    std::string small = volume.folder().substr(0, volume.folder().size() - 1);
    std::string drive = "drive " + other.path().substr(0, 2);
    struct Case {
        std::vector<std::string> files;
        int answer;
        std::string where;
    } cases[] = {
        {{volume.folder() + "ledger.bin", other / "ledger.bin", volume.folder() + "plain.bin"}, IDNO,
         small + " and " + drive},
        {{volume.folder() + "ledger.bin"}, IDYES, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        MainWindow main;
        for (const std::string& file : c.files) {
            WriteFileBytes(file, "secret");
            ASSERT_TRUE(main.form.AddFileItem(file, 0));
        }
        StoredAs stored;
        stored.name = L"ledger.bin";
        stored.attributes = FILE_ATTRIBUTE_ENCRYPTED;
        std::vector<std::string> texts;
        bool offerHasHelp = false;
        // Button4Click blocks in modal message boxes on this thread, so a second thread answers
        // them: step 0 is the erase question, step 1 the offer, and step 2 the result after Yes.
        std::thread answers([&] {
            // The erase question, the offer, and after Yes the wipe's result.
            // Yes is only ever given to an offer for the small volume alone.
            for (int step = 0; step < (c.answer == IDYES ? 3 : 2); ++step) {
                HWND box = FindTopWindow(0, "#32770", "Vornimax", 20000);
                if (!box) return;
                if (step == 1) offerHasHelp = GetDlgItem(box, IDHELP) != nullptr;
                std::string text = MessageBoxText(box);
                int button = step == 0 ? IDYES : step == 2 ? IDOK : c.answer;
                // Yes goes only to an offer that names exactly c.where; any other offer gets No,
                // which ends the thread.
                if (step == 1 && text.find("free space of " + c.where + ",") == std::string::npos) button = IDNO;
                texts.push_back(AnswerMessageBox(box, button));
                // Waits for the box to close, so the next search does not find the same box again.
                WaitUntil([&] { return !IsWindow(box); });
                if (button == IDNO) return;
            }
        });
        {
            // The encrypted attributes apply only while Button4Click runs.
            StorageSlots slots(stored);
            ASSERT_TRUE(slots.found());
            main.form.Button4Click();
        }
        answers.join();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_NE(texts[1].find("compressed or encrypted"), std::string::npos) << texts[1];
        EXPECT_NE(texts[1].find("free space of " + c.where + ","), std::string::npos) << texts[1];
        // The wipe's own question, as Wipe Free asks it: what it will write
        // on each drive, and Help.
        // (The other drive's free space changes with whatever else runs.)
        uint64_t smallFree = 0;
        ASSERT_TRUE(vx::FreeSpaceOf(volume.folder(), smallFree));
        // The offer states the small volume's free space as ByteSize prints it, read here after
        // the run.
        EXPECT_NE(texts[1].find("Wipe the free space of " + c.where + "?\n\nVornimax will write " +
                                ByteSize(smallFree) + " of zeros into the free space of " + small),
                  std::string::npos)
            << texts[1];
        if (c.files.size() > 2) {
            EXPECT_NE(texts[1].find(" of zeros into the free space of " + drive + " and then delete them."),
                      std::string::npos)
                << texts[1];
        }
        EXPECT_NE(texts[1].find("Press Help"), std::string::npos) << texts[1];
        EXPECT_TRUE(offerHasHelp);
        EXPECT_EQ(main.form.List().Count(), 0u);
        if (c.answer == IDYES) {
            ASSERT_EQ(texts.size(), 3u);
            EXPECT_NE(texts[2].find("has been wiped"), std::string::npos) << texts[2];
        }
        EXPECT_TRUE(IsWindowEnabled(main.form.Handle()));
        uint64_t freeBytes = 0;
        ASSERT_TRUE(vx::FreeSpaceOf(volume.folder(), freeBytes));
        // More than 4,000,000 bytes are free again, so no zeros were left behind after No or after
        // the wipe.
        EXPECT_GT(freeBytes, 4000000u);
    }
    // A run that left nothing in the free space asks nothing more.
    MainWindow main;
    // A file without encrypted attributes leaves nothing to wipe, so after the erase question no
    // further box appears.
    WriteFileBytes(volume.folder() + "plain.bin", "plain");
    ASSERT_TRUE(main.form.AddFileItem(volume.folder() + "plain.bin", 0));
    EXPECT_NE(AnswerErase(main.form, IDYES), "");
    EXPECT_EQ(FindTopWindow(0, "#32770", "Vornimax", 0), nullptr);
}

TEST(Button4Click, TheRunsEndNamesTheRowsItLeftUntouchedWhichStayInTheList) {
    TempDir dir;
    // Q:\file.txt is added while q: maps to a and erased while it maps to b. gone.txt is deleted
    // and moved is renamed after adding.
    std::string a = dir / "a", b = dir / "b", gone = dir / "gone.txt", moved = dir / "moved";
    for (const std::string& volume : {a, b}) {
        MakeFolder(volume);
        WriteFileBytes(volume + "\\file.txt", volume == a ? "added" : "canary");
    }
    WriteFileBytes(gone, "g");
    MakeFolder(moved);
    WriteFileBytes(dir / "erased.txt", "e");
    MainWindow main;
    {
        DosDevice q("q:", a);
        ASSERT_TRUE(main.form.AddFileItem("Q:\\file.txt", 0));
    }
    ASSERT_TRUE(main.form.AddFileItem(gone, 0));
    ASSERT_TRUE(main.form.AddFolderItem(moved, 0));
    ASSERT_TRUE(main.form.AddFileItem(dir / "erased.txt", 0));
    DeleteFileA(gone.c_str());
    ASSERT_TRUE(MoveFileA(moved.c_str(), (dir / "moved-since").c_str()));
    // The earlier mapping's scope has ended; q: is mapped again, to b, for the run.
    DosDevice q("q:", b);

    std::vector<std::string> texts;
    std::thread answers([&] {
        for (int step = 0; step < 2; ++step) {
            HWND box = FindTopWindow(0, "#32770", "Vornimax", 20000);
            if (!box) return;
            texts.push_back(AnswerMessageBox(box, step == 0 ? IDYES : IDOK));
            WaitUntil([&] { return !IsWindow(box); });
        }
    });
    main.form.Button4Click();
    answers.join();
    ASSERT_EQ(texts.size(), 2u);
    // The end report lists missing paths first, then paths that now lead elsewhere, and says those
    // rows stay.
    EXPECT_EQ(texts[1],
              "Vornimax found nothing at these paths: they were moved, renamed or deleted since they were added, so "
              "nothing was erased there:\n" +
                  gone + "\n" + moved + "\\" +
                  "\n\nThese paths lead to other files or folders than the items that were added (a drive letter or "
                  "a name that now names something else), so Vornimax left them alone:\nQ:\\file.txt"
                  "\n\nThey stay in the list.");
    // Only erased.txt leaves the list, and b's file keeps its contents.
    EXPECT_EQ(main.form.List().Count(), 3u);
    EXPECT_FALSE(Exists(dir / "erased.txt"));
    EXPECT_EQ(ReadFileBytes(b + "\\file.txt"), "canary");
}
