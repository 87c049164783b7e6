// The Options window of a started VXMain (with the stand-in extension DLL
// beside it), driven through its controls; the messages are read from the
// real message boxes.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "app/windows/main_window.h"
#include "app/windows/options_window.h"
#include "settings_fixture.h"

using namespace vxtest;

namespace {

// Registry keys that OK writes to, read back after a save: Password holds "Enable" and
// "ThePassword", Explorer holds "Enable" and "MenuCaption".
const std::string kPasswordKey = std::string(kSettingsKeyPath) + "\\Password";
const std::string kExplorerKey = std::string(kSettingsKeyPath) + "\\Explorer";

// These are the whole texts PressOk must return. Each one names a single failed check, and the
// table below relies on only the first failing check being reported.
const char kNoPassword[] =
    "Error: You have enabled the password, but have not set a correct password. Please specify a password to the "
    "input box.";
const char kNoRepeat[] =
    "Error: Please enter the password again to the next input box, in order to validate the new password.";
const char kDiffer[] = "Error: The passwords in the two input box are not same.";
const char kNoCaption[] =
    "Error: You have enabled the Explorer Integration feature, you must not leave the caption of Context menu item "
    "as blank.";

// A started copy of VXMain with its Options window open.
class OptionsSession {
public:
    // copy is declared before process_, so it is built first and copy.exe is ready when the
    // process starts. If the main window never shows, main and options stay null, and every test
    // stops at its ASSERT_NE on options.
    OptionsSession() : process_(copy.exe) {
        main = FindTopWindow(process_.id(), "TForm1", "Vornimax");
        if (!main) return;
        Click(FindChild(main, TForm1::Button5));
        options = FindTopWindow(process_.id(), "TForm6", "Options");
    }
    // Every window search is limited to this process id, so windows of other programs never match.
    DWORD id() const { return process_.id(); }
    HWND Control(int id) const { return FindChild(options, id); }
    // The control with the keyboard focus in the program.
    HWND Focused() const {
        // The focus is read from the Options window's own GUI thread, because GetFocus only
        // reports focus for the calling thread's queue.
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(options, nullptr), &info);
        return info.hwndFocus;
    }
    // Only BST_CHECKED counts; an indeterminate box reads as unticked.
    bool Checked(int id) const { return SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // BM_SETCHECK changes only the state and sends no click notification, so the program's click
    // handlers do not run.
    void SetChecked(int id, bool on) { SendMessageA(Control(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
    void SetText(int id, const char* text) {
        // SendMessage is synchronous, so the new text is in place when this returns.
        SendMessageA(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    // Presses OK; the text of the message box that answers it, "" when
    // the window closed instead.
    std::string PressOk() {
        Click(Control(TForm6::Button1));
        HWND box = nullptr;
        bool closed = false;
        // The loop polls for up to 5 s until either a dialog-class box titled Vornimax appears in
        // this process, or the Options window is destroyed or hidden. "timed out" stands apart
        // from both "" and every real message.
        if (!WaitUntil([&] {
                box = FindTopWindow(id(), "#32770", "Vornimax", 0);
                closed = !IsWindow(options) || !IsWindowVisible(options);
                return box || closed;
            }, 5000))
            return "timed out";
        // No box means the window closed, which the tests read as an OK that passed validation.
        if (!box) return "";
        std::string text = MessageBoxText(box);
        // The box must be owned by Options, not by the main window.
        EXPECT_EQ(GetWindow(box, GW_OWNER), options);
        // The box is dismissed before returning, so the focus checks and the next press are not
        // blocked by it.
        DismissMessageBox(box);
        return text;
    }
    // After OK the save comes first, then the DLL is called.
    bool WaitApplied() {
        // Because the save comes before the call, a true result means the registry values can be
        // read at once.
        return WaitUntil([&] { return !copy.Calls().empty(); }, 5000);
    }
    bool WaitClosed() {
        // Hidden counts the same as destroyed.
        return WaitUntil([&] { return !IsWindow(options) || !IsWindowVisible(options); }, 5000);
    }
    // Ends the program without a save of its own.
    void Kill() { TerminateProcess(process_.handle(), 0), process_.WaitExit(); }

    // Calls() returns the log of calls made into the DLL; "" means none happened.
    ProgramCopy copy{true};
    HWND main = nullptr;
    HWND options = nullptr;

private:
    Process process_;
};

}  // namespace

// All cases run against one open window, in order. Each failed OK leaves the window as it was for
// the next case. Case two ("" with "abc") gives kNoPassword rather than kDiffer, so the empty
// check comes before the comparison. Case seven (password off, "abc"/"x") skips the password
// checks entirely. The one passing case closes the window, so it must come last.
TEST(Options, ValidationShowsOnlyTheFirstFailingCheck) {
    struct Case {
        bool passwordOn;
        const char* password;
        const char* again;
        bool explorerOn;
        const char* caption;
        const char* message;  // nullptr: the window closes
        int focus;            // the entry the message is about gets the focus
    } cases[] = {
        {true, "", "", false, "", kNoPassword, TForm6::Edit1},
        {true, "", "abc", false, "", kNoPassword, TForm6::Edit1},
        {true, "abc", "", false, "", kNoRepeat, TForm6::Edit2},
        {true, "abc", "ABC", false, "", kDiffer, TForm6::Edit2},
        {true, "", "", true, "", kNoPassword, TForm6::Edit1},
        {true, "abc", "abd", true, "", kDiffer, TForm6::Edit2},
        {false, "abc", "x", true, "", kNoCaption, TForm6::Edit3},
        {true, "abc", "abc", true, "", kNoCaption, TForm6::Edit3},
        {false, "", "", true, "   ", nullptr, 0},  // blanks are a caption
    };
    CleanSettingsKeys clean;
    OptionsSession s;
    // The test stops here if Options never opened.
    ASSERT_NE(s.options, nullptr);
    // The window opens ready for the keyboard, on its first control.
    EXPECT_TRUE(WaitUntil([&] { return s.Focused() == GetNextDlgTabItem(s.options, nullptr, FALSE); }, 3000));
    // Without this check, a null focus would equal a null GetNextDlgTabItem and the wait above
    // would pass by itself.
    EXPECT_NE(s.Focused(), nullptr);
    for (const Case& c : cases) {
        // This label is attached to failures; the checkbox states are not part of it.
        std::string what = std::string(c.password) + "/" + c.again + "/" + c.caption;
        s.SetText(TForm6::Edit1, c.password);
        s.SetText(TForm6::Edit2, c.again);
        s.SetText(TForm6::Edit3, c.caption);
        // The boxes are set after the texts so that the change handlers, which tick Enable
        // password when a password box changes, cannot override the case's own state.
        s.SetChecked(TForm6::CheckBox1, c.passwordOn);
        s.SetChecked(TForm6::CheckBox2, c.explorerOn);
        EXPECT_EQ(s.PressOk(), c.message ? c.message : "") << what;
        // The window is gone after a passing case, so the loop cannot continue.
        if (!c.message) break;
        // Focus moves to the entry named by the message only after the box is dismissed, so this
        // is polled.
        EXPECT_TRUE(WaitUntil([&] { return s.Focused() == s.Control(c.focus); }, 3000)) << what;
        // The entry must be visible as well, not focused while hidden.
        EXPECT_TRUE(IsWindowVisible(s.Control(c.focus))) << what;
        // The window stays open with every entry as it was.
        EXPECT_TRUE(IsWindowVisible(s.options)) << what;
        // A failed OK must leave every entry and box as it was set.
        EXPECT_EQ(s.Checked(TForm6::CheckBox1), c.passwordOn) << what;
        EXPECT_EQ(s.Checked(TForm6::CheckBox2), c.explorerOn) << what;
        EXPECT_EQ(WindowText(s.Control(TForm6::Edit3)), c.caption) << what;
        EXPECT_EQ(WindowText(s.Control(TForm6::Edit1)), c.password) << what;
    }
    EXPECT_TRUE(s.WaitClosed());
    EXPECT_TRUE(s.WaitApplied());
    // The three blanks are stored untrimmed.
    EXPECT_EQ(ReadStored(kExplorerKey, "MenuCaption").bytes, Sz("   "));
    EXPECT_EQ(ReadStored(kPasswordKey, "Enable").bytes, Sz("0"));
    // The call reads action, "on"/"off", "user", then the caption, which here carries its three
    // blanks.
    EXPECT_EQ(s.copy.Calls(), "DllInstall on user    \n");
    s.Kill();
}

// Clean settings open with the box unticked. The tick comes from typing alone, and removing the
// text does not untick it.
TEST(Options, TypingInEitherPasswordBoxTicksEnablePasswordForGood) {
    CleanSettingsKeys clean;
    OptionsSession s;
    ASSERT_NE(s.options, nullptr);
    EXPECT_FALSE(s.Checked(TForm6::CheckBox1));
    // A posted WM_CHAR is asynchronous, so the tick is polled for.
    PostMessageA(s.Control(TForm6::Edit2), WM_CHAR, 'a', 0);
    EXPECT_TRUE(WaitUntil([&] { return s.Checked(TForm6::CheckBox1); }, 3000));

    // The box is cleared and Edit2 emptied before Edit1 is tried on its own.
    s.SetChecked(TForm6::CheckBox1, false);
    s.SetText(TForm6::Edit2, "");
    PostMessageA(s.Control(TForm6::Edit1), WM_CHAR, 'x', 0);
    EXPECT_TRUE(WaitUntil([&] { return s.Checked(TForm6::CheckBox1); }, 3000));
    // Backspace empties Edit1, which held only "x".
    PostMessageA(s.Control(TForm6::Edit1), WM_CHAR, VK_BACK, 0);
    EXPECT_TRUE(WaitUntil([&] { return WindowText(s.Control(TForm6::Edit1)).empty(); }, 3000));
    EXPECT_TRUE(s.Checked(TForm6::CheckBox1));
    // The tick still counts when validating: enabled with an empty password fails.
    EXPECT_EQ(s.PressOk(), kNoPassword);
    s.Kill();
}

TEST(Options, AStoredPasswordOpensTickedAndHiddenAndOkKeepsIt) {
    CleanSettingsKeys clean;
    // Stored but switched off: the change handlers still tick the box.
    StoreSettings("0", "Secret", "0", "&Wipe");
    OptionsSession s;
    ASSERT_NE(s.options, nullptr);
    // Ticked although the stored Enable is "0".
    EXPECT_TRUE(s.Checked(TForm6::CheckBox1));
    for (int edit : {TForm6::Edit1, TForm6::Edit2}) {
        HWND h = s.Control(edit);
        // Both password entries mask their text with '*'.
        EXPECT_TRUE(GetWindowLongA(h, GWL_STYLE) & ES_PASSWORD);
        EXPECT_EQ(SendMessageA(h, EM_GETPASSWORDCHAR, 0, 0), '*');
    }
    EXPECT_EQ(WindowText(s.Control(TForm6::Edit3)), "&Wipe");
    // A closing OK means both entries were filled with "Secret"; otherwise kNoRepeat or kDiffer
    // would have come.
    EXPECT_EQ(s.PressOk(), "");
    EXPECT_TRUE(s.WaitApplied());
    // The tick turned the stored "0" into "1".
    EXPECT_EQ(ReadStored(kPasswordKey, "Enable").bytes, Sz("1"));
    EXPECT_EQ(ReadStored(kPasswordKey, "ThePassword").bytes, Sz("Secret"));
    s.Kill();
}

// The password is stored empty although Edit1 holds "New". With Explorer unticked, the stored
// caption stays "&Wipe" rather than "&Edited", while the DLL call gets "off" and an empty caption.
TEST(Options, UntickingClearsThePasswordAndDropsAnEditedCaption) {
    CleanSettingsKeys clean;
    StoreSettings("0", "Secret", "1", "&Wipe");
    OptionsSession s;
    ASSERT_NE(s.options, nullptr);
    s.SetText(TForm6::Edit1, "New");
    s.SetText(TForm6::Edit2, "Other");
    // Unticking comes after the texts, undoing the tick their change handlers set.
    s.SetChecked(TForm6::CheckBox1, false);
    s.SetText(TForm6::Edit3, "&Edited");
    s.SetChecked(TForm6::CheckBox2, false);
    EXPECT_EQ(s.PressOk(), "");
    EXPECT_TRUE(s.WaitApplied());
    EXPECT_EQ(ReadStored(kPasswordKey, "Enable").bytes, Sz("0"));
    EXPECT_EQ(ReadStored(kPasswordKey, "ThePassword").bytes, Sz(""));
    EXPECT_EQ(ReadStored(kExplorerKey, "Enable").bytes, Sz("0"));
    EXPECT_EQ(ReadStored(kExplorerKey, "MenuCaption").bytes, Sz("&Wipe"));
    EXPECT_EQ(s.copy.Calls(), "DllInstall off user \n");
    s.Kill();
}

// With nothing changed, OK still writes every value and still calls the DLL.
TEST(Options, OkWithNothingChangedStillSavesAndApplies) {
    CleanSettingsKeys clean;
    StoreSettings("0", "", "1", "&Wipe");
    OptionsSession s;
    ASSERT_NE(s.options, nullptr);
    // The tree is deleted after the window loaded its values, so anything read later can only have
    // come from OK's save.
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKeyPath);  // so that the save shows
    EXPECT_EQ(s.PressOk(), "");
    EXPECT_TRUE(s.WaitApplied());
    EXPECT_EQ(ReadStored(kExplorerKey, "Enable").bytes, Sz("1"));
    EXPECT_EQ(ReadStored(kExplorerKey, "MenuCaption").bytes, Sz("&Wipe"));
    EXPECT_EQ(ReadStored(kPasswordKey, "Enable").bytes, Sz("0"));
    EXPECT_EQ(s.copy.Calls(), "DllInstall on user &Wipe\n");
    // The main window is enabled again once Options has closed.
    EXPECT_TRUE(IsWindowEnabled(s.main));
    s.Kill();
}

TEST(Options, CancelEscAndTheCloseBoxSaveAndApplyNothing) {
    enum class Leave { Cancel, Esc, CloseBox };
    // Each way of leaving gets fresh settings and a fresh program.
    for (Leave leave : {Leave::Cancel, Leave::Esc, Leave::CloseBox}) {
        CleanSettingsKeys clean;
        OptionsSession s;
        ASSERT_NE(s.options, nullptr);
        // With the keys gone, any write would show up as a found value.
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKeyPath);
        // These entries would pass validation and install the menu, so a save would be visible.
        s.SetText(TForm6::Edit1, "abc");
        s.SetText(TForm6::Edit2, "abc");
        s.SetChecked(TForm6::CheckBox2, true);
        s.SetText(TForm6::Edit3, "&Wipe");
        switch (leave) {
        case Leave::Cancel: Click(s.Control(TForm6::Button2)); break;
        // Esc is sent as a key-down to an entry, the way typing reaches the form.
        case Leave::Esc: PostMessageA(s.Control(TForm6::Edit1), WM_KEYDOWN, VK_ESCAPE, 0); break;
        case Leave::CloseBox: PostMessageA(s.options, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        // The enum index labels failures: 0 Cancel, 1 Esc, 2 CloseBox.
        int how = static_cast<int>(leave);
        EXPECT_TRUE(s.WaitClosed()) << how;
        RoundTrip(s.main);  // the command that opened the window has ended
        EXPECT_FALSE(ReadStored(kPasswordKey, "Enable").found) << how;
        // No shell menu caption was written either.
        EXPECT_FALSE(ReadStored(kShellMenuKeyPath, "MenuCap").found) << how;
        EXPECT_EQ(s.copy.Calls(), "") << how;
        EXPECT_TRUE(IsWindowEnabled(s.main)) << how;
        s.Kill();
    }
}

TEST(Options, OpensCentredOnTheMainWindowWithItsTabsShowingOneSheetAtATime) {
    CleanSettingsKeys clean;
    OptionsSession s;
    ASSERT_NE(s.options, nullptr);
    RECT client, outer, main;
    GetClientRect(s.options, &client);
    GetWindowRect(s.options, &outer);
    GetWindowRect(s.main, &main);
    // Client area is 381 by 293 pixels.
    EXPECT_EQ(client.right, 381);
    EXPECT_EQ(client.bottom, 293);
    // The centres are compared within 1 pixel, to allow for odd sizes halving unevenly.
    EXPECT_NEAR((outer.left + outer.right) / 2, (main.left + main.right) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (main.top + main.bottom) / 2, 1);
    HWND tabs = s.Control(TForm6::PageControl1);
    EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_TRUE(IsWindowVisible(s.Control(TForm6::TabSheet1)));
    EXPECT_FALSE(IsWindowVisible(s.Control(TForm6::TabSheet2)));
    // Moving the focus to the second tab selects it, with the notification
    // a click sends.
    SendMessageA(tabs, TCM_SETCURFOCUS, 1, 0);
    // IsWindowVisible returns a BOOL, so it is compared with FALSE.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(s.Control(TForm6::TabSheet2)) != FALSE; }, 3000));
    EXPECT_FALSE(IsWindowVisible(s.Control(TForm6::TabSheet1)));
    s.Kill();
}

// The free-space wipe writes the tips of the files unless the user ticks
// it off; the choice is kept, and a choice never made leaves nothing stored.
TEST(Options, TheTipsOfTheFilesAreWipedUnlessTickedOffAndTheChoiceIsKept) {
    // Settings are cleared once, before the loop, so the second run opens with what the first one
    // saved.
    CleanSettingsKeys clean;
    const std::string freeSpaceKey = std::string(kSettingsKeyPath) + "\\FreeSpace";
    // Run one (on=false) expects the box ticked on clean settings, unticks it and saves "0". Run
    // two expects it unticked from that "0", ticks it and saves "1".
    for (bool on : {false, true}) {
        OptionsSession s;
        ASSERT_NE(s.options, nullptr);
        EXPECT_EQ(s.Checked(TForm6::CheckBox3), !on) << "opened as last left";
        s.SetChecked(TForm6::CheckBox3, on);
        EXPECT_EQ(s.PressOk(), "");
        EXPECT_TRUE(s.WaitApplied());
        EXPECT_EQ(ReadStored(freeSpaceKey, "Tips").bytes, Sz(on ? "1" : "0"));
        s.Kill();
    }
}
