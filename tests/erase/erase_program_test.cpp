// VXErase.exe as a script runs it: a process of its own, given its command
// line and standard input, its exit code and what it wrote read back, from
// pipes or from the screen of a console of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "common/win_handles.h"
#include "recycle_bin_fixture.h"
#include "settings_fixture.h"
#include "small_volume.h"
#include "test_support.h"

using namespace vxtest;

namespace {

// exitCode stays STILL_ACTIVE when the process did not end within the wait, so a hung run fails
// the exit-code checks instead of passing as some code.
struct Finished {
    DWORD exitCode = STILL_ACTIVE;
    std::string out;
    std::string err;
};

// An empty part is found in any text, so an empty field in a case asks nothing of that stream.
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Quoted because it heads the command line and the build path may hold spaces.
std::string Program() { return Quoted(BuildPath("erase/VXErase.exe")); }

// Starts VXErase with these standard handles (inherited), `flags` as
// CreateProcess takes them.
bool StartErase(const std::string& arguments, HANDLE input, HANDLE output, HANDLE error, DWORD flags,
                PROCESS_INFORMATION& info) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES together with inheritance turned on in CreateProcessW is what gives the
    // child these handles; each must itself be inheritable.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    // CreateProcessW may write into its command-line buffer, so it gets a modifiable wide string
    // rather than a literal.
    std::wstring line = vx::Wide(Program() + " " + arguments);
    return CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &info) != 0;
}

// Everything a pipe gives until its writer is gone.
void Drain(HANDLE pipe, std::string& into) {
    // ReadFile fails or returns zero bytes once every write end is closed, which ends the loop;
    // after the constructor the child's end is the only write end left.
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) into.append(buffer, read);
}

// A run of VXErase with its output and error on pipes and `input` as its
// standard input (a pipe closed after it), in a process group of its own.
class ErasingProcess {
public:
    // Three pipes are made inheritable, then the test's own ends are made non-inheritable so the
    // child holds only its ends; a child holding the input's write end would never see end of file
    // on its input.
    ErasingProcess(const std::string& arguments, const std::string& input, DWORD flags = 0) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        // These child-side ends are closed when the constructor returns, after CreateProcessW has
        // given the child its copies, so the readers see end of file as soon as the child exits.
        vx::UniqueHandle outWrite, errWrite, inRead;
        CreatePipe(outRead_.put(), outWrite.put(), &inherit, 0);
        CreatePipe(errRead_.put(), errWrite.put(), &inherit, 0);
        CreatePipe(inRead.put(), inWrite_.put(), &inherit, 0);
        for (HANDLE own : {outRead_.get(), errRead_.get(), inWrite_.get()}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        if (!StartErase(arguments, inRead.get(), outWrite.get(), errWrite.get(), flags, info_))
            throw std::runtime_error("cannot start VXErase");
        // Both outputs are read on threads from the start, so a child filling one pipe's buffer is
        // never blocked while the test waits on the other pipe or on the process.
        outReader_ = std::thread(Drain, outRead_.get(), std::ref(finished_.out));
        errReader_ = std::thread(Drain, errRead_.get(), std::ref(finished_.err));
        DWORD written = 0;
        // Closing the write end right after the input gives the child end of file after it, which
        // the tests use to stand for no answer at all.
        if (!input.empty()) WriteFile(inWrite_.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        inWrite_.reset();
    }
    // A child still running is killed with exit code 99 so that its pipes close and the reader
    // threads end; Finish then joins them, since destroying a joinable std::thread would end the
    // test program.
    ~ErasingProcess() {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        Finish(10000);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    DWORD id() const { return info_.dwProcessId; }
    // Waits up to `milliseconds`; on a timeout the exit code stays STILL_ACTIVE, and the joins
    // still wait until the child's pipe ends close. A second call, as the destructor makes, only
    // waits again and returns the same results.
    const Finished& Finish(DWORD milliseconds = 60000) {
        if (WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0) GetExitCodeProcess(info_.hProcess, &finished_.exitCode);
        if (outReader_.joinable()) outReader_.join();
        if (errReader_.joinable()) errReader_.join();
        return finished_;
    }

private:
    PROCESS_INFORMATION info_ = {};
    vx::UniqueHandle outRead_, errRead_, inWrite_;
    std::thread outReader_, errReader_;
    Finished finished_;
};

// The process object goes away at return, after Finish has waited, so its destructor finds the
// child ended and only closes handles.
Finished RunErase(const std::string& arguments, const std::string& input = std::string()) {
    ErasingProcess run(arguments, input);
    return run.Finish();
}

// The test process's own console, fresh, that VXErase shares: its screen
// is read back as a user would see it.
class OwnConsole {
public:
    // The test leaves any console it had and makes a new one, so the screen read back holds only
    // what these runs wrote. CONOUT$ and CONIN$ are opened inheritable so they can become the
    // child's standard handles.
    OwnConsole() {
        FreeConsole();
        attached_ = AllocConsole() != 0;
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        output_.reset(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
        input_.reset(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
        // Ctrl+C and Ctrl+Break meant for VXErase's group leave this one be.
        SetConsoleCtrlHandler(Ignore, TRUE);
    }
    ~OwnConsole() {
        SetConsoleCtrlHandler(Ignore, FALSE);
        FreeConsole();
    }
    // All three steps must have succeeded; the tests assert on this before using the console.
    bool ready() const { return attached_ && output_ && input_; }
    HANDLE output() const { return output_.get(); }
    HANDLE input() const { return input_.get(); }

    // The screen's lines, blanks at their ends taken away.
    std::string Screen() const {
        // Only the rows down to the cursor are read. Each row is read at the buffer's full width
        // and then cut back.
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(output_.get(), &info)) return {};
        std::string screen;
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(output_.get(), &row[0], static_cast<DWORD>(row.size()), COORD{0, y}, &read);
            // Trailing blanks are removed. On an all-blank row find_last_not_of gives npos, and
            // npos + 1 wraps to 0, so the whole row is erased.
            row.resize(read);
            row.erase(row.find_last_not_of(L' ') + 1);
            // Rows end in \n alone, so screen checks expect \n where the pipes carry \r\n.
            screen += vx::Utf8(row) + "\n";
        }
        return screen;
    }
    // Types a line into the console's input, as keys.
    void Type(const std::wstring& text) const {
        std::vector<INPUT_RECORD> keys;
        // Each character, and a closing Enter, goes in as a key-down then a key-up record; only
        // the Enter carries a virtual key code, the others just their character.
        for (wchar_t c : text + L"\r") {
            INPUT_RECORD key = {};
            key.EventType = KEY_EVENT;
            key.Event.KeyEvent.bKeyDown = TRUE;
            key.Event.KeyEvent.wRepeatCount = 1;
            key.Event.KeyEvent.uChar.UnicodeChar = c;
            key.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            keys.push_back(key);
            key.Event.KeyEvent.bKeyDown = FALSE;
            keys.push_back(key);
        }
        DWORD written = 0;
        // The keys wait in the console's input buffer until the next run reads them, so Type must
        // come before the run meant to read them.
        WriteConsoleInputW(input_.get(), keys.data(), static_cast<DWORD>(keys.size()), &written);
    }

private:
    // Returning TRUE marks the event handled, so the test process is not ended by a Ctrl+C sent to
    // the console it shares with the child.
    static BOOL WINAPI Ignore(DWORD) { return TRUE; }
    bool attached_ = false;
    vx::UniqueFile output_, input_;
};

// VXErase on the console: its output and error on the screen.
DWORD RunOnConsole(const OwnConsole& console, const std::string& arguments, DWORD milliseconds = 60000) {
    // Output and error go to the same console handle, so the screen holds both in the order they
    // were written. STILL_ACTIVE comes back when the start fails or the run outlasts the wait, and
    // in the second case the child is killed with 99.
    PROCESS_INFORMATION info = {};
    if (!StartErase(arguments, console.input(), console.output(), console.output(), 0, info)) return STILL_ACTIVE;
    // Both handles are closed on every return from here.
    vx::UniqueHandle process(info.hProcess), thread(info.hThread);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.get(), milliseconds) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
    else TerminateProcess(process.get(), 99);
    return code;
}

const char kUnicodeName[] = "\xC3\xA9t\xC3\xA9 \xD0\xB6 \xE2\x9C\x93 \xE4\xB8\xAD.txt";  // "été ж ✓ 中.txt"

}  // namespace

// Each case runs on files that fresh() writes again before it, so a file erased by one case is
// back for the next. Q: is mapped onto the mapped folder for the root-by-drive case, and the
// settings keys start clean, since a stored password is asked for first.
TEST(VXErase, ExitCodesAndOutputsForEveryKindOfCommandLine) {
    CleanSettingsKeys settings;
    TempDir dir;
    MakeFolder(dir / "mapped");
    WriteFileBytes(dir / "mapped\\kept.txt", "on the mapped drive");
    DosDevice drive("q:", dir / "mapped");
    struct Case {
        const char* what;
        std::string arguments;
        std::string input;
        DWORD exitCode;
        std::string out;    // a part the standard output must hold
        std::string err;    // a part the standard error must hold
        std::string gone;   // a file that must be gone afterwards, or ""
        std::string kept;   // a file that must still be there, or ""
    };
    // one.txt's 3 bytes and deep.bin's 70001 give the question's totals: 3 bytes alone, and 70004
    // bytes, or 68.4 KB at 1024 bytes a KB, for the tree together with one.txt.
    auto fresh = [&] {
        MakeFolder(dir / "tree");
        MakeFolder(dir / "tree\\inner");
        WriteFileBytes(dir / "one.txt", "one");
        WriteFileBytes(dir / "two.txt", "two");
        WriteFileBytes(dir / "tree\\inner\\deep.bin", std::string(70001, 'd'));
        WriteFileBytes(dir / "a.log", "log");
        WriteFileBytes(dir / "b.LOG", "log");
        WriteFileBytes(dir / "c.logx", "not a log");
    };
    std::string one = dir / "one.txt";
    // The exit codes these cases show are 0 when all was erased; 1 when something stayed or the
    // answer was no or missing; 2 for a usage error, which erases nothing; and 3 when something
    // was refused.
    const Case cases[] = {
        {"usage", "/?", "", 0, "Exit codes: 0 all erased", "", "", one},
        {"usage with a minus", "-?", "", 0, "VXErase /FREE X: [/Y]", "", "", one},
        {"nothing named", "", "", 2, "", "Name at least one file or folder", "", ""},
        {"an unknown switch does nothing", "/Z " + Quoted(one), "", 2, "", "Unknown switch /Z", "", one},
        {"a wildcard in a folder's name does nothing", "/Y " + Quoted(dir / "tr*\\deep.bin") + " " + Quoted(one), "", 2,
         "", "last part of a path only", "", one},
        {"/FREE with two paths", "/FREE Q: R:", "", 2, "", "/FREE takes one drive", "", ""},
        {"/BIN with a path", "/BIN " + Quoted(one), "", 2, "", "/BIN takes no paths", "", one},
        {"a file, /Y in lower case", "/y " + Quoted(one), "", 0, "Erased: " + one, "", one, ""},
        {"a folder, -Y", "-Y " + Quoted(dir / "tree"), "", 0, "Erased: " + dir / "tree\\", "", dir / "tree\\inner\\deep.bin", ""},
        {"answered yes", Quoted(one), "y\r\n", 0, "1 item erased, 0 stayed, 0 refused.", "Are you sure you want to delete 'one.txt'?", one, ""},
        {"answered no", Quoted(one), "n\n", 1, "", "Nothing was erased.", "", one},
        {"no answer at all", Quoted(one), "", 1, "", "In all 1 file, 3 bytes.", "", one},
        {"the question counts files and bytes", Quoted(dir / "tree") + " " + Quoted(one), "no\n", 1, "",
         "these 2 items?\r\nIn all 2 files, 68.4 KB.", "", one},
        {"a wildcard matches long names only", "/Y " + Quoted(dir / "*.log"), "", 0, "Erased: " + dir / "b.LOG", "",
         dir / "a.log", dir / "c.logx"},
        {"a wildcard that matches nothing", "/Y " + Quoted(dir / "*.none"), "", 1, "",
         "Stayed: " + dir / "*.none (nothing matches)", "", one},
        {"a path that is not there", "/Y " + Quoted(dir / "missing.txt") + " " + Quoted(one), "", 1,
         "Erased: " + one, "Stayed: " + dir / "missing.txt (not found)", one, ""},
        {"the Windows folder beside a file", "/Y C:\\windows " + Quoted(one), "", 3,
         "Erased: " + one + "\r\n1 item erased, 0 stayed, 1 refused.",
         "Refused: C:\\windows (it is the Windows folder, and erasing it would erase Windows)", one, ""},
        {"the Windows drive", "/Y C:\\", "", 3, "0 items erased, 0 stayed, 1 refused.",
         "Refused: C:\\ (it is the drive Windows runs from", "", ""},
        {"a root named by its drive alone", "/Y Q:", "", 3, "", "name it as Q:\\ to erase everything on it", "",
         dir / "mapped\\kept.txt"},
    };
    // out and err are each checked against the stream the part must appear on, so a message
    // written to the wrong stream fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        Finished run = RunErase(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_TRUE(Holds(run.out, c.out)) << run.out;
        EXPECT_TRUE(Holds(run.err, c.err)) << run.err;
        if (!c.gone.empty()) {
            EXPECT_FALSE(Exists(c.gone));
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(Exists(c.kept));
        }
        // Nothing is ever written into a file that stays.
        if (c.kept == one) {
            EXPECT_EQ(ReadFileBytes(one), "one");
        }
    }
}

// A file the test holds open with no sharing cannot be opened by VXErase. It is reported on
// standard error as in use, the other file is still erased, and the summary counts one of each,
// for exit code 1. Its bytes are read after the handle closes, which shows nothing was written
// into it.
TEST(VXErase, AFileInUseStaysNamedWithItsReasonAndTheRestGoes) {
    TempDir dir;
    WriteFileBytes(dir / "held.txt", "held by another program");
    WriteFileBytes(dir / "free.txt", "free");
    vx::UniqueFile held(CreateFileW(vx::Wide(dir / "held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    Finished run = RunErase("/Y " + Quoted(dir / "held.txt") + " " + Quoted(dir / "free.txt"));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(Holds(run.err, "Stayed: " + dir / "held.txt (in use)")) << run.err;
    EXPECT_TRUE(Holds(run.out, "Erased: " + dir / "free.txt")) << run.out;
    EXPECT_TRUE(Holds(run.out, "1 item erased, 1 stayed, 0 refused.")) << run.out;
    held.reset();
    EXPECT_EQ(ReadFileBytes(dir / "held.txt"), "held by another program");
}

// Links to a folder and to a file outside are put in a tree, which is then erased once by naming
// the folder and once through a \* wildcard. Exit code 0 or 1 are both accepted; what must hold is
// that the canary's bytes are unchanged and its name never appears in the output.
TEST(VXErase, LinksInAFolderOrMatchedByAWildcardNeverReachTheCanaryOutside) {
    TempDir dir;
    MakeFolder(dir / "outside");
    WriteFileBytes(dir / "outside\\canary.txt", "canary contents");
    for (const char* form : {"folder", "wildcard"}) {
        SCOPED_TRACE(form);
        std::string tree = dir / (std::string("tree-") + form);
        MakeFolder(tree);
        WriteFileBytes(tree + "\\own.txt", "own");
        ASSERT_TRUE(Link("-s", dir / "outside", tree + "\\to-folder"));
        ASSERT_TRUE(Link("-s", dir / "outside\\canary.txt", tree + "\\to-file"));
        // The wildcard form names the tree's contents rather than the tree, so each of the two
        // ways into the links is tried.
        std::string target = std::string(form) == "folder" ? tree : tree + "\\*";
        Finished run = RunErase("/Y " + Quoted(target));
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
        EXPECT_EQ(ReadFileBytes(dir / "outside\\canary.txt"), "canary contents");
        EXPECT_FALSE(Exists(tree + "\\own.txt"));
        // Whatever stays is named, and only what was inside the tree.
        EXPECT_FALSE(Holds(run.out + run.err, "canary.txt")) << run.out << run.err;
    }
}

// On a pipe the output bytes must match the path's UTF-8 exactly. On a console the screen is read
// back as UTF-16 and turned into UTF-8 for the same comparison.
TEST(VXErase, UnicodeNamesAsTheyAreWhenRedirectedAndOnAConsole) {
    TempDir dir;
    std::string file = dir / kUnicodeName;
    WriteFileBytes(file, "contents");
    Finished run = RunErase("/Y " + Quoted(file));
    EXPECT_EQ(run.exitCode, 0u);
    // UTF-8 on a pipe, byte for byte.
    EXPECT_TRUE(Holds(run.out, "Erased: " + file + "\r\n")) << run.out;
    EXPECT_FALSE(Exists(file));

    OwnConsole console;
    ASSERT_TRUE(console.ready());
    // Written again, because the first run erased it.
    WriteFileBytes(file, "contents");
    EXPECT_EQ(RunOnConsole(console, "/Y " + Quoted(file)), 0u);
    std::string screen = console.Screen();
    EXPECT_TRUE(Holds(screen, "Erased: " + file + "\n")) << screen;
    EXPECT_TRUE(Holds(screen, "1 item erased, 0 stayed, 0 refused.\n")) << screen;
    EXPECT_FALSE(Exists(file));
}

// A password stored in the settings is asked for before anything is erased. The wrong cases differ
// from it by letter case or a trailing blank, so only an exact match passes. A byte-order mark
// before the line does not count against it, and without /Y the line after the password answers
// the question.
TEST(VXErase, ThePasswordFromTheStandardInputOrTheConsoleRightAndWrong) {
    CleanSettingsKeys settings;
    StoreSettings("1", "Sesame 7", nullptr, nullptr);
    TempDir dir;
    std::string file = dir / "guarded.txt";
    struct Case {
        const char* what;
        std::string input;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"wrong", "sesame 7\r\n", 5},
        {"blanks count", "Sesame 7 \r\n", 5},
        {"letter case counts", "SESAME 7\n", 5},
        {"none at all", "", 5},
        {"right, from a file saved with a byte-order mark", "\xEF\xBB\xBFSesame 7\r\n", 0},
        {"right, and the answer on the next line", "Sesame 7\ny\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(file, "guarded");
        // Only the case whose text names an answer runs without /Y, so that its second line is
        // read as the answer.
        bool asks = Holds(c.what, "answer");
        Finished run = RunErase((asks ? "" : "/Y ") + Quoted(file), c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        // A wrong password stops everything: the file keeps its bytes and nothing reaches standard
        // output.
        if (c.exitCode == 5) {
            EXPECT_TRUE(Holds(run.err, "Error: Incorrect Password!")) << run.err;
            EXPECT_EQ(ReadFileBytes(file), "guarded");
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_FALSE(Exists(file));
        }
        // The password is never shown.
        EXPECT_FALSE(Holds(run.out + run.err, "same 7"));
    }

    OwnConsole console;
    ASSERT_TRUE(console.ready());
    // On a console the password is typed as keys before the run. Neither typed text may appear on
    // the screen, so the input is read without echo.
    for (const wchar_t* typed : {L"wrong", L"Sesame 7"}) {
        WriteFileBytes(file, "guarded");
        console.Type(typed);
        // The right password is the one that starts with S.
        bool right = typed[0] == L'S';
        EXPECT_EQ(RunOnConsole(console, "/Y " + Quoted(file)), right ? 0u : 5u);
        EXPECT_EQ(Exists(file), !right);
        std::string screen = console.Screen();
        EXPECT_TRUE(Holds(screen, "Password:")) << screen;
        EXPECT_FALSE(Holds(screen, "same 7")) << screen;  // no echo
        EXPECT_FALSE(Holds(screen, "wrong")) << screen;
    }
}

// Ctrl+Break takes the same way as Ctrl+C, but Wine 8 refuses to generate
// it for a process group (GenerateConsoleCtrlEvent fails with error 6).
TEST(VXErase, CtrlCFinishesTheFileInProgressStartsNothingMoreAndExits4) {
    // 1500 files of 3001 bytes keep the run busy long enough for Ctrl+C to arrive inside the tree,
    // and the first file's disappearance shows that erasing has begun. The child shares the test's
    // own console and sits in a process group of its own, whose id is the child's process id.
    OwnConsole console;
    ASSERT_TRUE(console.ready());
    TempDir dir;
    const int files = 1500;
    const std::string contents(3001, 'k');
    {
        MakeFolder(dir / "tree");
        for (int i = 0; i < files; ++i) WriteFileBytes(dir / ("tree\\f" + std::to_string(i)), contents);
        WriteFileBytes(dir / "after.txt", "the next item");
        ErasingProcess run("/Y " + Quoted(dir / "tree") + " " + Quoted(dir / "after.txt"), "", CREATE_NEW_PROCESS_GROUP);
        ASSERT_TRUE(WaitUntil([&] { return !Exists(dir / "tree\\f0"); }, 30000));
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, run.id())) << GetLastError();
        const Finished& finished = run.Finish();
        EXPECT_EQ(finished.exitCode, 4u) << finished.out << finished.err;
        // Every file still there must hold its full 3001 bytes, and at least one must be left,
        // which shows the run stopped inside the tree instead of finishing it.
        int left = 0;
        for (int i = 0; i < files; ++i) {
            std::string path = dir / ("tree\\f" + std::to_string(i));
            if (!Exists(path)) continue;
            ++left;
            // A file is erased whole or not touched at all.
            EXPECT_EQ(ReadFileBytes(path), contents) << path;
        }
        EXPECT_GT(left, 0);
        EXPECT_EQ(ReadFileBytes(dir / "after.txt"), "the next item");
        // The tree is reported as stopped, and after.txt, named after it, as never started.
        EXPECT_TRUE(Holds(finished.err, "Stayed: " + dir / "tree\\ (stopped by Ctrl+C)")) << finished.err;
        EXPECT_TRUE(Holds(finished.err, "Stayed: " + dir / "after.txt (stopped before its turn)")) << finished.err;
        // Whatever is left of the tree is cleared with one rm -rf on the Unix form of its path.
        RunLinux("/bin/rm -rf " + Quoted(UnixPath(dir / "tree")));
    }
}

// Two items with their records are put in the bin, and a file in another user's folder. A first
// run answered n shows the items by their original paths and erases nothing. A second run with /Y
// must remove both data and record files, keep the other user's file and the canary, and name each
// item exactly once.
TEST(VXErase, TheRecycleBinErasedAsTheWindowErasesItOtherUsersAndTheCanaryKept) {
    BinDrive bin;
    bin.AddFile("ABC123.txt", "first contents", BinRecordBytes(2, "C:\\Users\\me\\report.txt", 14));
    bin.AddFile("DEF456.doc", "second contents", BinRecordBytes(1, "C:\\Users\\me\\letter.doc", 15));
    WriteFileBytes(bin.OtherUserFolder() + "$RZZZ999.txt", "another user's");
    Finished asked = RunErase("/BIN", "n\n");
    EXPECT_EQ(asked.exitCode, 1u);
    EXPECT_TRUE(Holds(asked.err, "C:\\Users\\me\\report.txt")) << asked.err;
    EXPECT_TRUE(Exists(bin.Data("ABC123.txt")));

    Finished run = RunErase("/BIN /Y");
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_TRUE(Holds(run.out, "Erased: C:\\Users\\me\\report.txt\r\n")) << run.out;
    EXPECT_TRUE(Holds(run.out, "Erased: C:\\Users\\me\\letter.doc\r\n")) << run.out;
    // Each item once, by the name the user knows; its $R and $I stay unnamed.
    EXPECT_FALSE(Holds(run.out + run.err, "$R")) << run.out << run.err;
    // Everything after the first character of the first report.txt line is searched, so a second
    // mention anywhere later fails.
    std::string report = run.out.substr(run.out.find("Erased: C:\\Users\\me\\report.txt") + 1);
    EXPECT_FALSE(Holds(report, "Erased: C:\\Users\\me\\report.txt")) << run.out;
    EXPECT_TRUE(Holds(run.out, "2 items of the Recycle Bin erased, 0 stayed.")) << run.out;
    for (const char* id : {"ABC123.txt", "DEF456.doc"}) {
        EXPECT_FALSE(Exists(bin.Data(id)));
        EXPECT_FALSE(Exists(bin.Record(id)));
    }
    EXPECT_EQ(ReadFileBytes(bin.OtherUserFolder() + "$RZZZ999.txt"), "another user's");
    EXPECT_EQ(ReadFileBytes(bin.Canary()), "canary contents");
}

// An item whose zeros went in but which another program kept from being
// deleted is no longer whole: it stays, said as such, and is never counted
// as erased; one kept from being opened at all stays as it was.
TEST(VXErase, ARecycleBinItemEmptiedButKeptStaysAndIsNeverCountedErased) {
    // One data file is held with read and write sharing but no delete sharing, so its zeros can go
    // in but it cannot be deleted. The other is held with no sharing, so it cannot even be opened.
    // Neither counts as erased, and both records stay.
    BinDrive bin;
    bin.AddFile("ABC123.txt", "first contents", BinRecordBytes(2, "C:\\Users\\me\\report.txt", 14));
    bin.AddFile("DEF456.doc", "second contents", BinRecordBytes(1, "C:\\Users\\me\\letter.doc", 15));
    Finished run;
    {
        // Its holder lets it be written, not deleted.
        vx::UniqueFile emptied(CreateFileW(vx::Wide("\\\\?\\" + bin.Data("ABC123.txt")).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        vx::UniqueFile whole(CreateFileW(vx::Wide("\\\\?\\" + bin.Data("DEF456.doc")).c_str(), GENERIC_READ, 0,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(emptied && whole);
        // The run happens inside the block, so both handles are open during it and closed before
        // the checks.
        run = RunErase("/BIN /Y");
    }
    EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
    EXPECT_FALSE(Holds(run.out, "Erased: ")) << run.out;
    EXPECT_TRUE(Holds(run.err, "Stayed, emptied or partly erased (restoring it gives back only what is left): "
                               "C:\\Users\\me\\report.txt")) << run.err;
    EXPECT_TRUE(Holds(run.err, "Stayed: C:\\Users\\me\\letter.doc (")) << run.err;
    EXPECT_TRUE(Holds(run.out, "0 items of the Recycle Bin erased, 2 stayed.")) << run.out;
    EXPECT_EQ(ReadFileBytes(bin.Data("DEF456.doc")), "second contents");
    for (const char* id : {"ABC123.txt", "DEF456.doc"}) EXPECT_TRUE(Exists(bin.Record(id))) << id;
}

// SmallVolume mounts a small volume in a folder, and where mounting is refused the test skips
// instead of failing. After /FREE the volume must hold only the user's file, with its contents
// unchanged.
TEST(VXErase, FreeWipesTheFreeSpaceOfASmallVolumeAndSaysWiped) {
    TempDir dir;
    SmallVolume volume(dir / "volume");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a small volume is refused here";
    WriteFileBytes(dir / "volume\\keep.txt", "the user's");
    Finished run = RunErase("/FREE " + Quoted(volume.folder()) + " /Y");
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_TRUE(Holds(run.out, "has been wiped (")) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / "volume\\keep.txt"), "the user's");
    // Nothing of the fill is left beside the user's file.
    WIN32_FIND_DATAW data;
    vx::UniqueFind find(FindFirstFileW(vx::Wide(dir / "volume\\*").c_str(), &data));
    int entries = 0;
    // FindFirstFileW already gives the first entry, so it is counted before FindNextFileW moves
    // on.
    if (find) do { ++entries; } while (FindNextFileW(find.get(), &data));
    EXPECT_EQ(entries, 3);  // ".", ".." and keep.txt
}
