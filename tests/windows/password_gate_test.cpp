// The password gate, driven through the real prompt of a started VXMain.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "app/windows/main_window.h"
#include "app/windows/password_window.h"
#include "settings_fixture.h"

using namespace vxtest;

namespace {

// Casts to int label failures: Ok 0, Enter 1, Cancel 2, Esc 3, CloseBox 4.
enum class Answer { Ok, Enter, Cancel, Esc, CloseBox };

struct Outcome {
    bool promptShown = false;
    bool mainShown = false;      // at any moment
    std::string box;             // text of the error box, if one came
    // Stays STILL_ACTIVE when the program is killed after its main window showed.
    DWORD exitCode = STILL_ACTIVE;
};

// Everything the store and the switch could have written.
std::vector<StoredValue> RegistrySnapshot() {
    // Six values across three keys. Comparing a snapshot taken before a refused run with one taken
    // after shows nothing was written.
    const std::string root = kSettingsKeyPath;
    return {ReadStored(root + "\\Password", "Enable"), ReadStored(root + "\\Password", "ThePassword"),
            ReadStored(root + "\\Explorer", "Enable"), ReadStored(root + "\\Explorer", "MenuCaption"),
            ReadStored(kShellMenuKeyPath, "MainPath"), ReadStored(kShellMenuKeyPath, "MenuCap")};
}

// Starts VXMain with `arguments`, types `typed` into the prompt if one comes
// (calling `atPrompt` first when given), answers it, and follows the run to
// its end or to its main window.
Outcome RunGate(const std::string& arguments, const char* typed, Answer answer,
                const std::function<void()>& atPrompt = nullptr) {
    Outcome out;
    Process p(BuildPath("app/VXMain.exe") + arguments);
    HWND prompt = nullptr;
    // Up to 500 polls. The main window is checked first, so a run that shows no prompt ends the
    // loop.
    for (int i = 0; i < 500 && !prompt; ++i) {
        if (FindTopWindow(p.id(), "TForm1", "Vornimax", 0)) {
            out.mainShown = true;
            break;
        }
        prompt = FindTopWindow(p.id(), "TForm7", "Need Password", 0);
    }
    if (prompt) {
        out.promptShown = true;
        // This runs while the prompt is open and before any text is set, so the caller sees the
        // state at that exact moment.
        if (atPrompt) atPrompt();
        HWND edit = FindChild(prompt, TForm7::Edit1);
        // The text is replaced whole, so "" leaves the entry empty.
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed));
        switch (answer) {
        case Answer::Ok: Click(FindChild(prompt, TForm7::Button1)); break;
        // Enter and Esc are posted as key-downs to the entry.
        case Answer::Enter: PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0); break;
        case Answer::Cancel: Click(FindChild(prompt, TForm7::Button2)); break;
        case Answer::Esc: PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0); break;
        case Answer::CloseBox: PostMessageA(prompt, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        // The main window means the password was accepted. A Vornimax box means it was refused;
        // the box is read and dismissed so the program can go on to exit.
        for (int i = 0; i < 500; ++i) {
            if (FindTopWindow(p.id(), "TForm1", "Vornimax", 0)) {
                out.mainShown = true;
                break;
            }
            if (HWND box = FindTopWindow(p.id(), "#32770", "Vornimax", 0)) {
                out.box = MessageBoxText(box);
                DismissMessageBox(box);
                break;
            }
        }
    }
    if (out.mainShown) {
        // Leave without saving, so that the registry stays as the test set it.
        TerminateProcess(p.handle(), 0);
    } else {
        // Waits in 20 ms steps, noting a main window that shows late; the exit code is kept.
        while ((out.exitCode = p.WaitExit(20)) == STILL_ACTIVE) {
            if (FindTopWindow(p.id(), "TForm1", "Vornimax", 0)) out.mainShown = true;
        }
    }
    return out;
}

}  // namespace

TEST(PasswordGate, WithProtectionOffNoPromptComes) {
    CleanSettingsKeys clean;
    StoreSettings("0", "Secret", nullptr, nullptr);
    // No prompt should come, so the typed text and answer are never used.
    Outcome out = RunGate("", "", Answer::Ok);
    EXPECT_FALSE(out.promptShown);
    EXPECT_TRUE(out.mainShown);
}

// The comparison is exact: case and a trailing blank both fail. Cancel, Esc and the close box are
// refused with the same box as a wrong password. A stored empty password accepts an empty entry.
TEST(PasswordGate, OnlyTheExactPasswordWithOkOrEnterPasses) {
    struct Case {
        const char* stored;
        const char* typed;
        Answer answer;
        bool passes;
    } cases[] = {
        {"Secret", "Secret", Answer::Ok, true},
        {"Secret", "Secret", Answer::Enter, true},
        {"Secret", "secret", Answer::Ok, false},
        {"Secret", "Secret ", Answer::Ok, false},
        {"Secret", "", Answer::Ok, false},
        {"Secret", "Secret", Answer::Cancel, false},
        {"Secret", "Secret", Answer::Esc, false},
        {"Secret", "Secret", Answer::CloseBox, false},
        {"", "", Answer::Ok, true},  // only reachable by editing the registry
        {"", "", Answer::Cancel, false},
    };
    CleanSettingsKeys clean;
    for (const Case& c : cases) {
        // Each case starts from no settings, so nothing a case wrote carries over.
        DeleteSettingsKeys();
        // Password on, plus Explorer on with a caption, so that a write would change the snapshot.
        StoreSettings("1", c.stored, "1", "&Wipe");
        std::vector<StoredValue> before = RegistrySnapshot();
        std::string what = std::string("stored \"") + c.stored + "\", typed \"" + c.typed + "\", answer " +
                           std::to_string(static_cast<int>(c.answer));
        Outcome out = RunGate("", c.typed, c.answer);
        EXPECT_TRUE(out.promptShown) << what;
        EXPECT_EQ(out.mainShown, c.passes) << what;
        // A refusal shows the error box, exits with 0 and leaves the registry untouched.
        if (!c.passes) {
            EXPECT_EQ(out.box, "Error: Incorrect Password!") << what;
            EXPECT_EQ(out.exitCode, 0u) << what;
            EXPECT_TRUE(RegistrySnapshot() == before) << what;
        }
    }
}

TEST(PasswordGate, AValueOfAnotherTypeStillLeadsToThePromptAndTheWindow) {
    CleanSettingsKeys clean;
    StoreSettings("1", nullptr, nullptr, nullptr);
    // Overwrites the string with a binary value of the same bytes.
    WriteStored(std::string(kSettingsKeyPath) + "\\Password", "ThePassword", REG_BINARY, "Secret");
    Outcome out = RunGate("", "", Answer::Ok);  // the password counts as empty
    EXPECT_TRUE(out.promptShown);
    EXPECT_TRUE(out.mainShown);
}

TEST(PasswordGate, AHandOffTakesItsBlockBeforeThePromptAndARefusalErasesNothing) {
    CleanSettingsKeys clean;
    StoreSettings("1", "Secret", "0", nullptr);
    TempDir dir;
    std::string victim = dir / "keep.txt";
    WriteFileBytes(victim, "still here");

    // A block as the Explorer command leaves it: busy, one path.
    const DWORD size = 5 + 1000;
    // The block is laid out as a busy byte at 0, a DWORD path count at 1 to 4, and path text from
    // offset 5, with room for 1000 bytes of path. It is backed by the page file and named so the
    // program can open it by that name.
    vx::UniqueHandle block(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, "VXMenuExt42"));
    ASSERT_TRUE(block);
    vx::UniqueView view(MapViewOfFile(block.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    auto* bytes = static_cast<char*>(view.get());
    // Busy is set to 1, with one path.
    bytes[0] = 1;
    DWORD count = 1;
    CopyMemory(bytes + 1, &count, sizeof count);
    // The victim path must fit in the 1000 bytes after offset 5.
    lstrcpyA(bytes + 5, victim.c_str());

    std::vector<StoredValue> before = RegistrySnapshot();
    // Acknowledged before the prompt shows: Explorer's command never waits
    // on the user.
    int busyAtPrompt = -1;
    // The block name follows -QME directly; the leading blank separates it from the exe path. The
    // volatile read forces a fresh load of the byte the program writes.
    Outcome out = RunGate(" -QMEVXMenuExt42", "wrong", Answer::Ok,
                          [&] { busyAtPrompt = static_cast<volatile char*>(bytes)[0]; });
    EXPECT_TRUE(out.promptShown);
    // 0 means the program cleared busy before showing the prompt.
    EXPECT_EQ(busyAtPrompt, 0);
    EXPECT_FALSE(out.mainShown);
    EXPECT_EQ(out.box, "Error: Incorrect Password!");
    EXPECT_EQ(out.exitCode, 0u);
    // The refused run erased nothing and wrote nothing.
    EXPECT_EQ(ReadFileBytes(victim), "still here");
    EXPECT_TRUE(RegistrySnapshot() == before);
}

// The prompt's client area is 297 by 141, centred on the primary screen within 1 pixel. Edit1
// takes the focus and masks its text with '*'.
TEST(PasswordGate, ThePromptOpensCentredOnTheScreenReadyForTyping) {
    CleanSettingsKeys clean;
    StoreSettings("1", "Secret", nullptr, nullptr);
    Process p(BuildPath("app/VXMain.exe"));
    HWND prompt = FindTopWindow(p.id(), "TForm7", "Need Password");
    ASSERT_NE(prompt, nullptr);
    RECT client, outer;
    GetClientRect(prompt, &client);
    GetWindowRect(prompt, &outer);
    EXPECT_EQ(client.right, 297);
    EXPECT_EQ(client.bottom, 141);
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // A failed GetGUIThreadInfo counts as not yet ready.
            return GetGUIThreadInfo(GetWindowThreadProcessId(prompt, nullptr), &info) &&
                   info.hwndFocus == FindChild(prompt, TForm7::Edit1);
        },
        3000));
    HWND edit = FindChild(prompt, TForm7::Edit1);
    EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_EQ(WindowText(FindChild(prompt, TForm7::Label1)),
              "Need password to process the operation. Please input the correct password below:");
}
