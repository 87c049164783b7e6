// The free-space wipe on a small volume of its own (a tmpfs the test mounts,
// never the machine's disk), and the start-up removal of a fill that a
// crash left behind.
#include "app/operations/free_space_wipe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/operations/settings_store.h"
#include "common/text.h"
#include "settings_fixture.h"
#include "small_volume.h"
#include "test_support.h"

using namespace vxtest;

namespace {

// Notes what the wipe reports and what the disk holds meanwhile.
class WatchingObserver : public vx::FreeSpaceObserver {
public:
    uint64_t freeAtStart = 0, lastWritten = 0, smallFiles = 0;
    bool removing = false;
    int cancelAtProgress = -1;  // Cancel at the n-th progress event
    std::function<void()> atFirstProgress, atRemoving;

    void FillStarted(uint64_t freeBytes) override { freeAtStart = freeBytes; }
    void BytesWritten(uint64_t written, uint64_t) override {
        lastWritten = written;
        Progress();
    }
    void SmallFilesWritten(uint64_t files) override {
        smallFiles = files;
        Progress();
    }
    void RemovingFill() override {
        removing = true;
        if (atRemoving) atRemoving();
    }
    void Idle() override {}
    bool CancelRequested() override { return cancelled_; }

private:
    void Progress() {
        if (++progress_ == 1 && atFirstProgress) atFirstProgress();
        if (progress_ == cancelAtProgress) cancelled_ = true;
    }
    int progress_ = 0;
    bool cancelled_ = false;
};

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    vx::UniqueFind find(FindFirstFileW(vx::Wide("\\\\?\\" + folder + "*").c_str(), &data));
    if (!find) return names;
    do {
        std::string name = vx::Utf8(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find.get(), &data));
    return names;
}

std::string Recorded() {
    StoredValue value = ReadStored(kSettingsKeyPath, vx::kFillRecordValue);
    return value.found ? std::string(value.bytes.c_str()) : std::string();
}

class FreeSpaceWipe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!volume_.mounted()) GTEST_SKIP() << "mounting a tmpfs on " << volume_.folder() << " was refused here";
        WriteFileBytes(volume_.folder() + "kept.txt", "the user's own file");
    }
    CleanSettingsKeys clean_;
    TempDir dir_;
    SmallVolume volume_{dir_ / "volume\\"};
};

}  // namespace

TEST_F(FreeSpaceWipe, FillsTheVolumeAndLeavesOnlyWhatWasThere) {
    WatchingObserver observer;
    std::string recordedMeanwhile;
    bool hiddenMarkedFolder = false;
    observer.atFirstProgress = [&] {
        recordedMeanwhile = Recorded();
        DWORD attributes = GetFileAttributesW(vx::Wide("\\\\?\\" + recordedMeanwhile).c_str());
        hiddenMarkedFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             Exists(recordedMeanwhile + "\\" + vx::kFillMarkerName);
    };
    // Each large file costs a flush: the halved chunks after a refused write
    // go on in the file that was refused, so there are no more than the
    // file cut short and the one after it.
    size_t largeFiles = 0;
    observer.atRemoving = [&] {
        for (const std::string& name : Listing(recordedMeanwhile + "\\"))
            if (name[0] == 'f') ++largeFiles;
    };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);

    EXPECT_EQ(outcome.result, vx::FreeSpaceResult::Done) << outcome.error;
    // Written until the volume refused: all that was free, bar its last
    // partial pages.
    EXPECT_GT(observer.freeAtStart, 3u << 20);
    EXPECT_GE(outcome.bytesWritten + (64u << 10), observer.freeAtStart);
    EXPECT_EQ(observer.lastWritten, outcome.bytesWritten);
    EXPECT_TRUE(observer.removing);
    EXPECT_GE(largeFiles, 1u);
    EXPECT_LE(largeFiles, 2u);
    // While it ran: recorded, inside the folder given, with its marker.
    EXPECT_EQ(recordedMeanwhile.compare(0, volume_.folder().size(), volume_.folder()), 0) << recordedMeanwhile;
    EXPECT_TRUE(hiddenMarkedFolder);
    // After: the volume as it was, and no record.
    EXPECT_EQ(Listing(volume_.folder()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadFileBytes(volume_.folder() + "kept.txt"), "the user's own file");
    EXPECT_EQ(Recorded(), "");
    uint64_t freeAfter = 0;
    ASSERT_TRUE(vx::FreeSpaceOf(volume_.folder(), freeAfter));
    EXPECT_EQ(freeAfter, observer.freeAtStart);
}

TEST_F(FreeSpaceWipe, CancelLeavesNothingOfOurs) {
    for (int at : {1, 3}) {
        WatchingObserver observer;
        observer.cancelAtProgress = at;
        vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
        EXPECT_EQ(outcome.result, vx::FreeSpaceResult::Cancelled) << at;
        EXPECT_EQ(Listing(volume_.folder()), std::vector<std::string>{"kept.txt"}) << at;
        EXPECT_EQ(Recorded(), "") << at;
    }
}

TEST(FreeSpaceWipeErrors, AFolderThatCannotBeHadIsAClearErrorAndNothingIsRecorded) {
    CleanSettingsKeys clean;
    TempDir dir;
    for (const std::string& folder : {dir / "missing\\", std::string("relative\\folder")}) {
        WatchingObserver observer;
        vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(folder, observer);
        EXPECT_EQ(outcome.result, vx::FreeSpaceResult::Failed) << folder;
        EXPECT_NE(outcome.error.find(folder), std::string::npos) << outcome.error;
        EXPECT_EQ(observer.freeAtStart, 0u);
        EXPECT_EQ(Recorded(), "");
    }
    EXPECT_FALSE(Exists(dir / "missing"));
}

TEST(FreeSpaceWipeErrors, DriveOfNamesWhatTheUserCallsTheDrive) {
    const struct {
        const char* folder;
        const char* drive;
    } cases[] = {
        {"Q:\\", "Q:"},
        {"C:\\Users\\me\\Documents", "C:"},
        {"\\\\server\\share\\dir", "\\\\server\\share"},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::DriveOf(c.folder), c.drive) << c.folder;
}

// The next start after a crash: a recorded folder goes only while it holds
// the marker and nothing but files.
TEST(LeftoverFill, TheNextStartRemovesOnlyARecordedFolderThatHoldsTheMarker) {
    enum class Expect { Removed, Untouched };
    const struct {
        const char* name;
        bool marker;
        bool subfolder;
        bool wipeRunning;  // another process's wipe is writing it
        Expect expect;
        bool recordKept;
    } cases[] = {
        {"marked fill", true, false, false, Expect::Removed, false},
        {"no marker", false, false, false, Expect::Untouched, false},
        {"marker and a folder inside", true, true, false, Expect::Untouched, true},
        {"a wipe still running", true, false, true, Expect::Untouched, true},
    };
    for (const auto& c : cases) {
        CleanSettingsKeys clean;
        TempDir dir;
        std::string fill = dir / "fill";
        MakeFolder(fill);
        WriteFileBytes(fill + "\\f1", std::string(5000, '\0'));
        WriteFileBytes(fill + "\\s2", std::string(400, '\0'));
        if (c.marker) WriteFileBytes(fill + "\\" + vx::kFillMarkerName, "marker");
        if (c.subfolder) MakeFolder(fill + "\\inner");
        WriteSz(kSettingsKeyPath, vx::kFillRecordValue, fill);
        vx::UniqueHandle running;
        if (c.wipeRunning) running.reset(CreateMutexW(nullptr, FALSE, L"Local\\VornimaxFreeSpaceWipe"));

        vx::RemoveLeftoverFill();
        if (c.wipeRunning) {
            // and a second wipe is refused meanwhile, with nothing written
            WatchingObserver observer;
            vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(dir.path(), observer);
            EXPECT_EQ(outcome.result, vx::FreeSpaceResult::Failed);
            EXPECT_NE(outcome.error.find("Another wipe"), std::string::npos) << outcome.error;
            EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"fill"});  // no folder of its own made
        }

        EXPECT_EQ(Exists(fill), c.expect == Expect::Untouched) << c.name;
        if (c.expect == Expect::Untouched) {
            EXPECT_TRUE(Exists(fill + "\\f1")) << c.name;
        }
        EXPECT_EQ(Recorded(), c.recordKept ? fill : "") << c.name;
    }
}

TEST(LeftoverFill, ARecordOfAFolderThatIsGoneIsForgotten) {
    CleanSettingsKeys clean;
    TempDir dir;
    WriteSz(kSettingsKeyPath, vx::kFillRecordValue, dir / "gone");
    vx::RemoveLeftoverFill();
    EXPECT_EQ(Recorded(), "");
    EXPECT_TRUE(Exists(dir.path()));
}
