// WipeFile and EraseFolder on real files and folders: the overwrite, the
// failures that must not be reported as success, links and hard links made
// from the Linux side, and folder trees driven through the real prompt;
// where only a stand-in can make the fault (a race right after a check, a
// named stream, a failed rename or deletion), through this program's import
// slots.
#include <windows.h>
#include <winternl.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/operations/erase_engine.h"
#include "app/windows/cannot_delete_window.h"
#include "app/windows/erase_window.h"
#include "common/text.h"
#include "import_slot.h"
#include "recording_observer.h"
#include "small_volume.h"
#include "storage_stand_ins.h"
#include "test_support.h"

using namespace vxtest;

namespace {

std::string Bytes(size_t size, char fill = 'x') { return std::string(size, fill); }

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Holds a view of a file, which keeps the file from being cut or deleted
// while its bytes stay readable: the overwrite can be seen.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        file_.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr));
        mapping_.reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    }
    const char* data() const { return static_cast<const char*>(view_.get()); }

private:
    vx::UniqueFile file_;
    vx::UniqueHandle mapping_;
    vx::UniqueView view_;
};

}  // namespace

TEST(WipeFile, DeletesFilesOfEveryChunkPlanAndAttribute) {
    TempDir dir;
    struct Case {
        const char* name;
        size_t size;
        DWORD attributes;
    } cases[] = {
        {"empty.txt", 0, FILE_ATTRIBUTE_NORMAL},
        {"one-chunk.bin", 65535, FILE_ATTRIBUTE_NORMAL},
        {"chunk-and-a-byte.bin", 65536, FILE_ATTRIBUTE_NORMAL},
        {"several.bin", 200000, FILE_ATTRIBUTE_NORMAL},
        {"read-only.txt", 10, FILE_ATTRIBUTE_READONLY},
        {"hidden.txt", 10, FILE_ATTRIBUTE_HIDDEN},
        {"system.txt", 10, FILE_ATTRIBUTE_SYSTEM},
        {"100%.txt", 10, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.name;
        WriteFileBytes(path, Bytes(c.size));
        SetFileAttributesA(path.c_str(), c.attributes);
        EXPECT_TRUE(vx::WipeFile(path)) << c.name;
        EXPECT_FALSE(Exists(path)) << c.name;
    }
}

TEST(WipeFile, ZeroesEveryByteBeforeCuttingAndDeleting) {
    // A mapped file cannot be cut or deleted, so what was written stays to
    // be read: the whole length is zero, the length unchanged, and the
    // result false because the file is still there.
    TempDir dir;
    for (size_t size : {size_t(65535), size_t(65536), size_t(131071)}) {
        std::string path = dir / ("mapped" + std::to_string(size));
        WriteFileBytes(path, Bytes(size));
        MappedFile view(path);
        ASSERT_NE(view.data(), nullptr);
        EXPECT_FALSE(vx::WipeFile(path)) << size;
        EXPECT_EQ(std::string(view.data(), size), std::string(size, '\0')) << size;
    }
}

TEST(WipeFile, RefusesWhatItCannotErase) {
    TempDir dir;
    // No such file, and a folder.
    EXPECT_FALSE(vx::WipeFile(dir / "missing.txt"));
    MakeFolder(dir / "folder");
    WriteFileBytes(dir / "folder\\inside.txt", "keep");
    EXPECT_FALSE(vx::WipeFile(dir / "folder"));
    EXPECT_EQ(ReadFileBytes(dir / "folder\\inside.txt"), "keep");

    // Held open without sharing: nothing written, and the file that stays
    // keeps its attributes.
    std::string locked = dir / "locked.txt";
    WriteFileBytes(locked, "secret");
    SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    {
        vx::UniqueFile holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_FALSE(vx::WipeFile(locked));
        EXPECT_EQ(Attributes(locked) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    }
    EXPECT_EQ(ReadFileBytes(locked), "secret");

    // Writable but not deletable (held by a handle that shares reading and
    // writing but not deletion): cut to zero bytes, and false.
    std::string kept = dir / "kept.txt";
    WriteFileBytes(kept, Bytes(70000));
    {
        vx::UniqueFile holder(CreateFileA(kept.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_FALSE(vx::WipeFile(kept));
    }
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(ReadFileBytes(kept).size(), 0u);
}

TEST(WipeFile, LinksNeverCarryTheEraseToWhatTheyPointTo) {
    TempDir dir;
    MakeFolder(dir / "outside");
    std::string canary = dir / "outside\\canary.txt";
    WriteFileBytes(canary, "canary contents");

    // A symbolic link to a file: the canary keeps its contents.
    std::string fileLink = dir / "file-link.txt";
    ASSERT_TRUE(Link("-s", canary, fileLink));
    vx::WipeFile(fileLink);
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");
    // One that carries its target's very name, from another folder.
    MakeFolder(dir / "named");
    std::string namesake = dir / "named\\canary.txt";
    ASSERT_TRUE(Link("-s", canary, namesake));
    vx::WipeFile(namesake);
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");

    // A link whose name is its target's with a dot after it, in the same
    // folder: the target reads as the link in some final paths.
    WriteFileBytes(dir / "report", "report contents");
    // Named from the Linux side: a Windows path would lose the dot first.
    std::string linuxFolder = UnixPath(dir.path());
    if (!linuxFolder.empty() && linuxFolder.back() == '/') linuxFolder.pop_back();
    ASSERT_TRUE(RunLinux("/bin/ln -s report " + Quoted(linuxFolder + "/report.")));
    std::string dotted = dir / "report.";
    ASSERT_TRUE(WaitUntil([&] { return Exists(dotted); }, 5000));
    EXPECT_FALSE(vx::WipeFile(dotted));
    EXPECT_EQ(ReadFileBytes(dir / "report"), "report contents");

    // A short link to a file whose real path is beyond 600 characters: the
    // final path that tells them apart is that long too.
    std::string deep = dir / "deep";
    MakeFolder(deep);
    for (int level = 0; level < 10; ++level) {
        deep += "\\" + std::string(60, static_cast<char>('a' + level));
        MakeFolder(deep);
    }
    std::string deepCanary = deep + "\\canary.txt";
    ASSERT_GT(deepCanary.size(), 629u);
    WriteFileBytes(deepCanary, "deep canary");
    std::string shortLink = dir / "s.txt";
    ASSERT_TRUE(Link("-s", deepCanary, shortLink));
    vx::WipeFile(shortLink);
    EXPECT_EQ(ReadFileBytes(deepCanary), "deep canary");
    // The same link inside a folder being erased.
    MakeFolder(dir / "holder");
    ASSERT_TRUE(Link("-s", deepCanary, dir / "holder\\canary.txt"));
    RecordingObserver quiet;
    quiet.answers = {vx::CannotDeleteAnswer::Skip, vx::CannotDeleteAnswer::Skip};
    vx::EraseFolder(dir / "holder", quiet);
    EXPECT_EQ(ReadFileBytes(deepCanary), "deep canary");

    // A hard link: this name goes, unwritten; the other name keeps it all.
    std::string hard = dir / "hard.txt";
    ASSERT_TRUE(Link("", canary, hard));
    SetFileAttributesA(hard.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(vx::WipeFile(hard));
    EXPECT_FALSE(Exists(hard));
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");
    // Attributes belong to the file: the name that stays is still read-only.
    EXPECT_TRUE(Attributes(canary) & FILE_ATTRIBUTE_READONLY);
}

namespace {

BOOL WINAPI ShortWrite(HANDLE, LPCVOID, DWORD size, LPDWORD written, LPOVERLAPPED) {
    *written = size - 1;  // reports one byte short, writes nothing
    return TRUE;
}
BOOL WINAPI FailedWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL WINAPI FailedFlush(HANDLE) {
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

}  // namespace

TEST(WipeFile, AWriteOrFlushThatFailsIsNeverReportedAsErased) {
    TempDir dir;
    const std::string contents = Bytes(70000, 's');
    struct Case {
        const char* function;
        void* standIn;
        bool written;  // whether the stand-in lets the zeros through
    } cases[] = {
        {"WriteFile", reinterpret_cast<void*>(&ShortWrite), false},
        {"WriteFile", reinterpret_cast<void*>(&FailedWrite), false},
        {"FlushFileBuffers", reinterpret_cast<void*>(&FailedFlush), true},
    };
    for (const Case& c : cases) {
        std::string path = dir / "held.bin";
        WriteFileBytes(path, contents);
        bool wiped;
        {
            ImportSlot slot(c.function, c.standIn);
            ASSERT_TRUE(slot.found()) << c.function;
            wiped = vx::WipeFile(path);
        }
        EXPECT_FALSE(wiped) << c.function;
        // Nothing is cut or deleted after a failure.
        std::string left = ReadFileBytes(path);
        EXPECT_EQ(left.size(), contents.size()) << c.function;
        if (!c.written) {
            EXPECT_EQ(left, contents) << c.function;
        }
    }
}

namespace {

// A progress window for one folder erase, shown as the run shows it.
struct FolderRun {
    FolderRun() : form(new TForm4) {
        form->Create();
        form->Show();
    }
    std::unique_ptr<TForm4> form;
    std::string Text(int id) { return form->Text(id); }
    int Position(int id) { return form->ProgressPosition(id); }
    int Maximum(int id) { return static_cast<int>(SendMessageA(form->Item(id), PBM_GETRANGE, FALSE, 0)); }
};

// Answers every cannot-delete prompt that comes with the given buttons in
// turn, recording what each prompt said.
class PromptAnswers {
public:
    explicit PromptAnswers(std::vector<int> buttons) : buttons_(std::move(buttons)) {}
    ~PromptAnswers() { Stop(); }
    void Start() {
        thread_ = std::thread([this] {
            for (int button : buttons_) {
                HWND prompt = FindTopWindow(0, "TForm5", "Vornimax", 10000);
                if (!prompt) return;
                RoundTrip(prompt);
                texts.push_back(WindowText(FindChild(prompt, TForm5::Label1)) + "|" +
                                WindowText(FindChild(prompt, TForm5::Label2)));
                if (button == VK_ESCAPE) {
                    PostMessageA(FindChild(prompt, TForm5::Button3), WM_KEYDOWN, VK_ESCAPE, 0);
                } else {
                    Click(FindChild(prompt, button));
                }
                WaitUntil([&] { return !IsWindow(prompt) || !IsWindowVisible(prompt); });
            }
        });
    }
    void Stop() {
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> texts;

private:
    std::vector<int> buttons_;
    std::thread thread_;
};

std::string PromptText(const std::string& file, const std::string& folder) {
    return "Cannot delete  the file '" + file +
           "', Please make sure the file are not being used by any program, and click 'Try Again'.|Click 'Skip' "
           "will skip this file, but the folder '" +
           folder + "' will not be able to be deleted successfully.";
}

}  // namespace

TEST(EraseFolder, WipesLevelByLevelAndRemovesDeepestFirst) {
    TempDir dir;
    std::string top = dir / "top";
    MakeFolder(top);
    MakeFolder(top + "\\a");
    MakeFolder(top + "\\a\\deep");
    MakeFolder(top + "\\b");
    WriteFileBytes(top + "\\a\\deep\\3.txt", "3");
    WriteFileBytes(top + "\\b\\2.txt", "2");
    WriteFileBytes(top + "\\1.txt", "1");
    SetFileAttributesA((top + "\\b").c_str(), FILE_ATTRIBUTE_READONLY);

    RecordingObserver recorder;
    EXPECT_TRUE(vx::EraseFolder(top, recorder));  // no trailing backslash: one is added
    EXPECT_FALSE(Exists(top));
    std::string t = top + "\\";
    std::vector<std::string> expected = {
        "listing",
        "found 3",
        "1.txt|" + t + " 1/3",
        "2.txt|" + t + "b\\ 2/3",
        "3.txt|" + t + "a\\deep\\ 3/3",
        "removing",
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST(EraseFolder, AnEmptyFolderIsDoneAndAMissingOneIsNot) {
    TempDir dir;
    MakeFolder(dir / "empty");
    FolderRun run;
    run.form->SetProgressRange(TForm4::ProgressBar1, 7);
    EXPECT_TRUE(run.form->EraseFolder(dir / "empty\\"));
    EXPECT_FALSE(Exists(dir / "empty"));
    EXPECT_EQ(run.Maximum(TForm4::ProgressBar1), 0);
    EXPECT_EQ(run.Text(TForm4::L1), "Remove all empty sub-folders...Please wait.");
    // A folder that is not there may have been moved with everything in
    // it, whether or not the folder above is there.
    EXPECT_FALSE(run.form->EraseFolder(dir / "never-there\\"));
    EXPECT_FALSE(run.form->EraseFolder(dir / "renamed-since\\top\\"));
}

TEST(EraseFolder, CancelWhileListingOrWipingRemovesNothingMore) {
    TempDir dir;
    std::string top = dir / "top\\";
    MakeFolder(top);
    MakeFolder(top + "sub");
    WriteFileBytes(top + "1.txt", "1");
    WriteFileBytes(top + "sub\\2.txt", "2");
    {
        RecordingObserver listing;
        listing.cancelAtIdle = 1;  // Cancel pressed while the top folder is listed
        EXPECT_FALSE(vx::EraseFolder(top, listing));
        EXPECT_TRUE(Exists(top + "1.txt"));
        EXPECT_TRUE(Exists(top + "sub\\2.txt"));
    }
    {
        RecordingObserver wiping;
        wiping.cancelAtFirstFile = true;  // Cancel pressed during the first file
        EXPECT_FALSE(vx::EraseFolder(top, wiping));
        EXPECT_FALSE(Exists(top + "1.txt"));  // the file in progress is finished
        EXPECT_TRUE(Exists(top + "sub\\2.txt"));
        EXPECT_TRUE(Exists(top + "sub"));
    }
}

TEST(EraseFolder, PromptSkipStopAndTryAgainThroughItsButtons) {
    TempDir dir;
    std::string top = dir / "top\\";
    MakeFolder(top);
    MakeFolder(top + "50%");
    MakeFolder(top + "other");
    WriteFileBytes(top + "first.txt", "1");
    WriteFileBytes(top + "50%\\locked %s.txt", "2");
    WriteFileBytes(top + "other\\last.txt", "3");
    std::string locked = top + "50%\\locked %s.txt";

    // Try Again twice while the file is held, then Skip: the prompt names the
    // file and its own folder each time, the bar runs one step ahead each
    // time, the held branch stays and the rest goes.
    {
        vx::UniqueFile holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        FolderRun run;
        PromptAnswers answers({TForm5::Button3, TForm5::Button3, TForm5::Button1});
        answers.Start();
        EXPECT_FALSE(run.form->EraseFolder(top));
        answers.Stop();
        ASSERT_EQ(answers.texts.size(), 3u);
        for (const std::string& text : answers.texts) EXPECT_EQ(text, PromptText("locked %s.txt", "50%"));
        EXPECT_EQ(run.Maximum(TForm4::ProgressBar1), 3);
        EXPECT_EQ(run.Position(TForm4::ProgressBar1), 3);  // 5 steps, held at its maximum
        EXPECT_EQ(run.Text(TForm4::Label2), "3/3");
        EXPECT_TRUE(Exists(locked));
        EXPECT_FALSE(Exists(top + "first.txt"));
        EXPECT_FALSE(Exists(top + "other"));
        EXPECT_TRUE(Exists(top + "50%"));
        EXPECT_EQ(Form5, nullptr);
    }
    // Stop, here given with Esc: nothing more is wiped or removed.
    MakeFolder(top + "50%\\deeper");
    WriteFileBytes(top + "50%\\deeper\\after.txt", "4");
    {
        vx::UniqueFile holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        FolderRun run;
        PromptAnswers answers({VK_ESCAPE});
        answers.Start();
        EXPECT_FALSE(run.form->EraseFolder(top));
        answers.Stop();
        EXPECT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(ReadFileBytes(top + "50%\\deeper\\after.txt"), "4");
    }
    // Try Again once the holder let go: the folder goes.
    {
        vx::UniqueFile holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        FolderRun run;
        std::thread release([&] {
            HWND prompt = FindTopWindow(0, "TForm5", "Vornimax", 10000);
            holder.reset();
            if (prompt) Click(FindChild(prompt, TForm5::Button3));
        });
        EXPECT_TRUE(run.form->EraseFolder(top));
        release.join();
        EXPECT_FALSE(Exists(top));
    }
}

TEST(EraseFolder, TryAgainKeepsTheListedFolderWhenALinkIsSwappedInMeanwhile) {
    // The file resists; while the prompt is open its folder becomes a link
    // to another folder holding a file of the same name. Try Again must not
    // follow it.
    TempDir dir;
    std::string top = dir / "top";
    MakeFolder(top);
    MakeFolder(top + "\\sub");
    WriteFileBytes(top + "\\sub\\file.txt", "held");
    MakeFolder(dir / "outside");
    std::string canary = dir / "outside\\file.txt";
    WriteFileBytes(canary, "canary contents");

    struct Swapper : RecordingObserver {
        std::string top, outside;
        vx::UniqueFile holder;
        int asked = 0;
        vx::CannotDeleteAnswer CannotDelete(const std::string&, const std::string&) override {
            if (++asked > 1) return vx::CannotDeleteAnswer::Stop;
            holder.reset();
            MoveFileW(vx::Wide(top + "\\sub").c_str(), vx::Wide(top + "\\moved").c_str());
            Link("-s", outside, top + "\\sub");
            return vx::CannotDeleteAnswer::TryAgain;
        }
    } swapper;
    swapper.top = top;
    swapper.outside = dir / "outside";
    swapper.holder.reset(
        CreateFileW(vx::Wide(top + "\\sub\\file.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(swapper.holder);
    EXPECT_FALSE(vx::EraseFolder(top, swapper));
    EXPECT_EQ(swapper.asked, 2);
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");
}

TEST(EraseFolder, LinksInsideTheTreeAndAsTheRowAreNeverEntered) {
    TempDir dir;
    MakeFolder(dir / "outside");
    std::string canary = dir / "outside\\canary.txt";
    WriteFileBytes(canary, "canary contents");
    std::string top = dir / "top\\";
    MakeFolder(top);
    WriteFileBytes(top + "own.txt", "mine");
    ASSERT_TRUE(Link("-s", dir / "outside", top + "folder-link"));
    ASSERT_TRUE(Link("-s", canary, top + "file-link.txt"));
    ASSERT_TRUE(Link("-s", canary, top + "canary.txt"));  // its target's very name
    ASSERT_TRUE(Link("", canary, top + "hard.txt"));

    FolderRun run;
    PromptAnswers answers({TForm5::Button1, TForm5::Button1});  // Skip the links that cannot go
    answers.Start();
    run.form->EraseFolder(top);
    answers.Stop();
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");
    EXPECT_FALSE(Exists(top + "own.txt"));
    EXPECT_FALSE(Exists(top + "hard.txt"));
    // Where the system lets a link be removed by itself, it goes and so does
    // the folder; where it does not (Wine), the links and their folder stay:
    // either way the canaries above are what matters.

    // A row that is itself a link to a folder.
    ASSERT_TRUE(Link("-s", dir / "outside", dir / "row-link"));
    run.form->EraseFolder(dir / "row-link\\");
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");
    EXPECT_TRUE(Exists(dir / "outside"));
}

TEST(Form5, NamesAreArgumentsAndEveryWayOutButTwoIsStop) {
    struct Case {
        int button;  // 0: the window is closed
        vx::CannotDeleteAnswer answer;
    } cases[] = {
        {TForm5::Button3, vx::CannotDeleteAnswer::TryAgain},
        {TForm5::Button1, vx::CannotDeleteAnswer::Skip},
        {TForm5::Button2, vx::CannotDeleteAnswer::Stop},
        {VK_ESCAPE, vx::CannotDeleteAnswer::Stop},
        {0, vx::CannotDeleteAnswer::Stop},
    };
    for (const Case& c : cases) {
        std::string label1, label2;
        WindowWatcher watcher("TForm5", "Vornimax", [&](HWND prompt) {
            label1 = WindowText(FindChild(prompt, TForm5::Label1));
            label2 = WindowText(FindChild(prompt, TForm5::Label2));
            if (c.button == 0)
                PostMessageA(prompt, WM_CLOSE, 0, 0);
            else if (c.button == VK_ESCAPE)
                PostMessageA(FindChild(prompt, TForm5::Button3), WM_KEYDOWN, VK_ESCAPE, 0);
            else
                Click(FindChild(prompt, c.button));
        });
        EXPECT_TRUE(AskCannotDelete(nullptr, "100%d %s.txt", "") == c.answer) << c.button;
        EXPECT_TRUE(watcher.found());
        EXPECT_EQ(label1 + "|" + label2, PromptText("100%d %s.txt", "")) << c.button;
    }
}

TEST(FormatWithName, CutsALongNameOnAWholeCharacterToFitTheBuffer) {
    // Sizes count UTF-16 units, the NUL included, as the system's buffers do.
    EXPECT_EQ(vx::FormatWithName("Name '%s' here", std::string(100, 'n'), 40),
              "Name '" + std::string(27, 'n') + "' here");
    EXPECT_EQ(vx::FormatWithName("A '%s'%s", "b%sc", 40, "!!"), "A 'b%sc'!!");
    const std::string grin = "\xF0\x9F\x98\x80";   // two UTF-16 units
    const std::string eAcute = "\xC3\xA9";           // one unit, two bytes
    EXPECT_EQ(vx::FormatWithName("'%s'", "ab" + grin, 7), "'ab" + grin + "'");
    EXPECT_EQ(vx::FormatWithName("'%s'", "ab" + grin, 6), "'ab'");
    EXPECT_EQ(vx::FormatWithName("'%s'", eAcute + eAcute + eAcute, 5), "'" + eAcute + eAcute + "'");
}

namespace {

bool Asked(const RecordingObserver& observer, const std::string& name) {
    for (const std::string& event : observer.events)
        if (event.rfind("ask " + name + " in ", 0) == 0) return true;
    return false;
}

// Runs `swap` once, right after the engine's check has read a final path
// ending in `armed`: the moment between a check and the act it allows.
// Or answers `elsewhere` that once instead, as if the path led there.
struct SwapAfterCheck {
    std::wstring armed;
    std::function<void()> swap;
    std::wstring elsewhere;
};
SwapAfterCheck* swapAfterCheck = nullptr;

DWORD WINAPI SwappingFinalPath(HANDLE handle, LPWSTR buffer, DWORD size, DWORD flags) {
    static const auto real = Real<decltype(&GetFinalPathNameByHandleW)>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    DWORD length = real(handle, buffer, size, flags);
    SwapAfterCheck* pending = swapAfterCheck;
    if (pending && !pending->armed.empty() && length > pending->armed.size() && length < size &&
        std::wstring(buffer + length - pending->armed.size(), buffer + length) == pending->armed) {
        swapAfterCheck = nullptr;
        if (pending->swap) pending->swap();
        if (!pending->elsewhere.empty() && pending->elsewhere.size() < size) {
            std::memcpy(buffer, pending->elsewhere.c_str(), (pending->elsewhere.size() + 1) * sizeof(wchar_t));
            length = static_cast<DWORD>(pending->elsewhere.size());
        }
    }
    return length;
}

}  // namespace

TEST(EraseRace, AFolderSwappedForALinkAfterTheCheckLeadsNothingOutside) {
    // top\sub\<item> is checked; then sub is moved aside and a link to a
    // folder holding a canary of the same name takes its place. Whatever
    // the engine does next must land on the item it checked.
    struct Case {
        const char* item;
        DWORD attributes;
        bool folder;
        bool secondName;
    } cases[] = {
        {"plain.txt", FILE_ATTRIBUTE_NORMAL, false, false},
        {"read-only.txt", FILE_ATTRIBUTE_READONLY, false, false},
        {"named-twice.txt", FILE_ATTRIBUTE_NORMAL, false, true},
        {"inner", FILE_ATTRIBUTE_HIDDEN, true, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string top = dir / "top", item = top + "\\sub\\" + c.item, canary = dir / "outside\\" + c.item;
        MakeFolder(top);
        MakeFolder(top + "\\sub");
        MakeFolder(dir / "outside");
        if (c.folder) {
            MakeFolder(item);
            MakeFolder(canary);
            WriteFileBytes(canary + "\\inside.txt", "canary contents");
        } else {
            WriteFileBytes(item, "item contents");
            WriteFileBytes(canary, "canary contents");
        }
        if (c.secondName) {
            ASSERT_TRUE(Link("", item, dir / "other-name.txt"));
        }
        SetFileAttributesA(item.c_str(), c.attributes);
        SetFileAttributesA(canary.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        const DWORD canaryAttributes = Attributes(canary);

        SwapAfterCheck swap{std::wstring(L"\\sub\\") + vx::Wide(c.item), [&] {
                                RunLinux("/bin/mv " + Quoted(UnixPath(top + "\\sub")) + " " +
                                         Quoted(UnixPath(top + "\\moved")));
                                Link("-s", dir / "outside", top + "\\sub");
                            },
                            {}};
        // Armed once the listing is done: its own look at folders is another test's.
        struct Arming : RecordingObserver {
            SwapAfterCheck* swap;
            void FolderFilesFound(int total) override {
                RecordingObserver::FolderFilesFound(total);
                swapAfterCheck = swap;
            }
        } observer;
        observer.swap = &swap;
        observer.answers = {vx::CannotDeleteAnswer::Skip, vx::CannotDeleteAnswer::Skip};
        bool erased;
        {
            ImportSlot slot("GetFinalPathNameByHandleW", reinterpret_cast<void*>(&SwappingFinalPath));
            ASSERT_TRUE(slot.found());
            erased = vx::EraseFolder(top, observer);
        }
        swapAfterCheck = nullptr;
        ASSERT_TRUE(swap.armed.empty() || Exists(top + "\\moved")) << c.item << ": the swap never came";
        // The canary, its name and attributes are as they were.
        if (c.folder) {
            EXPECT_EQ(ReadFileBytes(canary + "\\inside.txt"), "canary contents") << c.item;
        } else {
            EXPECT_EQ(ReadFileBytes(canary), "canary contents") << c.item;
        }
        EXPECT_EQ(Attributes(canary), canaryAttributes) << c.item;
        // What the engine says of the item is true of the item it checked:
        // erased and gone, or asked about (a folder: not erased) and still
        // there, in the folder that was moved aside.
        std::string moved = top + "\\moved\\" + c.item;
        if (!c.folder) {
            EXPECT_EQ(Asked(observer, c.item), Exists(moved)) << c.item;
        }
        EXPECT_FALSE(erased) << c.item;  // the link and the moved folder stay
        if (c.secondName) {
            EXPECT_EQ(ReadFileBytes(dir / "other-name.txt"), "item contents");
        }
    }
}

TEST(EraseFolder, AFolderThatStaysKeepsItsAttributes) {
    TempDir dir;
    std::string top = dir / "top", kept = top + "\\customised", locked = kept + "\\in-use.txt";
    MakeFolder(top);
    MakeFolder(kept);
    MakeFolder(top + "\\hidden");
    WriteFileBytes(locked, "held");
    WriteFileBytes(top + "\\hidden\\gone.txt", "gone");
    SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((top + "\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // Wine keeps no read-only mark on folders: what it kept must stay.
    const DWORD before = Attributes(kept);
    ASSERT_TRUE(before & FILE_ATTRIBUTE_HIDDEN);
    // So does the file that stays, though its attributes were in the way.
    SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    const DWORD lockedBefore = Attributes(locked);

    vx::UniqueFile holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    RecordingObserver observer;
    observer.answers = {vx::CannotDeleteAnswer::Skip};
    EXPECT_FALSE(vx::EraseFolder(top, observer));
    EXPECT_EQ(Attributes(kept), before);
    EXPECT_EQ(Attributes(locked), lockedBefore);
    EXPECT_EQ(Attributes(top) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_FALSE(Exists(top + "\\hidden"));
}

TEST(EraseFolder, ADriveRootStaysAndIsErasedWhenEverythingInsideWent) {
    // Q: is mapped to a scratch folder, as a USB stick's root would be.
    TempDir dir;
    std::string volume = dir / "volume";
    MakeFolder(volume);
    DosDevice q("q:", volume);

    struct Case {
        bool held;
        bool erased;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        MakeFolder("Q:\\folder");
        WriteFileBytes("Q:\\top.txt", "secret");
        WriteFileBytes("Q:\\folder\\inner.txt", "secret");
        vx::UniqueFile holder;
        if (c.held) holder.reset(CreateFileA("Q:\\top.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        RecordingObserver observer;
        observer.answers = {vx::CannotDeleteAnswer::Skip};
        EXPECT_EQ(vx::EraseFolder("Q:\\", observer), c.erased) << c.held;
        // The prompt names the root that holds the file.
        EXPECT_EQ(Asked(observer, "top.txt"), c.held) << c.held;
        if (c.held) {
            EXPECT_NE(std::find(observer.events.begin(), observer.events.end(), "ask top.txt in Q:\\"),
                      observer.events.end());
        }
        holder.reset();
        EXPECT_TRUE(Exists(volume)) << c.held;
        EXPECT_EQ(Exists(volume + "\\top.txt"), c.held) << c.held;
        EXPECT_FALSE(Exists(volume + "\\folder")) << c.held;
        DeleteFileA((volume + "\\top.txt").c_str());
    }
    // A root that cannot be reached (the stick pulled out) is not erased.
    std::string drive = std::string(VX_BUILD_DIR) + "/wineprefix/dosdevices/q:";
    ASSERT_TRUE(RunLinux("/bin/ln -sfn " + Quoted(UnixPath(dir / "gone")) + " " + Quoted(drive)));
    ASSERT_TRUE(WaitUntil([] { return !Exists("Q:\\"); }, 5000));
    RecordingObserver observer;
    EXPECT_FALSE(vx::EraseFolder("Q:\\", observer));
}

namespace {

// Stands in for the listing of one entry's streams, the entry whose final
// name is `streamOwner`: its own stream when it is a file, then the named
// ones, each played by a real file. `listingStatus` makes the listing fail
// instead; `streamOpens` decides whether the named streams open.
struct NamedStream {
    std::wstring name;  // ":name:$DATA"
    std::string file;   // the real file that plays it
};
std::wstring streamOwner;
bool ownerIsFile = true;
std::vector<NamedStream> namedStreams;
NTSTATUS listingStatus = 0;
bool streamOpens = false;
std::vector<std::wstring> streamsAskedFor;
// An answer that lies about its last entry, as a server's may: the bytes
// it says it returned end before that entry, or in the middle of its name.
enum class ListingLie { None, NextEntryPastTheEnd, NamePastTheEnd };
ListingLie listingLie = ListingLie::None;

void StandInStreams(const std::wstring& owner, bool file, std::vector<NamedStream> streams, bool opens = true) {
    streamOwner = owner;
    ownerIsFile = file;
    namedStreams = std::move(streams);
    listingStatus = 0;
    streamOpens = opens;
    streamsAskedFor.clear();
    listingLie = ListingLie::None;
}

NTSTATUS NTAPI ListedStreams(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind) {
    static const auto real = Real<decltype(&NtQueryInformationFile)>(L"ntdll.dll", "NtQueryInformationFile");
    if (kind != FileStreamInformation || FinalName(file) != streamOwner) return real(file, io, info, size, kind);
    if (listingStatus) return listingStatus;
    std::vector<std::wstring> names;
    if (ownerIsFile) names.push_back(L"::$DATA");
    for (const NamedStream& stream : namedStreams) names.push_back(stream.name);
    std::memset(info, 0, size);
    ULONG offset = 0;
    FILE_STREAM_INFO* last = nullptr;
    for (const std::wstring& name : names) {
        auto* entry = reinterpret_cast<FILE_STREAM_INFO*>(static_cast<BYTE*>(info) + offset);
        entry->StreamNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::memcpy(entry->StreamName, name.data(), entry->StreamNameLength);
        if (last) last->NextEntryOffset = static_cast<ULONG>(reinterpret_cast<BYTE*>(entry) - reinterpret_cast<BYTE*>(last));
        last = entry;
        offset += (offsetof(FILE_STREAM_INFO, StreamName) + entry->StreamNameLength + 7) & ~7u;
    }
    io->Status = 0;
    io->Information = offset;
    const ULONG lastEntry = static_cast<ULONG>(reinterpret_cast<BYTE*>(last) - static_cast<BYTE*>(info));
    if (listingLie == ListingLie::NextEntryPastTheEnd) io->Information = lastEntry;
    if (listingLie == ListingLie::NamePastTheEnd)
        io->Information = lastEntry + offsetof(FILE_STREAM_INFO, StreamName) + 2 * sizeof(wchar_t);
    return 0;
}

NTSTATUS NTAPI OpenStreamStandIn(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                 ULONG share, ULONG options) {
    static const auto real = Real<decltype(&NtOpenFile)>(L"ntdll.dll", "NtOpenFile");
    const UNICODE_STRING* name = attributes->ObjectName;
    if (!attributes->RootDirectory || !name || !name->Length || name->Buffer[0] != L':')
        return real(handle, access, attributes, io, share, options);
    std::wstring asked(name->Buffer, name->Length / sizeof(wchar_t));
    streamsAskedFor.push_back(asked);
    if (!streamOpens) return static_cast<NTSTATUS>(0xC0000043L);  // a sharing violation
    for (const NamedStream& stream : namedStreams) {
        if (stream.name != asked) continue;
        *handle = CreateFileW(vx::Wide("\\\\?\\" + stream.file).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        return *handle == INVALID_HANDLE_VALUE ? static_cast<NTSTATUS>(0xC0000022L) : 0;
    }
    return static_cast<NTSTATUS>(0xC0000034L);  // no such name
}

// Both stand-ins for as long as it lives.
struct StreamSlots {
    ImportSlot listing{"NtQueryInformationFile", reinterpret_cast<void*>(&ListedStreams), nullptr, "ntdll.dll"};
    ImportSlot open{"NtOpenFile", reinterpret_cast<void*>(&OpenStreamStandIn), nullptr, "ntdll.dll"};
    bool found() const { return listing.found() && open.found(); }
};

}  // namespace

TEST(WipeFile, NamedStreamsAreZeroedFirstOrTheFileIsLeftWhole) {
    // Wine keeps no streams: the listing and the stream are stand-ins, the
    // stream a real file. Only Windows can show a real stream zeroed.
    TempDir dir;
    const std::string contents = Bytes(70000, 'f'), hidden = Bytes(65536, 'h');
    for (bool opens : {true, false}) {
        std::string path = dir / "report.docx", stream = dir / "stream.bin";
        WriteFileBytes(path, contents);
        WriteFileBytes(stream, hidden);
        StandInStreams(L"report.docx", true, {{L":secret:$DATA", stream}}, opens);
        bool wiped;
        {
            StreamSlots slots;
            ASSERT_TRUE(slots.found());
            wiped = vx::WipeFile(path);
        }
        EXPECT_EQ(streamsAskedFor, std::vector<std::wstring>{L":secret:$DATA"});
        EXPECT_EQ(wiped, opens);
        if (opens) {
            EXPECT_FALSE(Exists(path));
            EXPECT_EQ(ReadFileBytes(stream), std::string(hidden.size(), '\0'));
        } else {
            EXPECT_EQ(ReadFileBytes(path), contents);
            EXPECT_EQ(ReadFileBytes(stream), hidden);
        }
    }
}

TEST(WipeFile, EveryNamedStreamOfSeveralIsZeroedOnce) {
    // Sizes on both sides of a chunk, in no order: the walk through the
    // listing's entries of different lengths must meet each once.
    TempDir dir;
    const size_t sizes[] = {65536 + 3, 1, 200000, 65535};
    const wchar_t* names[] = {L":thumbnail:$DATA", L":a:$DATA", L":Zone.Identifier:$DATA", L":longer stream name:$DATA"};
    std::vector<NamedStream> streams;
    for (size_t i = 0; i < 4; ++i) {
        std::string file = dir / ("stream" + std::to_string(i));
        WriteFileBytes(file, Bytes(sizes[i], static_cast<char>('a' + i)));
        streams.push_back({names[i], file});
    }
    std::string path = dir / "photo.jpg";
    WriteFileBytes(path, Bytes(1000, 'p'));
    StandInStreams(L"photo.jpg", true, streams);
    {
        StreamSlots slots;
        ASSERT_TRUE(slots.found());
        EXPECT_TRUE(vx::WipeFile(path));
    }
    EXPECT_FALSE(Exists(path));
    std::vector<std::wstring> expected(std::begin(names), std::end(names));
    EXPECT_EQ(streamsAskedFor, expected);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ReadFileBytes(streams[i].file), std::string(sizes[i], '\0')) << i;
}

TEST(WipeFile, AStreamListingThatFailsLeavesTheFileWholeUnlessStreamsAreUnknownThere) {
    // Only a file system that keeps no streams may answer "no streams"; an
    // access or device error hides streams that would outlive the erase.
    struct Case {
        const char* what;
        NTSTATUS status;
        bool erased;
    } cases[] = {
        {"access denied", static_cast<NTSTATUS>(0xC0000022L), false},
        {"device error", static_cast<NTSTATUS>(0xC0000185L), false},
        {"no resources", static_cast<NTSTATUS>(0xC000009AL), false},
        {"not implemented", static_cast<NTSTATUS>(0xC0000002L), true},
        {"not supported", static_cast<NTSTATUS>(0xC00000BBL), true},
        {"invalid device request", static_cast<NTSTATUS>(0xC0000010L), true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "minutes.txt";
        WriteFileBytes(path, "the minutes");
        StandInStreams(L"minutes.txt", true, {});
        listingStatus = c.status;
        bool wiped;
        {
            StreamSlots slots;
            ASSERT_TRUE(slots.found());
            wiped = vx::WipeFile(path);
        }
        EXPECT_EQ(wiped, c.erased) << c.what;
        EXPECT_EQ(ReadFileBytes(path), c.erased ? "" : "the minutes") << c.what;
        DeleteFileA(path.c_str());
    }
}

TEST(EraseFolder, AFoldersNamedStreamsAreZeroedBeforeItGoesOrItStays) {
    TempDir dir;
    for (bool opens : {true, false}) {
        std::string top = dir / "Drafts", stream = dir / "folder-stream.bin";
        MakeFolder(top);
        WriteFileBytes(top + "\\draft.txt", "draft");
        WriteFileBytes(stream, Bytes(70000, 's'));
        StandInStreams(L"Drafts", false, {{L":notes:$DATA", stream}}, opens);
        bool erased;
        {
            StreamSlots slots;
            ASSERT_TRUE(slots.found());
            RecordingObserver quiet;
            erased = vx::EraseFolder(top, quiet);
        }
        EXPECT_EQ(streamsAskedFor, std::vector<std::wstring>{L":notes:$DATA"}) << opens;
        EXPECT_EQ(erased, opens);
        EXPECT_EQ(Exists(top), !opens);
        EXPECT_EQ(ReadFileBytes(stream), opens ? std::string(70000, '\0') : Bytes(70000, 's'));
        RemoveDirectoryA(top.c_str());
    }
}

namespace {

// Notes the name an entry has when its deletion is asked for, and makes
// that deletion, or a rename, fail when told to.
std::vector<std::wstring> namesAtDeletion;
bool deletionFails = false;

BOOL WINAPI NotingDeletion(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    static const auto real = Real<decltype(&SetFileInformationByHandle)>(L"kernel32.dll", "SetFileInformationByHandle");
    if (kind != FileDispositionInfo) return real(file, kind, info, size);
    namesAtDeletion.push_back(FinalName(file));
    if (!deletionFails) return real(file, kind, info, size);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

NTSTATUS NTAPI FailedRename(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind) {
    static const auto real = Real<decltype(&NtSetInformationFile)>(L"ntdll.dll", "NtSetInformationFile");
    if (kind != FileRenameInformation) return real(file, io, info, size, kind);
    return static_cast<NTSTATUS>(0xC0000022L);  // access denied
}

bool IsRandomNameFor(const std::wstring& name, const std::wstring& original) {
    if (name.size() != original.size() || name == original) return false;
    for (wchar_t c : name)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) return false;
    return true;
}

}  // namespace

TEST(EraseNames, NamesLeaveWithTheirEntriesAndComeBackWhenTheyStay) {
    struct Case {
        bool folder;
        bool deletionFails;
        bool renameFails;
    } cases[] = {
        {false, false, false}, {false, true, false}, {false, false, true},
        {true, false, false},  {true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder ? "folder" : "file") + (c.deletionFails ? ", deletion fails" : "") +
                     (c.renameFails ? ", rename fails" : ""));
        TempDir dir;
        const std::wstring name = c.folder ? L"Quarterly report" : L"salaries 2024.xlsx";
        std::string path = dir / vx::Utf8(name);
        if (c.folder) {
            MakeFolder(path);
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
        } else {
            WriteFileBytes(path, "secret");
        }
        const DWORD attributes = Attributes(path);
        namesAtDeletion.clear();
        deletionFails = c.deletionFails;
        bool erased;
        {
            ImportSlot deletion("SetFileInformationByHandle", reinterpret_cast<void*>(&NotingDeletion));
            std::optional<ImportSlot> rename;
            if (c.renameFails)
                rename.emplace("NtSetInformationFile", reinterpret_cast<void*>(&FailedRename), nullptr, "ntdll.dll");
            RecordingObserver quiet;
            erased = c.folder ? vx::EraseFolder(path, quiet) : vx::WipeFile(path);
        }
        ASSERT_EQ(namesAtDeletion.size(), 1u);
        if (c.renameFails) {
            EXPECT_EQ(namesAtDeletion[0], name);
        } else {
            EXPECT_TRUE(IsRandomNameFor(namesAtDeletion[0], name)) << vx::Utf8(namesAtDeletion[0]);
        }
        EXPECT_EQ(erased, !c.deletionFails);
        EXPECT_EQ(Exists(path), c.deletionFails);  // back under its own name
        if (c.deletionFails) {
            EXPECT_EQ(Attributes(path), attributes);
        }
        if (c.deletionFails && !c.folder) {
            EXPECT_EQ(ReadFileBytes(path), "");  // zeroed and cut, as a file in use is
        }
    }
}

TEST(EraseFolder, AQueuedFolderSwappedForALinkIsNeverEntered) {
    // top\a and top\b are queued while top is listed; as the next folder's
    // listing begins, both become links: to a folder outside, or to a
    // sibling whose name merely starts like the top folder's.
    for (const char* target : {"outside", "top2"}) {
        TempDir dir;
        std::string top = dir / "top";
        MakeFolder(top);
        for (const char* name : {"a", "b"}) {
            MakeFolder(top + "\\" + name);
            WriteFileBytes(top + "\\" + name + "\\" + name + ".txt", "mine");
        }
        MakeFolder(dir / target);
        std::string canary = dir / target + "\\canary.txt";
        WriteFileBytes(canary, "canary contents");
        int topEntries = 0;  // the Idle calls of top's listing, "." and ".." included
        {
            WIN32_FIND_DATAA data;
            vx::UniqueFind find(FindFirstFileA((top + "\\*").c_str(), &data));
            for (bool more = static_cast<bool>(find); more; more = FindNextFileA(find.get(), &data)) ++topEntries;
        }
        struct Swapper : RecordingObserver {
            std::string top, target;
            int idles = 0, swapAt = 0;
            void Idle() override {
                if (++idles != swapAt) return;
                for (const char* name : {"a", "b"}) {
                    std::string folder = top + "\\" + name;
                    RunLinux("/bin/mv " + Quoted(UnixPath(folder)) + " " + Quoted(UnixPath(folder + "-held")));
                    Link("-s", target, folder);
                }
            }
        } swapper;
        swapper.top = top;
        swapper.target = dir / target;
        swapper.swapAt = topEntries + 1;
        swapper.answers = {vx::CannotDeleteAnswer::Skip, vx::CannotDeleteAnswer::Skip};
        vx::EraseFolder(top, swapper);
        ASSERT_TRUE(Exists(top + "\\a-held")) << target;
        EXPECT_EQ(ReadFileBytes(canary), "canary contents") << target;
    }
}

namespace {

DWORD WINAPI NoFinalPath(HANDLE, LPWSTR, DWORD, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

// The kernel's name of a file in its device form, "\Device\HarddiskVolume1\dir\name",
// as some systems give it, in place of "\??\X:\dir\name".
NTSTATUS NTAPI DeviceFormName(HANDLE handle, OBJECT_INFORMATION_CLASS kind, PVOID info, ULONG size, PULONG needed) {
    static const auto real = Real<decltype(&NtQueryObject)>(L"ntdll.dll", "NtQueryObject");
    NTSTATUS status = real(handle, kind, info, size, needed);
    if (status < 0 || kind != ObjectNameInformation) return status;
    auto* name = static_cast<UNICODE_STRING*>(info);
    std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
    if (text.compare(0, 4, L"\\??\\") != 0 || text.size() < 6 || text[5] != L':') return status;
    text = L"\\Device\\HarddiskVolume1" + text.substr(6);
    ULONG wanted = static_cast<ULONG>(sizeof(UNICODE_STRING) + (text.size() + 1) * sizeof(wchar_t));
    if (needed) *needed = wanted;
    if (wanted > size) return static_cast<NTSTATUS>(0xC0000004L);  // the length does not match
    name->Buffer = reinterpret_cast<PWSTR>(name + 1);
    std::memcpy(name->Buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    name->Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    name->MaximumLength = static_cast<USHORT>(name->Length + sizeof(wchar_t));
    return status;
}

}  // namespace

TEST(WipeFile, WithoutAFinalPathOnlyTheKernelsDriveFormOfTheNameCounts) {
    struct Case {
        bool deviceForm;
        bool erased;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir / "file.txt";
        WriteFileBytes(path, "contents");
        bool wiped;
        {
            ImportSlot finalPath("GetFinalPathNameByHandleW", reinterpret_cast<void*>(&NoFinalPath));
            std::optional<ImportSlot> kernelName;
            if (c.deviceForm)
                kernelName.emplace("NtQueryObject", reinterpret_cast<void*>(&DeviceFormName), nullptr, "ntdll.dll");
            wiped = vx::WipeFile(path);
        }
        EXPECT_EQ(wiped, c.erased) << c.deviceForm;
        EXPECT_EQ(Exists(path), !c.erased) << c.deviceForm;
        if (!c.erased) {
            EXPECT_EQ(ReadFileBytes(path), "contents");
        }
    }
}

TEST(WipeFile, CompressedFilesAreDecompressedFirstAndEncryptedOnesNoted) {
    // Windows stores the zeros written into a compressed file as no clusters
    // and frees the old ones unwritten; what it held compressed, and what
    // encryption leaves of an encrypted file, lies in the free space then.
    // Only Windows' NTFS can show it; the stand-ins play its answers.
    struct Case {
        const char* what;
        DWORD attributes;
        bool decompresses;
        bool erased;
        std::vector<std::string> calls;
        bool noted;  // the volume's free space named
    } cases[] = {
        {"compressed", FILE_ATTRIBUTE_COMPRESSED, true, true, {"compression 0 before any zero"}, true},
        {"compressed, stays so", FILE_ATTRIBUTE_COMPRESSED, false, false, {"compression 0 before any zero"}, false},
        {"encrypted", FILE_ATTRIBUTE_ENCRYPTED, true, true, {}, true},
        {"neither", 0, true, true, {}, false},
    };
    TempDir dir;
    const std::string volume = dir.path().substr(0, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "ledger.xlsx";
        const std::string contents = Bytes(70000, 'L');
        WriteFileBytes(path, contents);
        StoredAs stored;
        stored.name = L"ledger.xlsx";
        stored.attributes = c.attributes;
        stored.decompresses = c.decompresses;
        stored.path = path;
        stored.contents = contents;
        RecordingObserver observer;
        bool wiped;
        {
            StorageSlots slots(stored);
            ASSERT_TRUE(slots.found());
            wiped = vx::WipeFile(path, observer);
        }
        EXPECT_EQ(wiped, c.erased);
        EXPECT_EQ(stored.calls, c.calls);
        EXPECT_EQ(observer.events, c.noted ? std::vector<std::string>{"left in free space " + volume}
                                           : std::vector<std::string>{});
        if (!c.erased) {
            EXPECT_EQ(ReadFileBytes(path), contents);
        }
        DeleteFileA(path.c_str());
    }
}

TEST(WipeFile, ASparseFileGetsZerosOnlyWhereItHoldsClusters) {
    // A mapped view keeps the file to be read after the wipe: the ranges the
    // file system names are zero, the holes untouched (on a real sparse file
    // they read as zeros and take no clusters). The last range reaches past
    // the end, which stays where it is.
    TempDir dir;
    const size_t size = 300000;
    std::string path = dir / "disk.vhdx";
    WriteFileBytes(path, Bytes(size, 'v'));
    StoredAs stored;
    stored.name = L"disk.vhdx";
    stored.attributes = FILE_ATTRIBUTE_SPARSE_FILE;
    stored.ranges = {{0, 4096}, {131072, 70000}, {290000, 50000}};
    MappedFile view(path);
    ASSERT_NE(view.data(), nullptr);
    {
        StorageSlots slots(stored);
        ASSERT_TRUE(slots.found());
        EXPECT_FALSE(vx::WipeFile(path));  // the view keeps it
    }
    std::string expected = Bytes(size, 'v');
    for (const auto& range : stored.ranges)
        expected.replace(range.first, std::min<size_t>(range.second, size - range.first),
                         std::min<size_t>(range.second, size - range.first), '\0');
    EXPECT_TRUE(std::string(view.data(), size) == expected);
    EXPECT_EQ(stored.calls, std::vector<std::string>(3, "ranges"));

    // Ranges that cannot be read leave the file whole.
    std::string other = dir / "other.vhdx";
    WriteFileBytes(other, Bytes(5000, 'o'));
    stored.name = L"other.vhdx";
    stored.listsRanges = false;
    {
        StorageSlots slots(stored);
        EXPECT_FALSE(vx::WipeFile(other));
    }
    EXPECT_EQ(ReadFileBytes(other), Bytes(5000, 'o'));
}

TEST(WipeFile, ATerabyteSparseImageIsErasedWithoutFillingItsVolume) {
    // On a volume of 4 MiB: the image's holes, written, would fill it at once.
    TempDir dir;
    SmallVolume volume(dir / "volume\\");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused here";
    std::string path = volume.folder() + "disk.img";
    const uint64_t terabyte = uint64_t(1) << 40;
    ASSERT_TRUE(RunLinux("/bin/sh -c " + Quoted("head -c 65536 /dev/urandom > " + UnixPath(path) + " && truncate -s " +
                                                 std::to_string(terabyte) + " " + UnixPath(path))));
    // The Linux program may not have run yet when its handle says so.
    ASSERT_TRUE(WaitUntil([&] {
        WIN32_FILE_ATTRIBUTE_DATA data;
        return GetFileAttributesExW(vx::Wide("\\\\?\\" + path).c_str(), GetFileExInfoStandard, &data) &&
               (uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow) == terabyte;
    }, 5000));
    StoredAs stored;
    stored.name = L"disk.img";
    stored.attributes = FILE_ATTRIBUTE_SPARSE_FILE;
    stored.ranges = {{0, 65536}, {terabyte / 2, 65536}};
    {
        StorageSlots slots(stored);
        ASSERT_TRUE(slots.found());
        EXPECT_TRUE(vx::WipeFile(path));
    }
    EXPECT_FALSE(Exists(path));
}

TEST(EraseFolder, AFolderThatVanishesDuringTheRunIsNotErasedWhileItsFilesStay) {
    // A held file is skipped; while the prompt is up, the folder is moved
    // away or its drive goes: what was listed stayed, so nothing is erased.
    struct Case {
        const char* what;
        bool unmapDrive;
    } cases[] = {{"moved away", false}, {"drive unmapped", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolder(dir / "volume");
        DosDevice drive("q:", dir / "volume");
        std::string top = "Q:\\top", held = top + "\\held.txt";
        MakeFolder(top);
        WriteFileBytes(held, "held contents");
        WriteFileBytes(top + "\\other.txt", "other");
        struct Mover : RecordingObserver {
            std::string from, to, drive;
            vx::UniqueFile holder;
            vx::CannotDeleteAnswer CannotDelete(const std::string& file, const std::string& folder) override {
                RecordingObserver::CannotDelete(file, folder);
                holder.reset();
                if (drive.empty())
                    RunLinux("/bin/mv " + Quoted(UnixPath(from)) + " " + Quoted(UnixPath(to)));
                else
                    RunLinux("/bin/ln -sfn " + Quoted(UnixPath(to)) + " " + Quoted(drive));
                // The Linux program may not have run yet when its handle says so.
                WaitUntil([&] { return !Exists("Q:\\top"); }, 5000);
                return vx::CannotDeleteAnswer::Skip;
            }
        } mover;
        mover.from = dir / "volume\\top";
        mover.to = c.unmapDrive ? dir / "gone" : dir / "volume\\top-moved";
        if (c.unmapDrive) mover.drive = std::string(VX_BUILD_DIR) + "/wineprefix/dosdevices/q:";
        mover.holder.reset(CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(mover.holder);
        EXPECT_FALSE(vx::EraseFolder(top, mover));
        std::string stayed = c.unmapDrive ? dir / "volume\\top\\held.txt" : dir / "volume\\top-moved\\held.txt";
        EXPECT_EQ(ReadFileBytes(stayed), "held contents");
    }
}

TEST(EraseFolder, AFolderRowWhosePathNowHoldsAFileLeavesTheFileAlone) {
    TempDir dir;
    for (bool held : {false, true}) {
        std::string path = dir / "was-a-folder";
        WriteFileBytes(path, "a file now");
        vx::UniqueFile holder;
        if (held) holder.reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        RecordingObserver observer;
        EXPECT_FALSE(vx::EraseFolder(path + "\\", observer)) << held;
        holder.reset();
        EXPECT_EQ(ReadFileBytes(path), "a file now") << held;
        DeleteFileA(path.c_str());
    }
}

namespace {

// Faults of a folder's listing, for the folder whose path ends in `folder`:
// its final path leads elsewhere the first time it is asked for (see
// SwapAfterCheck), its listing is refused, or its listing ends with a
// device error after its first entry.
enum class ListingFault { LeadsOutside, Refused, CutShort };
struct Listing {
    ListingFault fault;
    std::wstring folder;  // e.g. L"\\top\\sub"
    HANDLE cut = nullptr;
};
Listing* listing = nullptr;

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && _wcsicmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

HANDLE WINAPI FindFirstWithFault(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    static const auto real = Real<decltype(&FindFirstFileW)>(L"kernel32.dll", "FindFirstFileW");
    bool mine = listing && EndsWith(pattern, listing->folder + L"\\*");
    if (mine && listing->fault == ListingFault::Refused) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE find = real(pattern, data);
    if (mine && listing->fault == ListingFault::CutShort) listing->cut = find;
    return find;
}

BOOL WINAPI FindNextWithFault(HANDLE find, LPWIN32_FIND_DATAW data) {
    static const auto real = Real<decltype(&FindNextFileW)>(L"kernel32.dll", "FindNextFileW");
    if (!listing || find != listing->cut) return real(find, data);
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

}  // namespace

TEST(EraseFolder, AFolderNotListedToItsEndKeepsItselfAndEveryFolderAbove) {
    // Each fault hits an empty folder, which would otherwise go, or a
    // drive's root, which stays anyway: what the listing could not see is
    // not known to be gone, so the item is not erased.
    struct Case {
        const char* what;
        ListingFault fault;
        bool root;
        const wchar_t* folder;
    } cases[] = {
        {"a folder leading outside", ListingFault::LeadsOutside, false, L"\\top\\sub"},
        {"a root's folder leading outside", ListingFault::LeadsOutside, true, L"\\sub"},
        {"a refused subfolder", ListingFault::Refused, false, L"\\top\\sub"},
        {"a refused root", ListingFault::Refused, true, L"Q:"},
        {"a subfolder cut short", ListingFault::CutShort, false, L"\\top\\sub"},
        {"a root cut short", ListingFault::CutShort, true, L"Q:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolder(dir / "volume");
        MakeFolder(dir / "elsewhere");
        std::optional<DosDevice> drive;
        std::string top = dir / "top";
        if (c.root) {
            drive.emplace("q:", dir / "volume");
            top = "Q:\\";
        } else {
            MakeFolder(top);
        }
        std::string sub = c.root ? top + "sub" : top + "\\sub";
        MakeFolder(sub);
        WriteFileBytes(c.root ? top + "a.txt" : top + "\\a.txt", "a");
        Listing fault{c.fault, c.folder};
        listing = &fault;
        SwapAfterCheck leadsOutside{c.folder, {}, vx::Wide("\\\\?\\" + dir / "elsewhere\\sub")};
        if (c.fault == ListingFault::LeadsOutside) swapAfterCheck = &leadsOutside;
        bool erased;
        {
            ImportSlot finalPath("GetFinalPathNameByHandleW", reinterpret_cast<void*>(&SwappingFinalPath));
            ImportSlot first("FindFirstFileW", reinterpret_cast<void*>(&FindFirstWithFault));
            ImportSlot next("FindNextFileW", reinterpret_cast<void*>(&FindNextWithFault));
            ASSERT_TRUE(finalPath.found() && first.found() && next.found());
            RecordingObserver quiet;
            erased = vx::EraseFolder(top, quiet);
        }
        listing = nullptr;
        swapAfterCheck = nullptr;
        EXPECT_FALSE(erased);
        EXPECT_TRUE(Exists(top));
        // What the listing did not see stays: the empty folder, or in a
        // root whose own listing failed, some of what it holds.
        if (!c.root || c.fault == ListingFault::LeadsOutside) {
            EXPECT_TRUE(Exists(sub));
        } else {
            EXPECT_TRUE(Exists(sub) || Exists(top + "a.txt"));
        }
    }
}

namespace {

// Makes the deletion of the entry named `name` fail once another file has
// taken that name, as another program may do between the rename and the
// deletion.
struct Newcomer {
    std::string folder;
    std::wstring name;
    bool came = false;
};
Newcomer* newcomer = nullptr;

BOOL WINAPI DeletionAfterANewcomer(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    static const auto real = Real<decltype(&SetFileInformationByHandle)>(L"kernel32.dll", "SetFileInformationByHandle");
    if (kind != FileDispositionInfo || !newcomer || FinalName(file) == newcomer->name)
        return real(file, kind, info, size);
    WriteFileBytes(newcomer->folder + vx::Utf8(newcomer->name), "the newcomer");
    newcomer->came = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

}  // namespace

TEST(EraseNames, TheRandomNameAndTheNameBackNeverReplaceAnything) {
    // "K" beside a file of every other letter and digit: every random name
    // but its own is taken, and none of them may be written over.
    TempDir dir;
    const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (char c : characters)
        if (c != 'K') WriteFileBytes(dir / std::string(1, c), std::string("neighbour ") + c);
    for (int round = 0; round < 8; ++round) {
        WriteFileBytes(dir / "K", "secret");
        EXPECT_TRUE(vx::WipeFile(dir / "K")) << round;
        EXPECT_FALSE(Exists(dir / "K"));
    }
    for (char c : characters) {
        if (c != 'K') {
            EXPECT_EQ(ReadFileBytes(dir / std::string(1, c)), std::string("neighbour ") + c) << c;
        }
    }

    // The deletion fails once another file has taken the name: the name is
    // not taken back from it, and the erased file stays under its new one.
    TempDir other;
    std::string path = other / "salaries.xlsx";
    WriteFileBytes(path, "secret");
    Newcomer arrival{other.path(), L"salaries.xlsx"};
    newcomer = &arrival;
    bool wiped;
    {
        ImportSlot deletion("SetFileInformationByHandle", reinterpret_cast<void*>(&DeletionAfterANewcomer));
        ASSERT_TRUE(deletion.found());
        wiped = vx::WipeFile(path);
    }
    newcomer = nullptr;
    ASSERT_TRUE(arrival.came);
    EXPECT_FALSE(wiped);
    EXPECT_EQ(ReadFileBytes(path), "the newcomer");
}

namespace {

// Puts a link to another folder in place of the top folder right after the
// first look at the top's attributes, by its path or through a handle on
// it: whatever the erase does next must stay out of that other folder.
struct TopSwap {
    std::string top, outside;
    bool done = false;
};
TopSwap* topSwap = nullptr;

void SwapTopOnce() {
    if (topSwap->done) return;
    topSwap->done = true;
    RunLinux("/bin/mv " + Quoted(UnixPath(topSwap->top)) + " " + Quoted(UnixPath(topSwap->top + "-moved")));
    Link("-s", topSwap->outside, topSwap->top);
}

DWORD WINAPI AttributesThenSwap(LPCWSTR path) {
    static const auto real = Real<decltype(&GetFileAttributesW)>(L"kernel32.dll", "GetFileAttributesW");
    DWORD attributes = real(path);
    if (topSwap && EndsWith(path, L"\\top")) SwapTopOnce();
    return attributes;
}

BOOL WINAPI AttributeTagThenSwap(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    static const auto real =
        Real<decltype(&GetFileInformationByHandleEx)>(L"kernel32.dll", "GetFileInformationByHandleEx");
    BOOL done = real(file, kind, info, size);
    if (topSwap && kind == FileAttributeTagInfo && FinalName(file) == L"top") SwapTopOnce();
    return done;
}

}  // namespace

TEST(EraseFolder, ATopSwappedForALinkRightAfterItsFirstLookLeadsNothingOutside) {
    TempDir dir;
    std::string top = dir / "top", outside = dir / "outside", canary = outside + "\\canary.txt";
    MakeFolder(top);
    WriteFileBytes(top + "\\own.txt", "mine");
    MakeFolder(outside);
    WriteFileBytes(canary, "canary contents");
    TopSwap swap{top, outside};
    bool erased;
    {
        ImportSlot byPath("GetFileAttributesW", reinterpret_cast<void*>(&AttributesThenSwap));
        ImportSlot byHandle("GetFileInformationByHandleEx", reinterpret_cast<void*>(&AttributeTagThenSwap));
        ASSERT_TRUE(byPath.found() && byHandle.found());
        topSwap = &swap;
        RecordingObserver observer;
        observer.answers = {vx::CannotDeleteAnswer::Skip, vx::CannotDeleteAnswer::Skip};
        erased = vx::EraseFolder(top, observer);
        topSwap = nullptr;
    }
    ASSERT_TRUE(swap.done) << "the swap never came";
    EXPECT_EQ(ReadFileBytes(canary), "canary contents");
    EXPECT_FALSE(erased);  // the row stays
    EXPECT_EQ(ReadFileBytes(top + "-moved\\own.txt"), "mine");
}

namespace {

// How Windows opens a junction or folder link when asked for the link
// itself (FILE_FLAG_OPEN_REPARSE_POINT), which Wine cannot: the handle is
// on the link, and its final path is the link's own, not its target's.
struct LinkAsWindows {
    std::wstring link;  // without "\\?\" and a last "\"
    std::vector<HANDLE> onLink;
};
LinkAsWindows* linkAsWindows = nullptr;

bool NamesTheLink(std::wstring path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return _wcsicmp(path.c_str(), linkAsWindows->link.c_str()) == 0;
}

HANDLE WINAPI OpenAsWindows(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                            DWORD flags, HANDLE templateFile) {
    static const auto real = Real<decltype(&CreateFileW)>(L"kernel32.dll", "CreateFileW");
    HANDLE handle = real(path, access, share, security, disposition, flags, templateFile);
    if (linkAsWindows && handle != INVALID_HANDLE_VALUE) {
        std::vector<HANDLE>& onLink = linkAsWindows->onLink;
        onLink.erase(std::remove(onLink.begin(), onLink.end(), handle), onLink.end());  // a value used again
        if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) && NamesTheLink(path)) onLink.push_back(handle);
    }
    return handle;
}

DWORD WINAPI FinalPathAsWindows(HANDLE handle, LPWSTR buffer, DWORD size, DWORD flags) {
    static const auto real = Real<decltype(&GetFinalPathNameByHandleW)>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    if (!linkAsWindows || std::find(linkAsWindows->onLink.begin(), linkAsWindows->onLink.end(), handle) ==
                              linkAsWindows->onLink.end())
        return real(handle, buffer, size, flags);
    std::wstring final = L"\\\\?\\" + linkAsWindows->link;
    if (size <= final.size()) return static_cast<DWORD>(final.size() + 1);
    std::memcpy(buffer, final.c_str(), (final.size() + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(final.size());
}

}  // namespace

TEST(EraseThroughALink, EntriesInAFolderReachedThroughALinkAreDeletedWhereTheOpenStopsAtTheLink) {
    // D:\proj -> E:\proj: the entry's final path names the link's target,
    // and so must the folder that holds it, or the entry is zeroed and
    // never deleted. The stand-ins open the link itself as Windows would.
    struct Case {
        const char* item;  // inside the link
        bool folder;
    } cases[] = {{"notes.txt", false}, {"sub", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        TempDir dir;
        std::string target = dir / "proj", link = dir / "proj-link";
        MakeFolder(target);
        MakeFolder(target + "\\sub");
        WriteFileBytes(target + "\\notes.txt", "notes");
        WriteFileBytes(target + "\\sub\\inner.txt", "inner");
        ASSERT_TRUE(Link("-s", target, link));
        LinkAsWindows windows{vx::Wide(link), {}};
        bool erased;
        {
            ImportSlot open("CreateFileW", reinterpret_cast<void*>(&OpenAsWindows));
            ImportSlot final("GetFinalPathNameByHandleW", reinterpret_cast<void*>(&FinalPathAsWindows));
            ASSERT_TRUE(open.found() && final.found());
            linkAsWindows = &windows;
            RecordingObserver observer;
            std::string item = link + "\\" + c.item;
            erased = c.folder ? vx::EraseFolder(item, observer) : vx::WipeFile(item, observer);
            linkAsWindows = nullptr;
        }
        EXPECT_TRUE(erased);
        EXPECT_FALSE(Exists(target + "\\" + c.item));
        EXPECT_TRUE(Exists(target));
    }
}

TEST(WipeFile, AStreamListingThatLiesAboutItsLengthIsNeverReadPastWhatItReturned) {
    // A network server's answer whose last entry lies outside the bytes it
    // says it returned: that entry is not believed, and a listing that does
    // not hold together leaves the file whole.
    const ListingLie lies[] = {ListingLie::NextEntryPastTheEnd, ListingLie::NamePastTheEnd};
    TempDir dir;
    for (ListingLie lie : lies) {
        SCOPED_TRACE(lie == ListingLie::NextEntryPastTheEnd ? "next entry" : "name");
        std::string path = dir / "share-file.txt", ghost = dir / "ghost.bin";
        WriteFileBytes(path, "on the share");
        WriteFileBytes(ghost, "not a stream of the file");
        StandInStreams(L"share-file.txt", true, {{L":ghost:$DATA", ghost}});
        listingLie = lie;
        bool wiped;
        {
            StreamSlots slots;
            ASSERT_TRUE(slots.found());
            wiped = vx::WipeFile(path);
        }
        EXPECT_FALSE(wiped);
        EXPECT_EQ(streamsAskedFor, std::vector<std::wstring>{});
        EXPECT_EQ(ReadFileBytes(path), "on the share");
        EXPECT_EQ(ReadFileBytes(ghost), "not a stream of the file");
    }
}

TEST(WipeFile, EachStreamIsDecompressedOrReadAsSparseByItsOwnAttributes) {
    // Compression and sparseness belong to each stream: a named stream may
    // be compressed in a file that is not, and the other way round. Only
    // Windows' NTFS shows it; the stand-ins play a stream (a real file)
    // stored so, and the file's own attributes.
    struct Case {
        const char* what;
        bool streamStored;  // the stand-in's attributes are the stream's, not the file's
        DWORD attributes;
        std::vector<std::string> calls;
        bool noted;
    } cases[] = {
        {"compressed stream in a plain file", true, FILE_ATTRIBUTE_COMPRESSED, {"compression 0 before any zero"},
         true},
        {"plain stream in a compressed file", false, FILE_ATTRIBUTE_COMPRESSED, {"compression 0 before any zero"},
         true},
        {"sparse stream in a plain file", true, FILE_ATTRIBUTE_SPARSE_FILE, {"ranges"}, false},
    };
    TempDir dir;
    const std::string volume = dir.path().substr(0, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "budget.ods", stream = dir / "stream-player.bin";
        const std::string contents = Bytes(70001, 'b'), hidden = Bytes(90001, 'h');
        WriteFileBytes(path, contents);
        WriteFileBytes(stream, hidden);
        StandInStreams(L"budget.ods", true, {{L":history:$DATA", stream}});
        StoredAs stored;
        stored.name = c.streamStored ? L"stream-player.bin" : L"budget.ods";
        stored.attributes = c.attributes;
        stored.path = c.streamStored ? stream : path;
        stored.contents = c.streamStored ? hidden : contents;
        stored.ranges = {{0, hidden.size()}};
        RecordingObserver observer;
        bool wiped;
        {
            StreamSlots streams;
            StorageSlots slots(stored);
            ASSERT_TRUE(streams.found() && slots.found());
            wiped = vx::WipeFile(path, observer);
        }
        EXPECT_TRUE(wiped);
        EXPECT_EQ(stored.calls, c.calls);
        EXPECT_EQ(ReadFileBytes(stream), std::string(hidden.size(), '\0'));
        EXPECT_EQ(observer.events, c.noted ? std::vector<std::string>{"left in free space " + volume}
                                           : std::vector<std::string>{});
    }
}

TEST(EraseFolder, ADriveRootWhoseOwnNamedStreamsStayIsNeverErased) {
    // What the root holds is erased; the root and its own streams stay, so
    // the row is not erased. A root's final name is empty.
    TempDir dir;
    std::string volume = dir / "volume", stream = dir / "root-stream.bin";
    MakeFolder(volume);
    DosDevice q("q:", volume);
    WriteFileBytes("Q:\\inside.txt", "inside");
    WriteFileBytes(stream, "the root's own");
    StandInStreams(L"", false, {{L":volume-notes:$DATA", stream}});
    bool erased;
    {
        StreamSlots slots;
        ASSERT_TRUE(slots.found());
        RecordingObserver observer;
        erased = vx::EraseFolder("Q:\\", observer);
    }
    EXPECT_FALSE(erased);
    EXPECT_FALSE(Exists(volume + "\\inside.txt"));
    EXPECT_EQ(ReadFileBytes(stream), "the root's own");
}

namespace {

// Another program that appends to the file being wiped, once, as the first
// chunk of zeros reaches the disk: the file grows while the zeros go.
struct Appender {
    std::string path, bytes;
    bool done = false;
};
Appender* appender = nullptr;

BOOL WINAPI FlushThenAppend(HANDLE file) {
    static const auto real = Real<decltype(&FlushFileBuffers)>(L"kernel32.dll", "FlushFileBuffers");
    BOOL flushed = real(file);
    if (appender && !appender->done && FinalName(file) == L"growing.log") {
        appender->done = true;
        vx::UniqueFile other(CreateFileW(vx::Wide("\\\\?\\" + appender->path).c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
        DWORD written = 0;
        if (other) WriteFile(other.get(), appender->bytes.data(), static_cast<DWORD>(appender->bytes.size()), &written,
                             nullptr);
    }
    return flushed;
}

}  // namespace

TEST(WipeFile, BytesAnotherProgramAppendsWhileTheZerosGoAreZeroedToo) {
    // The mapped view keeps the file from being cut or deleted, so what the
    // wipe left can be read: the length it found at the end, all zeros.
    TempDir dir;
    const size_t size = 100003;
    const std::string appended = Bytes(777, 'A');
    std::string path = dir / "growing.log";
    WriteFileBytes(path, Bytes(size, 'g'));
    Appender append{path, appended};
    {
        MappedFile view(path);
        ASSERT_NE(view.data(), nullptr);
        ImportSlot slot("FlushFileBuffers", reinterpret_cast<void*>(&FlushThenAppend));
        ASSERT_TRUE(slot.found());
        appender = &append;
        EXPECT_FALSE(vx::WipeFile(path));
        appender = nullptr;
    }
    ASSERT_TRUE(append.done) << "nothing was appended";
    EXPECT_EQ(ReadFileBytes(path), std::string(size + appended.size(), '\0'));
}
