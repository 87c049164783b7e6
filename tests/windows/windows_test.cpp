// The windows as a user meets them: nothing added while the main window is
// disabled, prompts above the window they serve, the keyboard back after
// every run and batch, the layout when the window is sized, and texts with
// room to show.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/batch_window.h"
#include "app/windows/cannot_delete_window.h"
#include "app/windows/erase_window.h"
#include "app/windows/main_window.h"
#include "app/windows/options_window.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "test_support.h"
#include "ui/application.h"
#include "ui/form.h"

using namespace vxtest;

namespace {

// The main window, shown as a start without arguments shows it, with the
// focus on the Erase button.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form1 = &form;
        form.Create();
        ASSERT_TRUE(IsWindowVisible(form.Handle()));
        SetActiveWindow(form.Handle());
        SetFocus(form.Item(TForm1::Button4));
    }
    void TearDown() override { Form1 = nullptr; }
    HWND Main() const { return form.Handle(); }
    void PostDrop(const std::vector<std::string>& paths) {
        PostMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (size_t i = 0; i < form.List().Count(); ++i) rows.push_back(form.List().At(i).path);
        return rows;
    }
    // Answers the next question box of this process with `button`.
    std::unique_ptr<WindowWatcher> AnswerQuestion(int button) {
        return std::make_unique<WindowWatcher>(
            "#32770", "Vornimax", [button](HWND box) { Click(GetDlgItem(box, button)); }, 5000);
    }

    TempDir dir;
    TForm1 form;
};

using DropsTest = MainWindowTest;
using KeyboardTest = MainWindowTest;
using LayoutTest = MainWindowTest;

bool Overlap(const RECT& a, const RECT& b) {
    RECT common;
    return IntersectRect(&common, &a, &b) != FALSE;
}

// The extent of a text in a control's own font, wrapped at `width` when it
// is given.
SIZE TextExtent(HWND control, const std::string& text, int width = 0) {
    HDC dc = GetDC(control);
    RECT rc = {0, 0, width, 0};
    {
        vx::SelectedObject font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        DrawTextW(dc, vx::Wide(text).c_str(), -1, &rc, DT_CALCRECT | (width ? DT_WORDBREAK : DT_SINGLELINE));
    }
    ReleaseDC(control, dc);
    return {rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace

TEST_F(DropsTest, ADropWhileTheEraseQuestionIsOpenAddsNothingAndErasesNothing) {
    std::string listed = dir / "listed.txt", dropped = dir / "dropped.txt";
    WriteFileBytes(listed, "l");
    WriteFileBytes(dropped, "d");
    form.AddFileItem(listed, 0);
    // The drop arrives while the question is open; Yes then erases the list
    // as it was when asked about.
    PostDrop({dropped});
    auto yes = AnswerQuestion(IDYES);
    form.Button4Click();
    EXPECT_TRUE(yes->found());
    EXPECT_FALSE(Exists(listed));
    EXPECT_EQ(ReadFileBytes(dropped), "d");
    EXPECT_TRUE(form.List().Count() == 0);
    EXPECT_TRUE(IsWindowEnabled(Main()));
}

TEST_F(DropsTest, ADropDuringABatchOrOnADisabledWindowIsReleasedUnread) {
    std::string first = dir / "first.txt", second = dir / "second.txt", third = dir / "third.txt";
    for (const std::string& f : {first, second, third}) WriteFileBytes(f, "x");
    // The second drop is handled by the first one's batch, which has the
    // main window disabled.
    PostDrop({second});
    SendMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({first})), 0);
    RoundTrip(Main());
    EXPECT_EQ(Rows(), std::vector<std::string>{first});
    EXPECT_TRUE(IsWindowEnabled(Main()));

    // A window disabled by someone else stays so after a batch or a run.
    EnableWindow(Main(), FALSE);
    SendMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({third})), 0);
    EXPECT_EQ(Rows(), std::vector<std::string>{first});
    RunItemBatch(Main(), "batch", 1, [](size_t) { return std::string("item"); }, [](size_t) {});
    EXPECT_FALSE(IsWindowEnabled(Main()));
    vx::SelectionList nothing;
    RunEraseWindow(Main(), nothing);
    EXPECT_FALSE(IsWindowEnabled(Main()));
    EnableWindow(Main(), TRUE);
}

TEST_F(KeyboardTest, AfterABatchAndAnEraseRunTheMainWindowHasTheKeyboardBack) {
    std::string file = dir / "a.txt";
    WriteFileBytes(file, "a");
    HWND erase = form.Item(TForm1::Button4);
    SendMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({file})), 0);
    EXPECT_EQ(GetActiveWindow(), Main());
    EXPECT_EQ(GetFocus(), erase);

    HWND options = form.Item(TForm1::Button5);
    SetFocus(options);
    RunEraseWindow(Main(), form.List());
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(GetActiveWindow(), Main());
    EXPECT_EQ(GetFocus(), options);
}

TEST_F(KeyboardTest, TheCannotDeletePromptIsOwnedByTheEraseWindowAndOnTopOfIt) {
    // A held file inside a folder row brings the prompt while the erase
    // window is up; the window at the prompt's centre must be the prompt.
    std::string folder = dir / "held";
    MakeFolder(folder);
    WriteFileBytes(folder + "\\file.txt", "x");
    vx::UniqueFile holder(CreateFileA((folder + "\\file.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    ASSERT_TRUE(holder);
    form.AddFolderItem(folder, 0);
    HWND owner = nullptr, atCentre = nullptr, eraseWindow = nullptr, promptWindow = nullptr;
    bool mainDisabled = false;
    WindowWatcher prompt("TForm5", "Vornimax", [&](HWND window) {
        promptWindow = window;
        owner = GetWindow(window, GW_OWNER);
        eraseWindow = Form4 ? Form4->Handle() : nullptr;
        mainDisabled = !IsWindowEnabled(Main());
        RECT rc;
        GetWindowRect(window, &rc);
        POINT centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        atCentre = GetAncestor(WindowFromPoint(centre), GA_ROOT);
        Click(FindChild(window, TForm5::Button2));  // Stop
    });
    RunEraseWindow(Main(), form.List());
    ASSERT_TRUE(prompt.found());
    EXPECT_NE(eraseWindow, nullptr);
    EXPECT_EQ(owner, eraseWindow);
    EXPECT_EQ(atCentre, promptWindow);
    EXPECT_TRUE(mainDisabled);
    EXPECT_EQ(form.List().Count(), 1u);  // stopped: the folder stays listed
    EXPECT_TRUE(IsWindowEnabled(Main()));
}

TEST_F(KeyboardTest, AFolderThatStaysLeavesTheRowsBarWhereItWas) {
    std::string folder = dir / "held", file = dir / "after.txt";
    MakeFolder(folder);
    WriteFileBytes(folder + "\\file.txt", "x");
    WriteFileBytes(file, "y");
    vx::UniqueFile holder(CreateFileA((folder + "\\file.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    form.AddFolderItem(folder, 0);
    form.AddFileItem(file, 0);
    int before = -1, after = -1;
    WindowWatcher prompt("TForm5", "Vornimax", [&](HWND window) {
        before = Form4->ProgressPosition(TForm4::ProgressBar2);
        Click(FindChild(window, TForm5::Button1));  // Skip
    });
    {
        ui::Serving<TForm4> run(Form4, Main());
        run->ListItems = &form.List();
        run->Show();
        run->EraseListItems();
        after = run->ProgressPosition(TForm4::ProgressBar2);
    }
    ASSERT_TRUE(prompt.found());
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);  // the file row only
    EXPECT_EQ(form.List().Count(), 1u);
}

TEST_F(LayoutTest, TheStartSizeIsTheSmallestAndThePathColumnFillsTheListWhateverItsRows) {
    RECT start;
    GetWindowRect(Main(), &start);
    MINMAXINFO limits = {};
    SendMessageW(Main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, start.right - start.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, start.bottom - start.top);

    // Enough rows for the vertical scroll bar: the two columns still end at
    // the list's edge, and no horizontal scroll bar comes.
    HWND list = form.Item(TForm1::ListView1);
    for (int i = 0; i < 60; ++i) {
        std::string file = dir / ("row" + std::to_string(i) + ".txt");
        WriteFileBytes(file, "x");
        form.AddFileItem(file, 0);
    }
    form.UpdateTotals();
    SetWindowPos(Main(), nullptr, 0, 0, start.right - start.left + 120, start.bottom - start.top + 40,
                 SWP_NOMOVE | SWP_NOZORDER);
    for (bool rows : {true, false}) {
        if (!rows) {
            while (form.List().Count() > 0) form.List().RemoveAt(0);
            form.UpdateTotals();
        }
        RECT client;
        GetClientRect(list, &client);
        EXPECT_EQ(ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1), client.right) << rows;
        EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL) << rows;
        EXPECT_EQ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0, rows) << rows;
    }
}

// The buttons of the column stand 25 high and 15 apart. The two commands
// added to the window keep that rhythm in a row of the banner, and the
// banner's picture carries on under them to the window's edge, where a
// white block was.
TEST_F(LayoutTest, TheAddedCommandsKeepTheButtonsRhythmOnTheBanner) {
    struct Placed {
        int id, left, top;
    };
    // The column as described, which nothing moves.
    const Placed column[] = {{TForm1::Button1, 8, 16}, {TForm1::Button2, 8, 56}, {TForm1::Button3, 8, 96},
                             {TForm1::Button4, 8, 136}, {TForm1::Button5, 8, 7}, {TForm1::Button6, 8, 48},
                             {TForm1::Button7, 8, 88}};
    for (const Placed& p : column) {
        RECT button = ChildRect(form.Item(p.id));
        EXPECT_EQ(button.left, p.left) << p.id;
        EXPECT_EQ(button.top, p.top) << p.id;
        EXPECT_EQ(button.bottom - button.top, 25) << p.id;
    }
    const RECT first = ChildRect(form.Item(TForm1::Button1)), second = ChildRect(form.Item(TForm1::Button2));
    const int gap = second.top - first.bottom, height = first.bottom - first.top;
    HWND banner = form.Item(TForm1::Panel5);
    RECT area, picture, onScreen, overlap;
    GetClientRect(banner, &area);
    GetWindowRect(form.Item(TForm1::Image1), &picture);
    const RECT wipe = ChildRect(form.Item(TForm1::Button8)), bin = ChildRect(form.Item(TForm1::Button9));
    for (int id : {TForm1::Button8, TForm1::Button9}) {
        EXPECT_EQ(GetParent(form.Item(id)), banner) << id;
        RECT button = ChildRect(form.Item(id));
        EXPECT_EQ(button.bottom - button.top, height) << id;
        // Centred in the banner, inside it, clear of the picture.
        EXPECT_LE(std::abs((button.top - area.top) - (area.bottom - button.bottom)), 1) << id;
        EXPECT_GE(button.left, area.left) << id;
        EXPECT_LE(button.right, area.right) << id;
        GetWindowRect(form.Item(id), &onScreen);
        EXPECT_FALSE(IntersectRect(&overlap, &onScreen, &picture)) << id;
    }
    EXPECT_EQ(wipe.top, bin.top);
    EXPECT_EQ(bin.left - wipe.right, gap);
    EXPECT_EQ(wipe.right - wipe.left, first.right - first.left);

    // What the banner's right part and the rest of the picture's panel
    // paint, beside the picture's last column: its top and bottom rows.
    auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(form.Item(TForm1::Image1), STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(bitmap, nullptr);
    BITMAP shape = {};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof shape, &shape));
    vx::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    auto rgb = [](COLORREF c) { return std::vector<int>{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    std::vector<int> top, bottom;
    {
        vx::SelectedObject selected(dc.get(), bitmap);
        top = rgb(GetPixel(dc.get(), shape.bmWidth - 1, 0));
        bottom = rgb(GetPixel(dc.get(), shape.bmWidth - 1, shape.bmHeight - 1));
    }
    ASSERT_NE(top, bottom);  // a picture of one colour would show nothing
    for (int id : {TForm1::Panel5, TForm1::Panel6}) {
        HWND panel = form.Item(id);
        RECT inside;
        GetClientRect(panel, &inside);
        BITMAPINFO format = {};
        format.bmiHeader = {sizeof format.bmiHeader, inside.right, -inside.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        vx::UniqueGdiObject canvas(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
        ASSERT_TRUE(canvas);
        vx::SelectedObject selected(dc.get(), canvas.get());
        SendMessageW(panel, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0);
        const struct {
            int y;
            const std::vector<int>& expected;
        } rows[] = {{0, top}, {inside.bottom - 1, bottom}};
        for (const auto& row : rows)
            for (LONG x : {LONG{0}, inside.right / 2, inside.right - 1}) {
                std::vector<int> seen = rgb(GetPixel(dc.get(), x, row.y));
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_LE(std::abs(seen[k] - row.expected[k]), 3) << id << " at " << x << "," << row.y;
            }
    }
}

TEST(Layout, CountsAndTheIntegrationTextHaveRoomToShow) {
    TForm4 erase;
    erase.Create();
    const std::string count = "25510/25520";
    for (int label : {TForm4::Label1, TForm4::Label2}) {
        erase.SetText(label, count);
        RECT text = ChildRect(erase.Item(label));
        EXPECT_FALSE(Overlap(text, ChildRect(erase.Item(TForm4::ProgressBar1)))) << label;
        EXPECT_FALSE(Overlap(text, ChildRect(erase.Item(TForm4::ProgressBar2)))) << label;
        EXPECT_LE(TextExtent(erase.Item(label), count).cx, text.right - text.left) << label;
    }

    TForm6 options;
    options.Create();
    HWND about = options.Item(TForm6::Label4);
    RECT box = ChildRect(about);
    SIZE needed = TextExtent(about, options.Text(TForm6::Label4), box.right - box.left);
    EXPECT_LE(needed.cy, box.bottom - box.top);
    EXPECT_LE(box.bottom, ChildRect(options.Item(TForm6::CheckBox2)).top);
}

TEST(OptionsEntries, EachProblemNamesItsEntryAndOnlyTheFirstIsTold) {
    struct Case {
        bool passwordOn;
        const char* password;
        const char* again;
        bool explorerOn;
        const char* caption;
        OptionsEntry entry;  // None: the entries can be taken
    } cases[] = {
        {true, "", "", true, "", OptionsEntry::Password},
        {true, "", "abc", false, "", OptionsEntry::Password},
        {true, "abc", "", true, "", OptionsEntry::PasswordAgain},
        {true, "abc", "ABC", false, "", OptionsEntry::PasswordAgain},
        {true, "abc ", "abc", false, "", OptionsEntry::PasswordAgain},
        {false, "abc", "x", true, "", OptionsEntry::MenuCaption},
        {true, "abc", "abc", true, "", OptionsEntry::MenuCaption},
        {false, "", "", false, "", OptionsEntry::None},
        {false, "", "", true, "   ", OptionsEntry::None},  // blanks are a caption
        {true, u8"пароль", u8"пароль", true, u8"&Удалить", OptionsEntry::None},
    };
    for (const Case& c : cases) {
        OptionsEntryProblem problem = OptionsEntryError(c.passwordOn, c.password, c.again, c.explorerOn, c.caption);
        std::string what = std::string(c.password) + "/" + c.again + "/" + c.caption;
        EXPECT_EQ(problem.entry, c.entry) << what;
        EXPECT_EQ(problem.message == nullptr, c.entry == OptionsEntry::None) << what;
    }
}
