// The traces the free-space wipe reaches inside what stays: the tips of the
// kept files (written past their ends and given back exactly as they were,
// the riskiest act of the program), the room of the folders' entries, and
// what the next start mends after a crash in either. Real files in a test
// folder; a stand-in only where a crash or a refused call is needed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/operations/free_space_folders.h"
#include "app/operations/free_space_records.h"
#include "app/operations/free_space_tips.h"
#include "app/operations/free_space_wipe.h"
#include "app/operations/handle_acts.h"
#include "common/text.h"
#include "import_slot.h"
#include "settings_fixture.h"
#include "small_volume.h"
#include "test_support.h"

using namespace vxtest;
using vx::FreeSpacePhase;
using vx::FreeSpaceResult;
using vx::wipe::TipEnd;

namespace {

// A cluster the tests choose, so that no size of theirs lines up with one
// of the program's.
const DWORD kCluster = 4096;

std::wstring System(const std::string& path) { return vx::Wide("\\\\?\\" + path); }

// All a user could see of a file: bytes, size, times and attributes.
struct FileState {
    std::string bytes;
    FILE_BASIC_INFO basic = {};
    uint64_t size = 0;
    bool operator==(const FileState& other) const {
        return bytes == other.bytes && size == other.size &&
               basic.CreationTime.QuadPart == other.basic.CreationTime.QuadPart &&
               basic.LastAccessTime.QuadPart == other.basic.LastAccessTime.QuadPart &&
               basic.LastWriteTime.QuadPart == other.basic.LastWriteTime.QuadPart &&
               basic.FileAttributes == other.basic.FileAttributes;
    }
};

// A read may set the access time (Linux does so after any change of the
// file's inode, such as the wipe's): the state before the wipe is read
// first, the one after looked at first, so that only the wipe's doings show.
FileState StateOf(const std::string& path, bool readFirst = false) {
    FileState state;
    if (readFirst) state.bytes = ReadFileBytes(path);
    vx::UniqueFile file(CreateFileW(System(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << path;
    FILE_STANDARD_INFO standard = {};
    GetFileInformationByHandleEx(file.get(), FileBasicInfo, &state.basic, sizeof state.basic);
    GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard);
    state.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    file.reset();
    if (!readFirst) state.bytes = ReadFileBytes(path);
    return state;
}

FileState Before(const std::string& path) {
    return StateOf(path, true);
}

std::string Pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 23);
    return bytes;
}

// A file with times well in the past, so that any time the wipe set
// instead would show.
void MakeFile(const std::string& path, size_t size, DWORD attributes) {
    WriteFileBytes(path, Pattern(size, 'a'));
    vx::UniqueFile file(CreateFileW(System(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    FILE_BASIC_INFO basic = {};
    basic.CreationTime.QuadPart = 131000000000000000LL;
    basic.LastAccessTime.QuadPart = 131000000000000000LL + 7777777777LL;
    basic.LastWriteTime.QuadPart = 131000000000000000LL + 3333333333LL;
    basic.FileAttributes = attributes;
    SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
}

// At the cut (the file given its size back) the stand-in looks at the file
// through a handle of its own: its size and the bytes past its old end.
ImportSlot* cutSlot = nullptr;
struct AtCut {
    std::string path;
    std::string bytes;   // the whole file as it was at the cut
    bool recorded = false;
    bool refuse = false;  // the cut fails, as if the process had ended
};
AtCut* atCut = nullptr;

BOOL WINAPI WatchCut(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (kind == FileEndOfFileInfo && atCut) {
        atCut->bytes = ReadFileBytes(atCut->path);
        std::vector<vx::wipe::TipRecord> records;
        atCut->recorded = vx::wipe::RecordedTips(records);
        if (atCut->refuse) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return reinterpret_cast<decltype(&SetFileInformationByHandle)>(cutSlot->original())(file, kind, information,
                                                                                        size);
}

TipEnd WipeTipWatched(const std::string& path, DWORD attributes, AtCut& watch) {
    watch.path = path;
    atCut = &watch;
    ImportSlot slot("SetFileInformationByHandle", reinterpret_cast<void*>(&WatchCut));
    cutSlot = &slot;
    EXPECT_TRUE(slot.found());
    TipEnd end = vx::wipe::WipeTip(System(path), attributes, kCluster, "NTFS");
    atCut = nullptr;
    return end;
}

// So that the test's folder can go.
void Writable(const std::string& path) {
    vx::UniqueFile file(CreateFileW(System(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    vx::SetAttributes(file.get(), 0);
}

class Tips : public ::testing::Test {
protected:
    CleanSettingsKeys clean_;
    TempDir dir_;
};

}  // namespace

// Each file is written past its end with zeros to its cluster's end, and
// comes back with its bytes, size, times and attributes as they were; the
// record of it is there while it is longer, and gone after.
TEST_F(Tips, WritesZerosToTheClusterEndAndGivesTheFileBackAsItWas) {
    struct Case {
        const char* name;
        size_t size;
        DWORD attributes;
        TipEnd end;
    };
    const Case cases[] = {
        {"one byte.txt", 1, FILE_ATTRIBUTE_ARCHIVE, TipEnd::Written},
        {"middle.doc", 2717, FILE_ATTRIBUTE_ARCHIVE, TipEnd::Written},
        {"one short.bin", kCluster * 3 - 1, FILE_ATTRIBUTE_ARCHIVE, TipEnd::Written},
        {"read-only.txt", 1901, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, TipEnd::Written},
        {"hidden.ini", 613, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, TipEnd::Written},
        {"on the end.dat", kCluster * 2, FILE_ATTRIBUTE_ARCHIVE, TipEnd::Whole},
        {"empty.txt", 0, FILE_ATTRIBUTE_ARCHIVE, TipEnd::Whole},
    };
    for (const Case& c : cases) {
        std::string path = dir_ / c.name;
        MakeFile(path, c.size, c.attributes);
        FileState before = Before(path);
        AtCut watch;
        EXPECT_EQ(WipeTipWatched(path, before.basic.FileAttributes, watch), c.end) << c.name;
        EXPECT_TRUE(StateOf(path) == before) << c.name << ": the file changed";
        if (c.end == TipEnd::Written) {
            size_t extended = (c.size / kCluster + 1) * kCluster;
            EXPECT_EQ(watch.bytes.size(), extended) << c.name;
            EXPECT_EQ(watch.bytes.substr(0, c.size), before.bytes) << c.name;
            EXPECT_EQ(watch.bytes.find_first_not_of('\0', c.size), std::string::npos) << c.name << ": not zeros";
            EXPECT_TRUE(watch.recorded) << c.name << ": extended before it was recorded";
        }
        std::vector<vx::wipe::TipRecord> records;
        EXPECT_FALSE(vx::wipe::RecordedTips(records)) << c.name << ": the record stayed";
        Writable(path);
    }
}

// Left alone, and said so: a file another program holds letting others
// only read it, and what the listing says no write reaches in place.
TEST_F(Tips, LeavesFilesInUseAndThoseNoWriteReaches) {
    std::string held = dir_ / "held.xls";
    MakeFile(held, 3001, FILE_ATTRIBUTE_ARCHIVE);
    FileState before = Before(held);
    {
        vx::UniqueFile other(CreateFileW(System(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         0, nullptr));
        ASSERT_TRUE(other);
        EXPECT_EQ(vx::wipe::WipeTip(System(held), before.basic.FileAttributes, kCluster, "NTFS"), TipEnd::InUse);
    }
    EXPECT_TRUE(StateOf(held) == before);
    for (DWORD attribute : {FILE_ATTRIBUTE_COMPRESSED, FILE_ATTRIBUTE_SPARSE_FILE, FILE_ATTRIBUTE_ENCRYPTED,
                            FILE_ATTRIBUTE_OFFLINE, FILE_ATTRIBUTE_REPARSE_POINT}) {
        EXPECT_EQ(vx::wipe::WipeTip(System(held), before.basic.FileAttributes | attribute, kCluster, "NTFS"),
                  TipEnd::Left)
            << std::hex << attribute;
        EXPECT_TRUE(StateOf(held) == before) << std::hex << attribute;
    }
}

// A file whose data would not lie in the cluster it has (its allocation
// smaller than its last cluster's end, as one held in its NTFS record) is
// never extended: it would be given a new cluster.
TEST_F(Tips, NeverExtendsAFileIntoAClusterItDoesNotHave) {
    // A cluster larger than what the file system gave the file: on NTFS a
    // small one lies in its record; where the drive does not say what it
    // is, only a small one may, and a larger one is left and counted.
    const struct {
        size_t size;
        const char* fileSystem;
        TipEnd end;
    } cases[] = {
        {431, "NTFS", TipEnd::InRecord},
        {431, "", TipEnd::InRecord},
        {1777, "", TipEnd::Left},
    };
    for (const auto& c : cases) {
        std::string path = dir_ / ("file of " + std::to_string(c.size) + " on [" + c.fileSystem + "].txt");
        MakeFile(path, c.size, FILE_ATTRIBUTE_ARCHIVE);
        FileState before = Before(path);
        EXPECT_EQ(vx::wipe::WipeTip(System(path), FILE_ATTRIBUTE_ARCHIVE, kCluster * 16, c.fileSystem), c.end)
            << c.size << " on [" << c.fileSystem << "]";
        EXPECT_TRUE(StateOf(path) == before) << c.size << " on [" << c.fileSystem << "]";
    }
}

// A wipe that stopped between the extension and the cut left the file
// longer, recorded: the next start gives it back its size, times and
// attributes only when it is still that file with exactly that size.
TEST_F(Tips, NextStartGivesTheSizeBackOnlyToTheSameFileAtTheExtendedSize) {
    struct Case {
        const char* name;
        DWORD attributes;
        std::function<void(const std::string&)> meanwhile;
        bool mended;
    };
    const Case cases[] = {
        {"left as it was", FILE_ATTRIBUTE_ARCHIVE, [](const std::string&) {}, true},
        {"read-only, left as it was", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, [](const std::string&) {},
         true},
        {"written since", FILE_ATTRIBUTE_ARCHIVE,
         [](const std::string& path) { WriteFileBytes(path, Pattern(kCluster + 100, 'q')); }, false},
        {"another file in its place", FILE_ATTRIBUTE_ARCHIVE,
         [](const std::string& path) {
             // The old one kept aside, so that the new one cannot take its
             // number.
             MoveFileW(System(path).c_str(), System(path + ".old").c_str());
             WriteFileBytes(path, Pattern(kCluster, 'r'));
         },
         false},
        {"gone", FILE_ATTRIBUTE_ARCHIVE, [](const std::string& path) { DeleteFileW(System(path).c_str()); }, false},
    };
    for (const Case& c : cases) {
        std::string path = dir_ / (std::string(c.name) + ".txt");
        MakeFile(path, 1234, c.attributes);
        FileState before = Before(path);
        AtCut watch;
        watch.refuse = true;
        EXPECT_EQ(WipeTipWatched(path, before.basic.FileAttributes, watch), TipEnd::Broken) << c.name;
        EXPECT_EQ(StateOf(path).size, kCluster) << c.name << ": the stand-in did not leave it extended";
        c.meanwhile(path);
        FileState changed = Exists(path) ? Before(path) : FileState();
        vx::RemoveLeftoverTraces();
        if (c.mended) {
            EXPECT_TRUE(StateOf(path) == before) << c.name << ": not given back as it was";
        } else if (Exists(path)) {
            EXPECT_TRUE(StateOf(path) == changed) << c.name << ": a file not left as the wipe left it was changed";
        }
        std::vector<vx::wipe::TipRecord> records;
        EXPECT_FALSE(vx::wipe::RecordedTips(records)) << c.name << ": the record stayed";
        if (Exists(path)) Writable(path);
    }
}

namespace {

// Lets the first cuts through and refuses the later ones, as if the
// process had ended there.
ImportSlot* laterCutsSlot = nullptr;
int cutsLetThrough = 0;

BOOL WINAPI RefuseLaterCuts(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (kind == FileEndOfFileInfo && cutsLetThrough-- <= 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return reinterpret_cast<decltype(&SetFileInformationByHandle)>(laterCutsSlot->original())(file, kind,
                                                                                             information, size);
}

class Unwatched : public vx::FreeSpaceObserver {
public:
    void Progress(FreeSpacePhase, uint64_t, uint64_t) override {}
    void Idle() override {}
    bool CancelRequested() override { return false; }
};

// The old one kept aside, so that the new one cannot take its number.
void PutAnotherInItsPlace(const std::string& path, size_t size) {
    MoveFileW(System(path).c_str(), System(path + ".old").c_str());
    WriteFileBytes(path, Pattern(size, 'r'));
}

}  // namespace

// A wipe that stopped in the middle of a batch of files: those before were
// given back, one is longer, those after were never written, and the one
// record holds them all. The next start cuts only a file that is still
// itself at its extended size, and leaves alone one put in another's place.
TEST_F(Tips, NextStartMendsOnlyTheFilesOfABatchStillThemselvesAtTheExtendedSize) {
    const char* const names[] = {"given back.txt", "extended.txt", "never written.txt", "last.txt"};
    const size_t sizes[] = {1000, 2000, 3000, 500};
    const size_t extendedAt = 1;  // the second file's cut is refused
    struct Case {
        const char* name;
        std::function<void(const std::string&)> meanwhile;  // given the test's folder
        bool mended;
    };
    const Case cases[] = {
        {"nothing meanwhile", [](const std::string&) {}, true},
        {"another file in the extended one's place",
         [](const std::string& folder) { PutAnotherInItsPlace(folder + "extended.txt", kCluster); }, false},
        {"another file at its extended size in an unwritten one's place",
         [](const std::string& folder) { PutAnotherInItsPlace(folder + "last.txt", kCluster); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string folder = dir_ / ("batch " + std::to_string(++n) + "\\");
        MakeFolder(folder);
        vx::wipe::VolumeTree tree;
        std::vector<FileState> before;
        for (size_t i = 0; i < 4; ++i) {
            MakeFile(folder + names[i], sizes[i], FILE_ATTRIBUTE_ARCHIVE);
            before.push_back(Before(folder + names[i]));
            tree.files.push_back({System(folder + names[i]), FILE_ATTRIBUTE_ARCHIVE});
        }
        {
            ImportSlot slot("SetFileInformationByHandle", reinterpret_cast<void*>(&RefuseLaterCuts));
            laterCutsSlot = &slot;
            ASSERT_TRUE(slot.found());
            cutsLetThrough = static_cast<int>(extendedAt);
            Unwatched observer;
            vx::FreeSpaceOutcome outcome;
            EXPECT_FALSE(vx::wipe::WipeTips(tree, kCluster, "NTFS", observer, outcome)) << c.name;
            EXPECT_EQ(outcome.result, FreeSpaceResult::Failed) << c.name;
        }
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(StateOf(folder + names[i]).size, i == extendedAt ? kCluster : sizes[i])
                << c.name << ": " << names[i] << " as the stopped wipe left it";
        c.meanwhile(folder);
        std::vector<FileState> changed;
        for (const char* name : names) changed.push_back(Before(folder + name));
        vx::RemoveLeftoverTraces();
        for (size_t i = 0; i < 4; ++i) {
            const FileState& expected = i == extendedAt && c.mended ? before[i] : changed[i];
            EXPECT_TRUE(StateOf(folder + names[i]) == expected) << c.name << ": " << names[i];
        }
        std::vector<vx::wipe::TipRecord> records;
        EXPECT_FALSE(vx::wipe::RecordedTips(records)) << c.name << ": the record stayed";
    }
}

namespace {

// Notes the phases and their counts, and cancels on request.
class Watch : public vx::FreeSpaceObserver {
public:
    std::vector<FreeSpacePhase> phases;
    std::vector<uint64_t> totals;  // each phase's total as it began
    uint64_t counted = 0;
    FreeSpacePhase cancelPhase = FreeSpacePhase::Filling;
    uint64_t cancelAtDone = UINT64_MAX;
    std::function<void(FreeSpacePhase, uint64_t)> atProgress;

    void Progress(FreeSpacePhase phase, uint64_t done, uint64_t total) override {
        if (phases.empty() || phases.back() != phase) {
            phases.push_back(phase);
            totals.push_back(total);
        }
        if (phase == FreeSpacePhase::Counting) counted = done;
        if (atProgress) atProgress(phase, done);
        if (phase == cancelPhase && done >= cancelAtDone) cancelled_ = true;
    }
    void Idle() override {}
    bool CancelRequested() override { return cancelled_; }

private:
    bool cancelled_ = false;
};

std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> found;
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        std::string here = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW data;
        vx::UniqueFind find(FindFirstFileW(System(here + "*").c_str(), &data));
        if (!find) continue;
        do {
            std::string name = vx::Utf8(data.cFileName);
            if (name == "." || name == "..") continue;
            found.push_back(here.substr(folder.size()) + name);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                pending.push_back(here + name + "\\");
        } while (FindNextFileW(find.get(), &data));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The user's files on a small volume of the test's own: nested folders,
// sizes off any cluster's end, one read-only and one hidden.
struct KeptFile {
    const char* name;
    size_t size;
    DWORD attributes;
};
const KeptFile kKept[] = {
    {"letter.txt", 1777, FILE_ATTRIBUTE_ARCHIVE},
    {"Documents\\plan.xls", 5003, FILE_ATTRIBUTE_ARCHIVE},
    {"Documents\\old\\minutes.txt", 389, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
    {"Documents\\old\\settings.ini", 2099, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    {"Documents\\whole.bin", kCluster, FILE_ATTRIBUTE_ARCHIVE},
};

class TracesWipe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!volume_.mounted()) GTEST_SKIP() << "mounting a tmpfs on " << volume_.folder() << " was refused here";
        MakeFolder(volume_.folder() + "Documents");
        MakeFolder(volume_.folder() + "Documents\\old");
        for (const KeptFile& file : kKept) MakeFile(volume_.folder() + file.name, file.size, file.attributes);
        for (const KeptFile& file : kKept) before_.push_back(Before(volume_.folder() + file.name));
        tree_ = Tree(volume_.folder());
    }
    void TearDown() override {
        if (volume_.mounted())
            for (const KeptFile& file : kKept) Writable(volume_.folder() + file.name);
    }
    // Every kept file as it was, nothing of ours left, no record.
    void ExpectAsItWas(const std::string& context) {
        for (size_t i = 0; i < before_.size(); ++i) {
            EXPECT_TRUE(StateOf(volume_.folder() + kKept[i].name) == before_[i]) << context << ": " << kKept[i].name;
            before_[i] = Before(volume_.folder() + kKept[i].name);  // as the next wipe finds it
        }
        EXPECT_EQ(Tree(volume_.folder()), tree_) << context;
        std::vector<vx::wipe::TipRecord> tips;
        std::string folder, mark;
        EXPECT_FALSE(vx::wipe::RecordedTips(tips)) << context;
        EXPECT_FALSE(vx::wipe::RecordedEntries(folder, mark)) << context;
    }
    CleanSettingsKeys clean_;
    TempDir dir_;
    // Its files limited, so that its folders refuse entries once it is full.
    SmallVolume volume_{dir_ / "volume\\", 2000};
    std::vector<FileState> before_;
    std::vector<std::string> tree_;
};

}  // namespace

// The whole wipe: the files counted first, every tip off a cluster's end
// written, every folder's room taken, and all given back as it was; the
// whole volume also where a folder inside it was given.
TEST_F(TracesWipe, ReachesEveryTipAndFolderAndLeavesTheFilesAsTheyWere) {
    for (const char* given : {"", "Documents\\old\\"}) {
        Watch watch;
        vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder() + given, watch);
        EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << given << ": " << outcome.error;
        EXPECT_EQ(outcome.tipsWritten, 4u) << given;  // the one on a cluster's end needs none
        EXPECT_EQ(outcome.filesLeft, 0u) << given;
        EXPECT_EQ(outcome.foldersWiped, 3u) << given;
        EXPECT_EQ(outcome.foldersLeft, 0u) << given;
        ASSERT_GE(watch.phases.size(), 4u) << given;
        EXPECT_EQ(watch.phases[0], FreeSpacePhase::Counting);
        EXPECT_EQ(watch.phases[1], FreeSpacePhase::Tips);
        EXPECT_EQ(watch.totals[1], 5u) << given;
        EXPECT_NE(std::find(watch.phases.begin(), watch.phases.end(), FreeSpacePhase::Entries), watch.phases.end());
        ExpectAsItWas(std::string("after the wipe of the volume's folder ") + given);
    }
}

// Left as the user asked: no tip written, and the wipe still whole.
TEST_F(TracesWipe, LeavesTheTipsOutWhenAsked) {
    Watch watch;
    vx::FreeSpaceReach reach;
    reach.tips = false;
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), watch, reach);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    EXPECT_EQ(outcome.tipsWritten, 0u);
    EXPECT_EQ(std::find(watch.phases.begin(), watch.phases.end(), FreeSpacePhase::Tips), watch.phases.end());
    ExpectAsItWas("without the tips");
}

// A file in use keeps its tip: counted and named, and the wipe is said to
// be partly done.
TEST_F(TracesWipe, NamesAFileInUseAndSaysItIsOnlyPartlyWiped) {
    std::string held = volume_.folder() + kKept[1].name;
    vx::UniqueFile other(CreateFileW(System(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    ASSERT_TRUE(other);
    Watch watch;
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), watch);
    other.reset();
    EXPECT_EQ(outcome.result, FreeSpaceResult::Incomplete);
    EXPECT_EQ(outcome.filesLeft, 1u);
    EXPECT_EQ(outcome.tipsWritten, 3u);
    EXPECT_NE(outcome.error.find("plan.xls"), std::string::npos) << outcome.error;
    ExpectAsItWas("with a file in use");
}

// Cancel in each new phase, at its start and on the way: nothing of ours
// stays and no file is longer or otherwise changed.
TEST_F(TracesWipe, CancelLeavesNothingOfOursAndNoFileChanged) {
    struct Case {
        FreeSpacePhase phase;
        uint64_t at;
    };
    for (Case c : {Case{FreeSpacePhase::Counting, 0}, Case{FreeSpacePhase::Tips, 0}, Case{FreeSpacePhase::Tips, 1},
                   Case{FreeSpacePhase::Entries, 0}, Case{FreeSpacePhase::Entries, 1}}) {
        Watch watch;
        watch.cancelPhase = c.phase;
        watch.cancelAtDone = c.at;
        vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), watch);
        std::string context = "cancelled in phase " + std::to_string(static_cast<int>(c.phase)) + " at " +
                              std::to_string(c.at);
        EXPECT_EQ(outcome.result, FreeSpaceResult::Cancelled) << context << ": " << outcome.error;
        ExpectAsItWas(context);
    }
}

// The walk never leaves what it was given: a link to a folder elsewhere
// is neither entered nor are the files behind it touched.
TEST_F(TracesWipe, NeverEntersALink) {
    TempDir elsewhere;
    std::string outside = elsewhere / "outside.txt";
    MakeFile(outside, 1501, FILE_ATTRIBUTE_ARCHIVE);
    FileState before = Before(outside);
    ASSERT_TRUE(Link("-s", elsewhere.path(), volume_.folder() + "Documents\\link"));
    Watch watch;
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), watch);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    EXPECT_EQ(outcome.tipsWritten, 4u);
    EXPECT_TRUE(StateOf(outside) == before);
    RunLinux("/bin/rm " + Quoted(UnixPath(volume_.folder() + "Documents\\link")));
}

// After a power cut in the folders' phase the next start removes the empty
// entries of ours in the recorded folder, and nothing else: not a file
// that carries another mark, one with bytes in it, nor a folder.
TEST(LeftoverEntries, RemovesOnlyEmptyFilesOfOursInTheRecordedFolder) {
    CleanSettingsKeys clean;
    TempDir dir;
    struct Case {
        std::string name;
        bool folder;
        size_t size;
        bool removed;
    };
    const std::string mark = "3c9f1e";
    const std::vector<Case> cases = {
        {"~3c9f1e00001xxxxxxxxxxxxxxxxxxxxxxxx", false, 0, true},
        {"REPORT.DOC~3c9f1e0002a", false, 0, true},
        {"~000001A.3C9", false, 0, true},
        {"~3c9f1e00003xxxx", false, 17, false},
        {"~3c9f1e00004", true, 0, false},
        {"~aaaaaa00005xxxx", false, 0, false},
        {"~3c9f1e00006xxxx.txt", false, 0, false},
        {"~000001A.AAA", false, 0, false},
        {"report.doc", false, 0, false},
    };
    for (const Case& c : cases) {
        if (c.folder)
            MakeFolder(dir / c.name);
        else
            WriteFileBytes(dir / c.name, std::string(c.size, 'u'));
    }
    ASSERT_TRUE(vx::wipe::RecordEntries(dir.path(), mark));
    vx::RemoveLeftoverTraces();
    for (const Case& c : cases) EXPECT_EQ(Exists(dir / c.name), !c.removed) << c.name;
    std::string folder, recorded;
    EXPECT_FALSE(vx::wipe::RecordedEntries(folder, recorded));
}
