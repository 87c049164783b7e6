// The hand-off from the Explorer command: the writer against a stand-in for
// VXMain, the real VXMain against blocks this test makes, and the whole way
// from the writer program to the erased items.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "app/windows/batch_window.h"
#include "app/windows/password_window.h"
#include "common/handoff_block.h"
#include "common/text.h"
#include "test_support.h"

using namespace vxtest;

namespace {

const char kCaution[] = "\n\nCaution:All files/folder deleted by Vornimax will not be able to be recovered!";

std::string WriterExe() { return BuildPath("tests/handoff_writer.exe"); }
std::string MainExe() { return BuildPath("app/VXMain.exe"); }

bool BlockExists(const std::string& name) {
    vx::UniqueHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
    return static_cast<bool>(mapping);
}

// The name a hand-off made now would take: the `nth` free one, lowest
// first. A hand-off still in progress on this machine keeps its own.
std::string FreeName(int nth = 0, int from = 0) {
    for (int i = from; i < vx::kHandOffNameCount; ++i)
        if (!BlockExists(vx::HandOffBlockNameAt(i)) && nth-- == 0) return vx::HandOffBlockNameAt(i);
    return "";
}

// Sets how the stand-in started by the writer behaves (the started program
// inherits this environment) and reads what it saw.
class StandIn {
public:
    explicit StandIn(const char* mode) : report_(dir_ / "report.txt") {
        SetEnvironmentVariableA("VX_STANDIN", mode);
        SetEnvironmentVariableA("VX_STANDIN_REPORT", report_.c_str());
    }
    ~StandIn() {
        SetEnvironmentVariableA("VX_STANDIN", nullptr);
        SetEnvironmentVariableA("VX_STANDIN_REPORT", nullptr);
    }
    bool Reported() const { return Exists(report_); }
    // Argument, block size, BusyFlag as found, ItemCount, then the records.
    std::vector<std::string> Report() const {
        std::vector<std::string> lines;
        // The report is renamed into place; a read that meets the rename
        // still under way finds nothing and looks again.
        std::string text;
        if (!WaitUntil([&] { return Reported() && !(text = ReadFileBytes(report_)).empty(); }, 15000)) return lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    TempDir dir_;
    std::string report_;
};

// Wine tells a paging-file block's size in whole pages only.
DWORD PageRounded(DWORD size) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return (size + system.dwPageSize - 1) / system.dwPageSize * system.dwPageSize;
}

// Two files, one with a blank in its name, and a folder with a file two
// levels down; their paths.
std::vector<std::string> TwoFilesAndATree(const TempDir& dir) {
    WriteFileBytes(dir / "a.txt", "a");
    WriteFileBytes(dir / "b b.txt", "b");
    MakeFolder(dir / "tree");
    MakeFolder(dir / "tree\\sub");
    WriteFileBytes(dir / "tree\\sub\\c.txt", "c");
    return {dir / "a.txt", dir / "b b.txt", dir / "tree"};
}

// The argument a stand-in was started with and the one path it found.
using Arrival = std::pair<std::string, std::string>;

// Hands one path over to a stand-in that acts as `mode` says.
Arrival HandOffOne(const char* mode, const std::string& path) {
    StandIn standIn(mode);
    vx::HandOffToMainProgram(WriterExe(), {path});
    std::vector<std::string> report = standIn.Report();
    if (report.size() != 5) return {"report of " + std::to_string(report.size()) + " lines", ""};
    return {report[0], report[4]};
}

DWORD TimedHandOff(const std::string& mainPath, const std::vector<std::string>& paths) {
    DWORD start = GetTickCount();
    vx::HandOffToMainProgram(mainPath, paths);
    return GetTickCount() - start;
}

}  // namespace

TEST(HandOffWriter, FillsTheFirstFreeBlockAndStartsTheProgramOnIt) {
    std::string longest = "C:\\" + std::string(256, 'a');  // 259 characters, the most the shell gives
    struct Case {
        std::vector<std::string> paths;
        DWORD size;
        std::vector<std::string> records;  // as they arrive
    } cases[] = {
        {{longest}, 1005, {longest}},
        {{"C:\\one.txt", "", "D:\\two\\"}, 3005, {"C:\\one.txt", "", "D:\\two\\"}},
        {{}, 5, {}},
        // A path too long for its record arrives empty rather than cut short:
        // 999 bytes and the NUL fit, 1000 do not.
        {{std::string(1200, 'x'), "C:\\b"}, 2005, {"", "C:\\b"}},
        {{"C:\\" + std::string(996, 'a'), "C:\\" + std::string(997, 'a')}, 2005, {"C:\\" + std::string(996, 'a'), ""}},
        // UTF-8, byte for byte.
        {{u8"C:\\Привет\\😀.txt"}, 1005, {u8"C:\\Привет\\😀.txt"}},
    };
    for (const Case& c : cases) {
        std::string name = FreeName();
        StandIn standIn("report");
        vx::HandOffToMainProgram(WriterExe(), c.paths);
        std::vector<std::string> report = standIn.Report();
        ASSERT_GE(report.size(), 4u) << c.size;
        EXPECT_EQ(report[0], "-QME" + name);
        EXPECT_EQ(report[1], std::to_string(PageRounded(c.size)));
        EXPECT_EQ(report[2], "1");  // BusyFlag until the receiver clears it
        EXPECT_EQ(report[3], std::to_string(c.paths.size()));
        EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.end()), c.records) << c.size;
        // The stand-in holds the block until it ends; then the name is free.
        ASSERT_TRUE(WaitUntil([&] { return !BlockExists(name); }));
    }
}

TEST(HandOffWriter, OverlappingHandOffsTakeTheNextNameAndAFreedNameIsUsedAgain) {
    vx::UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, "VXStandInRelease"));
    const std::string first = FreeName(0), next = FreeName(1);
    EXPECT_EQ(HandOffOne("hold", "C:\\first"), (Arrival{"-QME" + first, "C:\\first"}));
    EXPECT_EQ(HandOffOne("report", "C:\\second"), (Arrival{"-QME" + next, "C:\\second"}));
    SetEvent(release.get());
    ASSERT_TRUE(WaitUntil([&] { return !BlockExists(first); }));
    EXPECT_EQ(HandOffOne("report", "C:\\third"), (Arrival{"-QME" + first, "C:\\third"}));
}

TEST(HandOffWriter, StopsWaitingWhenTheProgramEndsWithoutAcknowledging) {
    const std::string name = FreeName();
    StandIn standIn("exit");
    DWORD elapsed = TimedHandOff(WriterExe(), {"C:\\a.txt"});
    std::vector<std::string> report = standIn.Report();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "-QME" + name);
    EXPECT_LT(elapsed, vx::kHandOffWaitBound);  // it did not sit out the bound
    EXPECT_FALSE(BlockExists(name));
}

TEST(HandOffWriter, AProgramThatCannotBeStartedIsNotWaitedFor) {
    TempDir dir;
    const std::string name = FreeName();
    DWORD elapsed = TimedHandOff(dir / "missing.exe", {"C:\\a.txt"});
    EXPECT_LT(elapsed, vx::kHandOffWaitBound);
    EXPECT_FALSE(BlockExists(name));
    EXPECT_TRUE(VisibleWindows(GetCurrentProcessId()).empty());  // no error box
}

TEST(HandOffWriter, GivesUpAtItsBoundYetAProgramStillStartingFindsTheBlock) {
    const std::string name = FreeName();
    StandIn standIn("late");
    DWORD elapsed = TimedHandOff(WriterExe(), {"C:\\late\\one.txt", "C:\\late\\two\\"});
    EXPECT_GE(elapsed, vx::kHandOffWaitBound - 50);
    EXPECT_FALSE(standIn.Reported());  // the writer let go before the reader came
    std::vector<std::string> report = standIn.Report();
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report[0], "-QME" + name);
    EXPECT_EQ(report[2], "1");
    EXPECT_EQ(report[4], "C:\\late\\one.txt");
    EXPECT_EQ(report[5], "C:\\late\\two\\");
    // The name is free once that program has ended.
    EXPECT_TRUE(WaitUntil([&] { return !BlockExists(name); }));
}

TEST(HandOffWriter, ANameHeldByAnObjectOfAnotherKindIsSkippedAsABusyOne) {
    const std::string taken = FreeName(0), next = FreeName(1);
    // Any program may make an event, or a mutex, under a block's name.
    vx::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, taken.c_str()));
    ASSERT_TRUE(event);
    EXPECT_EQ(HandOffOne("report", "C:\\a.txt"), (Arrival{"-QME" + next, "C:\\a.txt"}));
}

TEST(HandOffWriter, WithEveryNameInUseWritesNothingAndStartsNothing) {
    std::vector<vx::UniqueHandle> taken;
    std::vector<vx::UniqueView> views;
    for (int i = 0; i < vx::kHandOffNameCount; ++i) {
        taken.emplace_back(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1005,
                                              vx::HandOffBlockNameAt(i).c_str()));
        ASSERT_TRUE(taken.back());
        views.emplace_back(MapViewOfFile(taken.back().get(), FILE_MAP_READ, 0, 0, 0));
    }
    StandIn standIn("report");
    vx::HandOffToMainProgram(WriterExe(), {"C:\\a.txt"});
    const char zeros[1005] = {};
    for (const vx::UniqueView& view : views) EXPECT_EQ(std::memcmp(view.get(), zeros, sizeof zeros), 0);
    // A program started by the writer would be running, or would have
    // reported, by the time the writer returns.
    EXPECT_FALSE(ProgramRunning("handoff_writer.exe"));
    EXPECT_FALSE(standIn.Reported());
}

TEST(HandOffReader, ReadsWholeRecordsOnlyAndAcknowledgesAtOnce) {
    // A block of exactly two pages: eight records, and an ItemCount that
    // claims far more.
    const DWORD size = 8192;
    vx::UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, "VXReaderTest"));
    vx::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    auto* block = static_cast<BYTE*>(view.get());
    block[0] = 1;
    const BYTE count[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(block + 1, count, 4);
    const std::string cafe = "C:\\caf\xC3\xA9";  // "C:\café" in UTF-8
    struct Record {
        std::string bytes;
        std::string read;
    } records[] = {
        {"C:\\first", "C:\\first"},
        {std::string(1000, 'x'), ""},          // no NUL in the whole record
        {cafe, cafe},                          // from this program's writer
        {"C:\\caf\xE9", GetACP() == 1252 ? cafe : vx::AnsiToUtf8("C:\\caf\xE9", 7)},  // an 8-bit writer's
        {"first", ""},                         // relative
        {"\\\\.\\PhysicalDrive0", ""},         // a device, not an item
        {"C:\\a\\..\\b", ""},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
    };
    for (size_t i = 0; i < std::size(records); ++i)
        std::memcpy(block + 5 + 1000 * i, records[i].bytes.data(), std::min<size_t>(records[i].bytes.size(), 1000));

    vx::HandOffReader reader;
    ASSERT_TRUE(reader.Open("VXReaderTest"));
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(reader.ItemCount(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.RecordCount(), 8u);
    for (size_t i = 0; i < std::size(records); ++i) EXPECT_EQ(reader.Path(i), records[i].read) << i;
    EXPECT_EQ(reader.Path(8), "");
    reader.Release();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open("VXReaderTestMissing"));
}

// ---------------------------------------------------------------------------
// VXMain on a block made here.

namespace {

// A block as the Explorer command makes it; `itemCount` and `size` may lie.
class TestBlock {
public:
    TestBlock(const std::vector<std::string>& paths, uint32_t itemCount, DWORD size) {
        mapping_.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, Name().c_str()));
        view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, 0));
        auto* block = static_cast<BYTE*>(view_.get());
        block[0] = 1;
        for (int i = 0; i < 4; ++i) block[1 + i] = static_cast<BYTE>(itemCount >> (8 * i));
        for (size_t i = 0; i < paths.size(); ++i) std::strcpy(reinterpret_cast<char*>(block) + 5 + 1000 * i, paths[i].c_str());
    }
    explicit TestBlock(const std::vector<std::string>& paths)
        : TestBlock(paths, static_cast<uint32_t>(paths.size()), static_cast<DWORD>(5 + 1000 * paths.size())) {}
    bool Acknowledged() const { return static_cast<const volatile BYTE*>(view_.get())[0] == 0; }

    // One free name for every block of this program's tests, chosen once.
    static const std::string& Name() {
        static const std::string name = FreeName(0, 42);
        return name;
    }

private:
    vx::UniqueHandle mapping_;
    vx::UniqueView view_;
};

struct Receiver : Process {
    Receiver() : Process(MainExe() + " -QME" + TestBlock::Name()) {}
};

HWND Question(const Process& p, DWORD milliseconds = 10000) {
    return FindTopWindow(p.id(), "#32770", "Vornimax", milliseconds);
}

std::string ItemsQuestion(int count) {
    return "Are you sure you want to delete these " + std::to_string(count) + " items?" + kCaution;
}
std::string FileQuestion(const std::string& name) { return "Are you sure you want to delete '" + name + "'?" + kCaution; }

// Waits for the program to end; true when a question box came meanwhile.
bool QuestionUntilExit(Process& p) {
    bool seen = false;
    while (p.WaitExit(20) == STILL_ACTIVE)
        if (FindTopWindow(p.id(), "#32770", nullptr, 0)) seen = true;
    return seen;
}

}  // namespace

TEST(HandOffReceiver, AnEmptyOrMissingBlockEndsTheRunWithoutAnyWindow) {
    for (bool blockMade : {true, false}) {
        std::unique_ptr<TestBlock> block;
        if (blockMade) block = std::make_unique<TestBlock>(std::vector<std::string>{});
        Receiver p;
        bool windowSeen = false;
        while (p.WaitExit(20) == STILL_ACTIVE)
            if (!VisibleWindows(p.id()).empty()) windowSeen = true;
        EXPECT_FALSE(windowSeen) << blockMade;
        EXPECT_EQ(p.WaitExit(0), 0u) << blockMade;
        if (block) {
            EXPECT_TRUE(block->Acknowledged());
        }
    }
}

TEST(HandOffReceiver, OneFileIsNamedInTheOnlyQuestionAndErasedOnYes) {
    for (int answer : {IDYES, IDNO}) {
        TempDir dir;
        WriteFileBytes(dir / "report.txt", "figures");
        TestBlock block({dir / "report.txt"});
        Receiver p;
        HWND box = Question(p);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(block.Acknowledged());
        EXPECT_EQ(AnswerMessageBox(box, answer), FileQuestion("report.txt"));
        EXPECT_FALSE(QuestionUntilExit(p));
        EXPECT_EQ(p.WaitExit(0), 0u);
        EXPECT_EQ(Exists(dir / "report.txt"), answer == IDNO);
    }
}

TEST(HandOffReceiver, AUtf8RecordOfAnyScriptIsNamedAsItIsAndErased) {
    TempDir dir;
    const std::string name = u8"αβγ नमस्ते 😀.txt";
    WriteFileBytes(dir / name, "secret");
    TestBlock block({dir / name});
    Receiver p;
    HWND box = Question(p);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(AnswerMessageBox(box, IDYES), FileQuestion(name));
    EXPECT_FALSE(QuestionUntilExit(p));
    EXPECT_FALSE(Exists(dir / name));
}

TEST(HandOffReceiver, SeveralItemsAreCountedInOneQuestionBeforeTheyAreErased) {
    TempDir dir;
    std::vector<std::string> items = TwoFilesAndATree(dir);
    TestBlock block(items);
    Receiver p;
    HWND box = Question(p);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(AnswerMessageBox(box, IDYES), ItemsQuestion(3));
    EXPECT_FALSE(QuestionUntilExit(p));
    for (const std::string& item : items) EXPECT_FALSE(Exists(item)) << item;
}

TEST(HandOffReceiver, WhenOnlyOneOfTwoPathsIsLeftItIsAskedAboutAgain) {
    TempDir dir;
    WriteFileBytes(dir / "kept.txt", "k");
    TestBlock block({dir / "gone.txt", dir / "kept.txt"});
    Receiver p;
    HWND first = Question(p);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AnswerMessageBox(first, IDYES), ItemsQuestion(2));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(first); }));
    HWND second = Question(p);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(AnswerMessageBox(second, IDYES), FileQuestion("kept.txt"));
    EXPECT_FALSE(QuestionUntilExit(p));
    EXPECT_FALSE(Exists(dir / "kept.txt"));
}

TEST(HandOffReceiver, AFolderPathBecomesAFolderRowAndIsRemovedWithItsContents) {
    TempDir dir;
    MakeFolder(dir / "old");
    WriteFileBytes(dir / "old\\a.txt", "a");
    TestBlock block({dir / "old"});
    Receiver p;
    HWND box = Question(p);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(AnswerMessageBox(box, IDYES), "Are you sure you want to remove the folder 'old' and all its contents?" +
                                      std::string(kCaution));
    EXPECT_FALSE(QuestionUntilExit(p));
    EXPECT_FALSE(Exists(dir / "old"));
    EXPECT_TRUE(Exists(dir.path()));
}

TEST(HandOffReceiver, CancelWhilePreparingErasesNothing) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteFileBytes(dir / name, name);
        paths.push_back(dir / name);
    }
    // Enough records that the preparation is still running when Cancel comes.
    for (int i = 0; i < 50000; ++i) paths.push_back(dir / ("missing" + std::to_string(i)));
    TestBlock block(paths);
    Receiver p;
    HWND box = Question(p);
    ASSERT_NE(box, nullptr);
    AnswerMessageBox(box, IDYES);
    HWND preparing = FindTopWindow(p.id(), "TForm8", nullptr);
    ASSERT_NE(preparing, nullptr);
    EXPECT_EQ(WindowText(FindChild(preparing, TForm8::Label2)), "Preparing files/folder to be deleted, please wait...");
    Click(FindChild(preparing, TForm8::Button1));
    EXPECT_FALSE(QuestionUntilExit(p));
    EXPECT_EQ(p.WaitExit(0), 0u);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(Exists(dir / name)) << name;
}

TEST(HandOffReceiver, WithAPasswordTheBlockIsTakenBeforeThePromptAndOnlyTheRightOneErases) {
    vx::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Quillory Software\\Vornimax\\Password", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key.get(), "Enable", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegSetValueExA(key.get(), "ThePassword", 0, REG_SZ, reinterpret_cast<const BYTE*>("secret"), 7);
    key.reset();
    const struct {
        const char* typed;
        bool cancel;
        bool erased;
    } cases[] = {{"secret", false, true}, {"secret", true, false}};  // a wrong one: see the password gate's tests
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.cancel ? ", Cancel" : ", OK"));
        TempDir dir;
        WriteFileBytes(dir / "a.txt", "a");
        TestBlock block({dir / "a.txt"});
        Receiver p;
        HWND prompt = FindTopWindow(p.id(), "TForm7", nullptr);
        ASSERT_NE(prompt, nullptr);
        // Explorer's command was let go before anyone was asked anything.
        EXPECT_TRUE(block.Acknowledged());
        SendMessageA(FindChild(prompt, TForm7::Edit1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
        Click(FindChild(prompt, c.cancel ? TForm7::Button2 : TForm7::Button1));
        HWND box = Question(p);
        ASSERT_NE(box, nullptr);
        if (c.erased) {
            EXPECT_EQ(AnswerMessageBox(box, IDYES), FileQuestion("a.txt"));
        } else {
            EXPECT_EQ(AnswerMessageBox(box, IDOK), "Error: Incorrect Password!");
        }
        EXPECT_FALSE(QuestionUntilExit(p));
        EXPECT_EQ(p.WaitExit(0), 0u);
        EXPECT_EQ(Exists(dir / "a.txt"), !c.erased);
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, "Quillory Software\\Vornimax\\Password");
}

TEST(HandOffReceiver, AnItemCountBeyondTheBlockReadsOnlyTheRecordsItHolds) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        WriteFileBytes(dir / name, name);
        paths.push_back(dir / name);
    }
    // One page: room for four whole records, not for a fifth.
    TestBlock block(paths, 0xFFFFFFFFu, 4096);
    Receiver p;
    HWND box = Question(p);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(AnswerMessageBox(box, IDYES), ItemsQuestion(4));
    EXPECT_FALSE(QuestionUntilExit(p));
    EXPECT_EQ(p.WaitExit(0), 0u);  // no crash
    for (const std::string& path : paths) EXPECT_FALSE(Exists(path)) << path;
}

// ---------------------------------------------------------------------------
// The whole way a user takes from Explorer.

namespace {

// A top-level window of another process.
HWND FindForeignWindow(const char* className, const char* caption) {
    struct Search {
        const char* className;
        const char* caption;
        HWND found;
    } s{className, caption, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* search = reinterpret_cast<Search*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            char cls[64] = {};
            GetClassNameA(hwnd, cls, sizeof cls);
            if (pid == GetCurrentProcessId() || !IsWindowVisible(hwnd) || lstrcmpA(cls, search->className) != 0 ||
                WindowText(hwnd) != search->caption)
                return TRUE;
            search->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace

TEST(HandOff, FilesAndFoldersChosenInExplorerAreErased) {
    TempDir dir;
    std::vector<std::string> items = TwoFilesAndATree(dir);
    items.push_back(dir / u8"Привет 文件 😀.txt");
    WriteFileBytes(items.back(), "secret");
    const std::string name = FreeName();
    std::string command = "\"" + WriterExe() + "\" \"" + MainExe() + "\"";
    for (const std::string& item : items) command += " \"" + item + "\"";
    Process writer(command);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = FindForeignWindow("#32770", "Vornimax")) != nullptr; }));
    EXPECT_EQ(writer.WaitExit(), 0u);  // acknowledged before the question
    EXPECT_EQ(AnswerMessageBox(box, IDYES), ItemsQuestion(4));
    for (const std::string& item : items) EXPECT_TRUE(WaitUntil([&] { return !Exists(item); })) << item;
    EXPECT_TRUE(WaitUntil([&] { return !BlockExists(name); }));
}
