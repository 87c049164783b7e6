// Names of every script and shape, from a drop through the list to the disk:
// shown as they are, erased as the files they are, and never a way out of
// what the user chose.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/operations/erase_engine.h"
#include "app/windows/main_window.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "recording_observer.h"
#include "test_support.h"
#include "ui/application.h"

using namespace vxtest;

namespace {

bool EraseFolder(const std::string& path) {
    RecordingObserver quiet;  // stops at the first file that resists
    return vx::EraseFolder(path, quiet);
}

// The main window, shown as a start without arguments shows it.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form1 = &form;
        form.Create();
    }
    void TearDown() override {
        ui::app.onHint = nullptr;
        Form1 = nullptr;
    }
    // A real WM_DROPFILES, with a wide drop handle as the shell makes it.
    void Drop(const std::vector<std::string>& paths) {
        SendMessageW(form.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
    }
    std::string Row(size_t index) { return form.List().At(index).path + "|" + form.List().At(index).Word(); }
    std::string LastRow() { return Row(form.List().Count() - 1); }
    // The text the list control draws in a cell.
    std::string Shown(size_t row, int column) const {
        std::wstring text(4096, L'\0');
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = &text[0];
        item.cchTextMax = static_cast<int>(text.size());
        auto length = SendMessageW(form.Item(TForm1::ListView1), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return vx::Utf8(text.substr(0, static_cast<size_t>(length)));
    }

    TempDir dir;
    TForm1 form;
};

using NamesTest = MainWindowTest;

}  // namespace

TEST_F(NamesTest, EveryScriptIsDroppedShownAsItIsAndErased) {
    const char* const names[] = {
        u8"Привет мир.txt",     // Cyrillic
        u8"文件名.txt",          // Chinese
        u8"😀 grin.txt",        // beyond the BMP: a surrogate pair
        u8"café naïve.txt",     // accented Latin
        u8"αβγ नमस्ते.txt",       // Greek with Devanagari
    };
    for (const char* name : names) {
        std::string file = dir / name;
        std::string folder = dir / (std::string("in ") + name);
        WriteFileBytes(file, "secret");
        MakeFolder(folder);
        WriteFileBytes(folder + "\\" + name, "secret");

        Drop({file, folder});
        ASSERT_GE(form.List().Count(), 2u) << name;
        size_t last = form.List().Count() - 1;
        EXPECT_EQ(Row(last - 1), file + "|File") << name;
        EXPECT_EQ(LastRow(), folder + "\\|Folder") << name;
        EXPECT_EQ(Shown(last - 1, 0), file) << name;
        EXPECT_EQ(Shown(last, 0), folder + "\\") << name;

        EXPECT_TRUE(vx::WipeFile(file)) << name;
        EXPECT_FALSE(Exists(file)) << name;
        EXPECT_TRUE(EraseFolder(folder)) << name;
        EXPECT_FALSE(Exists(folder)) << name;
    }
}

TEST_F(NamesTest, LookAlikesOfBackslashDotsAndColonsNeverLeadOutOfTheSelection) {
    // dir\canary.txt and dir\keep\canary.txt lie above and beside the
    // selected folder dir\sel\top; in the 8-bit code page the full-width
    // names inside it read as "..\..\keep" and "..\..\canary.txt".
    const std::string dots = u8"．．＼．．＼";
    std::string above = dir / "canary.txt", kept = dir / "keep\\canary.txt", beside = dir / "sel\\beside.txt";
    MakeFolder(dir / "keep");
    MakeFolder(dir / "sel");
    std::string top = dir / "sel\\top";
    MakeFolder(top);
    for (const std::string& canary : {above, kept, beside}) WriteFileBytes(canary, "canary");
    MakeFolder(top + "\\" + dots + "keep");
    WriteFileBytes(top + "\\" + dots + "keep\\canary.txt", "inside");
    std::vector<std::string> trapFiles = {top + "\\" + dots + "canary.txt", top + "\\" + u8"．．＼beside.txt",
                                          top + "\\" + u8"a＼b", top + "\\" + u8"c：d"};
    for (const std::string& trap : trapFiles) WriteFileBytes(trap, "trap");

    // Dropped and wiped on its own, a trap file is the file it is.
    Drop({trapFiles[0]});
    EXPECT_EQ(LastRow(), trapFiles[0] + "|File");
    EXPECT_TRUE(vx::WipeFile(trapFiles[0]));
    EXPECT_FALSE(Exists(trapFiles[0]));

    EXPECT_TRUE(EraseFolder(top));
    EXPECT_FALSE(Exists(top));
    for (const std::string& canary : {above, kept, beside}) EXPECT_EQ(ReadFileBytes(canary), "canary") << canary;
    EXPECT_TRUE(Exists(dir / "sel"));
}

TEST_F(NamesTest, PathsBeyond260CharactersAreAddedWholeAndErased) {
    // Thirteen folders of 60-character names and a long file name put the
    // innermost file beyond 1,000 characters.
    std::string top = dir / "long", path = top, middle;
    MakeFolder(top);
    for (int level = 0; level < 13; ++level) {
        path += "\\" + std::to_string(level) + std::string(59, 'x');
        MakeFolder(path);
        if (level == 4) middle = path + "\\middle.txt";
    }
    std::string deep = path + "\\" + std::string(200, 'f') + ".txt";
    ASSERT_GT(deep.size(), 1000u);
    WriteFileBytes(middle, "secret");
    WriteFileBytes(deep, "secret");
    ASSERT_TRUE(Exists(deep));

    Drop({deep, path});
    EXPECT_EQ(Row(0), deep + "|File");
    EXPECT_EQ(Row(1), path + "\\|Folder");
    EXPECT_TRUE(vx::WipeFile(deep));
    EXPECT_FALSE(Exists(deep));
    WriteFileBytes(deep, "secret");
    EXPECT_TRUE(EraseFolder(top));
    EXPECT_FALSE(Exists(top));
}

TEST(SpecialNames, DeviceNamesAndTrailingDotsAndBlanksAreErasedAsTheFilesTheyAre) {
    // Made through the "\\?\" form, which takes a name as it is, as archives
    // and other systems make them.
    TempDir dir;
    std::string folder = dir / "odd";
    MakeFolder(folder);
    const char* const names[] = {"con", "aux.txt", "trailing.", "space "};
    for (const char* name : names) {
        std::wstring system;
        ASSERT_TRUE(vx::TrySystemPath(folder + "\\" + name, system));
        vx::UniqueFile file(CreateFileW(system.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file) << name;
        DWORD written = 0;
        WriteFile(file.get(), "secret", 6, &written, nullptr);
    }
    for (const char* name : names) {
        std::string path = folder + "\\" + name;
        EXPECT_EQ(ReadFileBytes(path), "secret") << name;
    }
    std::string one = folder + "\\aux.txt";
    EXPECT_TRUE(vx::WipeFile(one));
    EXPECT_FALSE(Exists(one));
    EXPECT_TRUE(EraseFolder(folder));
    EXPECT_FALSE(Exists(folder));
}

TEST(SpecialNames, ANameHoldingAColonIsNoStreamOfTheFileBesideIt) {
    // Wine lists a Linux file "a:b" as it is named; joined to its folder it
    // would name stream "b" of the file "a" beside it. The canary "a" is
    // held, so that only a write through "a:b" could reach it.
    TempDir dir;
    std::string top = dir / "top", canary = top + "\\a";
    MakeFolder(top);
    WriteFileBytes(canary, "canary");
    ASSERT_TRUE(RunLinux("/bin/sh -c " + Quoted("printf stream > '" + UnixPath(top) + "/a:b'")));
    auto listed = [&] {
        WIN32_FIND_DATAW data;
        vx::UniqueFind find(FindFirstFileW(vx::Wide("\\\\?\\" + top + "\\a:b").c_str(), &data));
        return find && std::wstring(data.cFileName) == L"a:b";
    };
    ASSERT_TRUE(WaitUntil(listed, 5000));
    vx::UniqueFile holder(CreateFileA(canary.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    RecordingObserver observer;
    observer.answers = {vx::CannotDeleteAnswer::Skip, vx::CannotDeleteAnswer::Skip};
    EXPECT_FALSE(vx::EraseFolder(top, observer));
    holder.reset();
    EXPECT_EQ(ReadFileBytes(canary), "canary");
    EXPECT_TRUE(listed());
    const std::vector<std::string> asked = {"ask a in top"};
    std::vector<std::string> asks;
    for (const std::string& event : observer.events)
        if (event.rfind("ask ", 0) == 0) asks.push_back(event);
    EXPECT_EQ(asks, asked);
}
