// The main window's list: totals, "&Remove Item", files dropped from the
// shell under Form8 (a real WM_DROPFILES), Cancel during a drop, and the
// file-open dialog driven through its window.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "app/windows/batch_window.h"
#include "app/windows/main_window.h"
#include "common/text.h"
#include "test_support.h"
#include "ui/application.h"

using namespace vxtest;

namespace {

// What Form8 showed while a batch ran, seen by a hook on this thread.
struct BatchWatch {
    std::vector<std::string> names;  // every text put into Label1
    // Starts true and is only ever cleared by WatchLabel, so after a batch it tells whether every
    // text Label1 received kept "&" literal.
    bool labelShowsAmpersand = true;  // Label1 never took "&" as an accelerator
    // Starts true and is cleared by WatchLabel the first time the main window is found enabled
    // while Label1 takes a name.
    bool mainDisabled = true;         // the main window was disabled at every name
    // Compared after the new name is pushed, so names.size() is at least 1 there and the default 0
    // never triggers a click.
    size_t cancelAt = 0;              // click "&Cancel" while this name (1-based) shows
    HHOOK hook = nullptr;
};
// The hook procedure gets no user data, so it reaches its record through this global; Watching
// sets it for one scope and clears it, and WatchLabel does nothing while it is null.
BatchWatch* watch = nullptr;

// A WH_CALLWNDPROC hook on this thread sees each WM_SETTEXT sent to Form8's Label1 before the
// label handles it. It records the text and checks SS_NOPREFIX and the main window's state at that
// moment. It can also press Cancel while a chosen name is current.
LRESULT CALLBACK WatchLabel(int code, WPARAM wp, LPARAM lp) {
    auto* call = reinterpret_cast<CWPSTRUCT*>(lp);
    // Form8 is checked because the hook also sees messages sent when no batch window exists,
    // before and after the batch.
    if (code == HC_ACTION && watch && Form8 && call->message == WM_SETTEXT &&
        call->hwnd == Form8->Item(TForm8::Label1)) {
        // lParam is read as a UTF-16 string and turned into UTF-8 for comparison with the expected
        // names.
        watch->names.push_back(vx::Utf8(reinterpret_cast<const wchar_t*>(call->lParam)));
        if (!(GetWindowLongA(call->hwnd, GWL_STYLE) & SS_NOPREFIX)) watch->labelShowsAmpersand = false;
        if (IsWindowEnabled(Form1->Handle())) watch->mainDisabled = false;
        // With cancelAt 2 the click lands while the second item's name is being set, so the batch
        // sees the request during that item: CancelDuringADrop expects f0 and f1 only.
        if (watch->names.size() == watch->cancelAt) Click(Form8->Item(TForm8::Button1));
    }
    // The message is passed on unchanged, so the label still shows the text the hook recorded.
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Installs the hook for one scope and removes it in the destructor, so later tests run without it.
// Only one can be live at a time, because all of them share the one global.
class Watching {
public:
    explicit Watching(BatchWatch& w) {
        watch = &w;
        // Scoped to the current thread; the drop is sent with SendMessageA on this thread, so
        // Form8 and its label run here too.
        w.hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchLabel, nullptr, GetCurrentThreadId());
    }
    ~Watching() {
        // Unhooks through the global, which must still point at the record the constructor was
        // given.
        UnhookWindowsHookEx(watch->hook);
        watch = nullptr;
    }
};

class AddingTest : public ::testing::Test {
protected:
    // Form1 points at this fixture's form before Create, because WatchLabel and the batch code
    // read the main window through that global.
    void SetUp() override {
        Form1 = &form;
        form.Create();  // shows the window, as a start without arguments does
        ASSERT_TRUE(IsWindowVisible(form.Handle()));
    }
    // Clears the shared application's hint callback and the global, so nothing left over refers to
    // the form, which is destroyed with the fixture.
    void TearDown() override {
        ui::app.onHint = nullptr;
        Form1 = nullptr;
    }

    HWND Control(int id) const { return form.Item(id); }
    std::string Status(int bar, int panel) const { return form.StatusText(bar, panel); }
    // Rows of the list model as "path|word", where the word is "File" or "Folder" in the expected
    // values.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (size_t i = 0; i < form.List().Count(); ++i)
            rows.push_back(form.List().At(i).path + "|" + form.List().At(i).Word());
        return rows;
    }
    // The list control's own idea of the rows, as it would draw them.
    std::vector<std::string> ShownRows() const {
        // Reads each row's two columns back from the control. Comparing with Rows() checks that
        // the view draws what the model holds.
        std::vector<std::string> rows;
        HWND view = Control(TForm1::ListView1);
        for (int i = 0; i < ListView_GetItemCount(view); ++i) {
            // The 16-char buffer holds "File" and "Folder"; a path longer than MAX_PATH would come
            // back cut short.
            char path[MAX_PATH] = {}, kind[16] = {};
            ListView_GetItemText(view, i, 0, path, sizeof path);
            ListView_GetItemText(view, i, 1, kind, sizeof kind);
            rows.push_back(std::string(path) + "|" + kind);
        }
        return rows;
    }
    void Select(int row) {
        // Adds row to the selection without clearing others, so several calls build a
        // multi-selection; the view is not single-select, which the first test checks.
        ListView_SetItemState(Control(TForm1::ListView1), row, LVIS_SELECTED, LVIS_SELECTED);
    }
    void Drop(const std::vector<std::string>& paths) {
        // Sent, not posted, so the whole drop, including Form8's batch, has run and ended when
        // Drop returns.
        SendMessageA(form.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
    }
    // BM_CLICK goes through the button itself, so the form's command handling runs as it would for
    // a mouse click.
    void Press(int button) { SendMessageA(Control(button), BM_CLICK, 0, 0); }

    TForm1 form;
    TempDir dir;
};

}  // namespace

TEST_F(AddingTest, ListViewIsAReportOfTwoColumnsWithSeveralRowsSelectable) {
    HWND view = Control(TForm1::ListView1);
    LONG style = GetWindowLongA(view, GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_FALSE(style & LVS_SINGLESEL);
    EXPECT_FALSE(style & LVS_EDITLABELS);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(view) & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(GetWindowLongA(view, GWL_EXSTYLE) & WS_EX_STATICEDGE);
    EXPECT_FALSE(GetWindowLongA(view, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    char title[32] = {};
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = sizeof title;
    ASSERT_TRUE(ListView_GetColumn(view, 0, &column));
    EXPECT_STREQ(title, "Path");
    // Only the second column's width is fixed at 80.
    EXPECT_EQ(ListView_GetColumnWidth(view, 1), 80);
}

TEST_F(AddingTest, TotalsCountInThePluralAndTheSelectedPathStaysAfterItsRowIsRemoved) {
    std::string file = dir / "one.txt";
    WriteFileBytes(file, "1");
    ASSERT_TRUE(form.AddFileItem(file, 0));
    // Adding a row leaves the status bar alone; the totals appear only after UpdateTotals.
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "");  // adding alone does not refresh
    form.UpdateTotals();
    // The plural is used even for one: "1 Files".
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "1 Files");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "0 Folders");
    EXPECT_EQ(Status(TForm1::StatusBar2, 1), "");  // nothing selected yet

    Select(0);
    form.ListView1Click();
    EXPECT_EQ(Status(TForm1::StatusBar2, 1), file);
    // Button3 is "&Remove Item". It lowers the totals but leaves StatusBar2's path as
    // ListView1Click last set it.
    Press(TForm1::Button3);
    EXPECT_EQ(form.List().Count(), 0u);
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "0 Files");
    EXPECT_EQ(Status(TForm1::StatusBar2, 1), file);
}

TEST_F(AddingTest, RemovingAMixedSelectionLowersEachCounterAndKeepsTheOthersInOrder) {
    std::vector<std::string> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        files.push_back(dir / name);
        WriteFileBytes(files.back(), name);
    }
    MakeFolder(dir / "D1");
    MakeFolder(dir / "D2");
    // Rows: a, D1\, b, c, D2\ ; selected: a, D1\, c.
    form.AddFileItem(files[0], 0);
    // A folder given without a trailing backslash is listed with one, as the expected
    // "D2\\|Folder" row shows.
    form.AddFolderItem(dir / "D1", 0);
    form.AddFileItem(files[1], 0);
    form.AddFileItem(files[2], 0);
    form.AddFolderItem(dir / "D2", 0);
    Select(0);
    Select(1);
    Select(3);
    form.ListView1Click();
    // The panels count the whole list, not the selection: 3 files (a, b, c) and 2 folders.
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "3 Files");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "2 Folders");

    Press(TForm1::Button3);
    EXPECT_EQ(form.FileCount(), 1);
    EXPECT_EQ(form.FolderCount(), 1);
    std::vector<std::string> left = {files[1] + "|File", dir / "D2\\|Folder"};
    EXPECT_EQ(Rows(), left);
    EXPECT_EQ(ShownRows(), left);
    EXPECT_EQ(ListView_GetSelectedCount(Control(TForm1::ListView1)), 0u);
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "1 Files");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "1 Folders");
    EXPECT_EQ(Status(TForm1::StatusBar2, 1), files[0]);  // the first selected at the last refresh
    for (const std::string& f : files) EXPECT_TRUE(Exists(f));  // removing touches nothing on disk

    // With nothing selected only the totals are refreshed.
    Press(TForm1::Button3);
    // Rows are unchanged: a press with no selection only refreshes the totals.
    EXPECT_EQ(Rows(), left);
}

// Rows listed before the drop are matched without regard to case and to a trailing backslash:
// LISTED.TXT matches listed.txt, and "listed" matches "Listed\\". Missing paths are skipped but
// still shown. The label shows each dropped name as given, and "R&D" checks that "&" stays
// literal.
TEST_F(AddingTest, DroppedItemsAreAddedInOrderUnderForm8SkippingRowsListedBefore) {
    std::string one = dir / "one.txt", two = dir / "R&D notes.txt", listed = dir / "listed.txt";
    for (const std::string& f : {one, two, listed}) WriteFileBytes(f, "x");
    MakeFolder(dir / "Folder");
    MakeFolder(dir / "Listed");
    form.AddFileItem(listed, 0);
    form.AddFolderItem(dir / "Listed\\", 0);
    std::string listedInOtherCase = dir / "LISTED.TXT";
    std::string listedFolderBare = dir / "listed";

    BatchWatch seen;
    {
        Watching hook(seen);
        Drop({one, listedInOtherCase, two, dir / "missing.txt", dir / "Folder", listedFolderBare});
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{listed + "|File", dir / "Listed\\|Folder", one + "|File",
                                                two + "|File", dir / "Folder\\|Folder"}));
    EXPECT_EQ(ShownRows(), Rows());
    EXPECT_EQ(seen.names, (std::vector<std::string>{"one.txt", "LISTED.TXT", "R&D notes.txt", "missing.txt",
                                                    "Folder", "listed"}));
    EXPECT_TRUE(seen.labelShowsAmpersand);
    EXPECT_TRUE(seen.mainDisabled);
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "3 Files");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "2 Folders");
    // After the batch Form8 is cleared and its window destroyed, and the main window is enabled
    // again.
    EXPECT_EQ(Form8, nullptr);
    EXPECT_EQ(FindWindowA("TForm8", nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(form.Handle()));
}

TEST_F(AddingTest, TheSameDropTwiceAddsNothingTheSecondTime) {
    std::string one = dir / "one.txt";
    WriteFileBytes(one, "1");
    MakeFolder(dir / "Folder");
    // The repeated one is added twice, giving 3 rows. The second drop finds every path among the
    // existing rows and adds nothing: 2 files, 1 folder.
    Drop({one, dir / "Folder", one});  // within one drop only earlier rows are searched
    EXPECT_EQ(form.List().Count(), 3u);
    Drop({one, dir / "Folder"});
    EXPECT_EQ(form.List().Count(), 3u);
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "2 Files");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "1 Folders");
}

// Cancel is pressed while f1.txt is shown. f1 still becomes a row, and f2 to f5 are never shown or
// added.
TEST_F(AddingTest, CancelDuringADropStopsAfterTheCurrentItemAndKeepsItsRows) {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
        WriteFileBytes(paths.back(), "x");
    }
    BatchWatch seen;
    seen.cancelAt = 2;  // "&Cancel" clicked while the second item is shown
    {
        Watching hook(seen);
        Drop(paths);
    }
    EXPECT_EQ(seen.names, (std::vector<std::string>{"f0.txt", "f1.txt"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{paths[0] + "|File", paths[1] + "|File"}));
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "2 Files");
    EXPECT_EQ(Form8, nullptr);
    EXPECT_EQ(FindWindowA("TForm8", nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(form.Handle()));
}

// A plain STATIC window is the owner. Items 0 and 1 run with it disabled, the throw at item 2
// leaves RunItemBatch, and the cleanup still runs on that path.
TEST(Form8Batch, AnExceptionFromAnItemStillTakesTheWindowAwayAndEnablesTheMainWindow) {
    HWND main = CreateWindowA("STATIC", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
    std::vector<size_t> done;
    EXPECT_THROW(RunItemBatch(
                     main, "Preparing", 5, [](size_t i) { return std::to_string(i); },
                     [&](size_t i) {
                         EXPECT_FALSE(IsWindowEnabled(main));
                         if (i == 2) throw std::runtime_error("disk gone");
                         done.push_back(i);
                     }),
                 std::runtime_error);
    EXPECT_EQ(done, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(Form8, nullptr);
    EXPECT_EQ(FindWindowA("TForm8", nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    DestroyWindow(main);
}

TEST(Form8Batch, LaysOutItsControlsAndShowsTheCallersText) {
    RECT client = {}, label1 = {}, bar = {}, cancel = {};
    std::string label2, first;
    LONG style = 0, exStyle = 0;
    int maximum = 0, position = 0;
    // A null owner is allowed. The work callback samples the window only while item 1 runs.
    RunItemBatch(
        nullptr, "Preparing files/folder to be deleted, please wait...", 3,
        [](size_t i) { return "item" + std::to_string(i); },
        [&](size_t i) {
            if (i != 1) return;
            HWND w = Form8->Handle();
            GetClientRect(w, &client);
            style = GetWindowLongA(w, GWL_STYLE);
            exStyle = GetWindowLongA(w, GWL_EXSTYLE);
            label2 = Form8->Text(TForm8::Label2);
            first = Form8->Text(TForm8::Label1);
            label1 = ChildRect(Form8->Item(TForm8::Label1));
            bar = ChildRect(Form8->Item(TForm8::ProgressBar1));
            cancel = ChildRect(Form8->Item(TForm8::Button1));
            // PBM_GETRANGE with FALSE returns the high limit, which equals the item count, 3.
            maximum = static_cast<int>(SendMessageA(Form8->Item(TForm8::ProgressBar1), PBM_GETRANGE, FALSE, 0));
            position = Form8->ProgressPosition(TForm8::ProgressBar1);
        });
    EXPECT_EQ(client.right, 370);
    EXPECT_EQ(client.bottom, 155);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_EQ(label2, "Preparing files/folder to be deleted, please wait...");
    EXPECT_EQ(first, "item1");
    EXPECT_EQ(label1.left, 8);
    EXPECT_EQ(label1.top, 80);
    EXPECT_EQ(bar.right - bar.left, 356);
    EXPECT_EQ(cancel.left, 288);
    EXPECT_EQ(cancel.top, 128);
    EXPECT_EQ(maximum, 3);
    // While item 1 (0-based) runs, the bar already reads 2, so it is stepped before each item's
    // work.
    EXPECT_EQ(position, 2);
}

namespace {

// The open dialog's "File name:" box (cmb13, or edt1 in older templates);
// text set on it lands in its edit field.
HWND FileNameEdit(HWND dialog) {
    HWND box = GetDlgItem(dialog, 0x47c);
    // GetDlgItem returns null when the template lacks the first id, so the second is tried.
    return box ? box : GetDlgItem(dialog, 0x480);
}

// The folder the dialog shows, with its trailing backslash.
std::string ShownFolder(HWND dialog) {
    wchar_t folder[4096] = {};
    // wParam is the buffer size in wide characters; if the message fails, the zeroed buffer gives
    // "".
    SendMessageW(dialog, CDM_GETFOLDERPATH, 4096, reinterpret_cast<LPARAM>(folder));
    std::string shown = vx::Utf8(folder);
    // A trailing backslash is added so the result compares equal to dir.path().
    return shown.empty() || shown.back() == '\\' ? shown : shown + "\\";
}

void TypeAndOpen(HWND dialog, const std::string& text) {
    // Waits until the dialog has handled its pending messages, so the text is not set before it
    // shows its folder.
    RoundTrip(dialog);  // it has shown its folder
    SendMessageW(FileNameEdit(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(vx::Wide(text).c_str()));
    // With a folder path in the box, OK navigates into the folder instead of closing; with file
    // names, it closes and returns them.
    Click(GetDlgItem(dialog, IDOK));
}

}  // namespace

TEST_F(AddingTest, AddFilesAddsTheChosenFilesOnceThroughTheOpenDialog) {
    // The name needs wide-character paths all the way from the dialog to the list.
    const std::string other = u8"d 😀 文件 é.txt";  // no 8-bit code page holds it
    for (std::string name : {std::string("a.txt"), std::string("b.txt"), std::string("c.txt"), other})
        WriteFileBytes(dir / name, name);
    form.AddFileItem(dir / "a.txt", 0);
    HWND edit = nullptr;
    // The callback drives the modal dialog while Press is blocked inside it.
    WindowWatcher user("#32770", nullptr, [&](HWND dialog) {
        edit = FileNameEdit(dialog);
        TypeAndOpen(dialog, dir.path());  // into the folder first
        // Navigation may lag, so the names are typed only once the dialog shows the test folder
        // (up to 5 s).
        WaitUntil([&] { return ShownFolder(dialog) == dir.path(); }, 5000);
        TypeAndOpen(dialog, "\"c.txt\" \"a.txt\" \"" + other + "\" \"b.txt\"");
    });
    Press(TForm1::Button1);
    EXPECT_TRUE(user.found());
    EXPECT_NE(edit, nullptr);
    // a.txt was already listed and is skipped. The others follow the order typed (c, the wide
    // name, b), not sorted.
    EXPECT_EQ(Rows(), (std::vector<std::string>{dir / "a.txt|File", dir / "c.txt|File", dir / (other + "|File"),
                                                dir / "b.txt|File"}));
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "4 Files");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "0 Folders");
}

TEST_F(AddingTest, CancellingTheOpenDialogOrTheFolderBrowserChangesNothing) {
    WriteFileBytes(dir / "a.txt", "a");
    {
        WindowWatcher user("#32770", nullptr, [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
        Press(TForm1::Button1);
        EXPECT_TRUE(user.found());
    }
    {
        WindowWatcher user("#32770", nullptr, [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
        Press(TForm1::Button2);
        EXPECT_TRUE(user.found());
    }
    EXPECT_EQ(form.List().Count(), 0u);
    // Both panels stay "" because nothing chosen means the totals are never refreshed.
    EXPECT_EQ(Status(TForm1::StatusBar1, 0), "");
    EXPECT_EQ(Status(TForm1::StatusBar1, 1), "");
}

namespace {

double Seconds(const std::function<void()>& work) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    work();
    QueryPerformanceCounter(&end);
    // Tick difference divided by ticks per second gives seconds.
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<std::string> NumberedFiles(const std::string& folder, int n) {
    std::vector<std::string> paths;
    // Names are 1..n with no extension, matching the bench folders' layout.
    for (int i = 1; i <= n; ++i) paths.push_back(folder + "\\" + std::to_string(i));
    return paths;
}

std::string Env(const char* name, const char* fallback) {
    char value[MAX_PATH] = {};
    // A zero return (variable not set) yields the fallback.
    return GetEnvironmentVariableA(name, value, MAX_PATH) ? value : fallback;
}

}  // namespace

// Run by bench/adding.sh (not part of the suite): VX_BENCH_DIR holds folders
// "a" and "b" of VX_BENCH_N empty files each.
TEST(AddingBench, DISABLED_DropOntoAFullListCostsAboutWhatItCostsOnAnEmptyOne) {
    int n = std::stoi(Env("VX_BENCH_N", "20000"));
    std::string root = Env("VX_BENCH_DIR", "");
    ASSERT_FALSE(root.empty());
    std::vector<std::string> a = NumberedFiles(root + "\\a", n), b = NumberedFiles(root + "\\b", n);

    // The list's own add path: the same calls a drop makes, without the window.
    auto listAdds = [&](bool prefilled) {
        // A bare list, so the timing covers the list's add path without drawing. Filling with a is
        // outside the timer; only adding b is measured.
        vx::SelectionList list;
        if (prefilled)
            for (const std::string& p : a) list.AddFile(p, 0);
        int count = static_cast<int>(list.Count());
        return Seconds([&] {
            for (const std::string& p : b) list.AddFile(p, count);
        });
    };
    // A real WM_DROPFILES batch under Form8 on the main window, of every
    // path (VX_BENCH_DROP_N to drop fewer).
    std::string all = std::to_string(n);
    // Never drops more than b holds, even if VX_BENCH_DROP_N is larger.
    size_t dropN = std::min(b.size(), static_cast<size_t>(std::stoi(Env("VX_BENCH_DROP_N", all.c_str()))));
    std::vector<std::string> dropped(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(dropN));
    auto drop = [&](bool prefilled) {
        TForm1 form;
        Form1 = &form;
        form.Create();
        if (prefilled)
            for (const std::string& p : a) form.AddFileItem(p, 0);
        double s = Seconds([&] {
            SendMessageA(form.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(dropped)), 0);
        });
        // All dropN paths come from b, distinct from a, so each one becomes a row.
        EXPECT_EQ(form.List().Count(), (prefilled ? a.size() : 0) + dropN);
        ui::app.onHint = nullptr;
        Form1 = nullptr;
        return s;
    };
    double emptyAdds = listAdds(false), fullAdds = listAdds(true);
    // The ratios are printed, not asserted; a ratio near 1 is what the test name describes.
    printf("list adds of %d: onto empty %.3f s, onto %d rows %.3f s, ratio %.2f\n", n, emptyAdds, n, fullAdds,
           fullAdds / emptyAdds);
    fflush(stdout);
    double emptyDrop = drop(false), fullDrop = drop(true);
    printf("WM_DROPFILES of %d: onto empty %.3f s, onto %d rows %.3f s, ratio %.2f\n", static_cast<int>(dropN),
           emptyDrop, n, fullDrop,
           fullDrop / emptyDrop);
    fflush(stdout);

    // 100,000 rows: the main window still answers at once.
    TForm1 form;
    Form1 = &form;
    form.Create();
    // The index wraps, so with the default n of 20000 each path of b is used five times.
    for (int i = 0; i < 100000; ++i) form.AddFileItem(b[static_cast<size_t>(i) % b.size()], 0);
    HWND view = form.Item(TForm1::ListView1);
    double repaint = Seconds([&] {
        ListView_EnsureVisible(view, 99999, FALSE);
        RedrawWindow(form.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    });
    double oneMore = Seconds([&] { form.AddFileItem(a[0], 100000); });
    double removeOne = Seconds([&] {
        // Selects a middle row alone, then removes it through the button, as a user would.
        ListView_SetItemState(view, 50000, LVIS_SELECTED, LVIS_SELECTED);
        SendMessageA(form.Item(TForm1::Button3), BM_CLICK, 0, 0);
    });
    printf("100000 rows: scroll to the end and repaint %.4f s, one more add %.6f s, remove a middle row %.4f s\n",
           repaint, oneMore, removeOne);
    ui::app.onHint = nullptr;
    Form1 = nullptr;
}
