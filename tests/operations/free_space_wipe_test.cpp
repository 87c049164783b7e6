// The free-space wipe on a small volume of its own (a tmpfs the test mounts,
// never the machine's disk), and the start-up removal of a fill that a
// crash left behind. What a real volume cannot be made to do here (refuse
// at a chosen byte, compress, count a quota, report no free space) comes
// from stand-ins in the import slots.
#include "app/operations/free_space_wipe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/operations/free_space_records.h"
#include "app/operations/phase_clock.h"
#include "app/operations/recycle_bin.h"
#include "app/operations/settings_store.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "import_slot.h"
#include "settings_fixture.h"
#include "small_volume.h"
#include "test_support.h"

using namespace vxtest;
using vx::FreeSpacePhase;
using vx::FreeSpaceResult;

namespace {

// Notes what the wipe reports, acts at chosen points, and cancels on request.
class WatchingObserver : public vx::FreeSpaceObserver {
public:
    uint64_t freeAtStart = 0, lastWritten = 0, smallFiles = 0, removalTotal = 0;
    std::vector<FreeSpacePhase> phases;  // in the order they began
    // Cancel once a phase reports at least `cancelAtDone`.
    FreeSpacePhase cancelPhase = FreeSpacePhase::Filling;
    uint64_t cancelAtDone = UINT64_MAX;
    uint64_t doneAtCancel = 0;
    std::function<void()> atFirstWrite, atFileTable, atRemoving;
    std::function<void(FreeSpacePhase, uint64_t)> atProgress;

    void Progress(FreeSpacePhase phase, uint64_t done, uint64_t total) override {
        if (phases.empty() || phases.back() != phase) {
            phases.push_back(phase);
            if (phase == FreeSpacePhase::Filling) freeAtStart = total;
            if (phase == FreeSpacePhase::FileTable && atFileTable) atFileTable();
            if (phase == FreeSpacePhase::Removing && atRemoving) atRemoving();
        }
        if (phase == FreeSpacePhase::Filling) {
            if (done > 0 && lastWritten == 0 && atFirstWrite) atFirstWrite();
            lastWritten = done;
        }
        if (phase == FreeSpacePhase::FileTable) smallFiles = done;
        if (atProgress) atProgress(phase, done);
        if (phase == FreeSpacePhase::Removing) removalTotal = total;
        if (phase == cancelPhase && done >= cancelAtDone && !cancelled_) {
            cancelled_ = true;
            doneAtCancel = done;
        }
    }
    void Idle() override {}
    bool CancelRequested() override { return cancelled_; }

private:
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
    std::sort(names.begin(), names.end());
    return names;
}

// The fill folders recorded, in order (a REG_MULTI_SZ value).
std::vector<std::string> Recorded() {
    std::vector<std::string> fills;
    StoredValue value = ReadStored(kSettingsKeyPath, vx::kFillRecordValue);
    for (size_t at = 0; at < value.bytes.size() && value.bytes[at] != '\0';) {
        fills.push_back(value.bytes.c_str() + at);
        at += fills.back().size() + 1;
    }
    return fills;
}

void Record(const std::vector<std::string>& fills) {
    std::string all;
    for (const std::string& fill : fills) all += fill + '\0';
    all += '\0';
    HKEY key = nullptr;
    RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKeyPath, &key);
    RegSetValueExA(key, vx::kFillRecordValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                   static_cast<DWORD>(all.size()));
    RegCloseKey(key);
}

const std::vector<std::string> kOnlyKept = {"kept.txt"};

class FreeSpaceWipe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!volume_.mounted()) GTEST_SKIP() << "mounting a tmpfs on " << volume_.folder() << " was refused here";
        WriteFileBytes(volume_.folder() + "kept.txt", "the user's own file");
    }
    // The volume as it was: the user's file, no record, all the space back.
    void ExpectNothingOfOurs(const std::string& context) {
        EXPECT_EQ(Listing(volume_.folder()), kOnlyKept) << context;
        EXPECT_EQ(ReadFileBytes(volume_.folder() + "kept.txt"), "the user's own file") << context;
        EXPECT_EQ(Recorded(), std::vector<std::string>{}) << context;
    }
    CleanSettingsKeys clean_;
    TempDir dir_;
    SmallVolume volume_{dir_ / "volume\\"};
};

// ---- Stand-ins -------------------------------------------------------------

// A volume that takes `capacity` bytes in the fill's writes and then
// refuses every write that does not fit, whole, as full; nothing is stored.
// The marker is written for real.
struct FakeVolume {
    uint64_t capacity = 0, taken = 0;
    DWORD lastAccepted = 0;
    DWORD refusal = ERROR_DISK_FULL;
    bool neverFull = false;
    std::map<std::pair<DWORD, uint64_t>, uint64_t> perFile;  // bytes per file (volume, index)
};
FakeVolume* fakeVolume = nullptr;
ImportSlot* writeSlot = nullptr;

bool IsMarker(HANDLE file) {
    std::wstring path(32768, L'\0');
    path.resize(GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()), 0));
    std::wstring marker = vx::Wide(vx::kFillMarkerName);
    return path.size() > marker.size() && path.substr(path.size() - marker.size()) == marker;
}

// The user's own files (the ends of kept files are written too) are
// written for real; only the fill's writes meet the stand-in volume.
bool InFill(HANDLE file) {
    std::wstring path(32768, L'\0');
    path.resize(GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()), 0));
    return path.find(L"Vornimax fill ") != std::wstring::npos;
}

BOOL WINAPI FakeWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (IsMarker(file) || !InFill(file))
        return reinterpret_cast<decltype(&WriteFile)>(writeSlot->original())(file, data, size, written, overlapped);
    *written = 0;
    if (!fakeVolume->neverFull && fakeVolume->taken + size > fakeVolume->capacity) {
        SetLastError(fakeVolume->refusal);
        return FALSE;
    }
    fakeVolume->taken += size;
    fakeVolume->lastAccepted = size;
    BY_HANDLE_FILE_INFORMATION information = {};
    GetFileInformationByHandle(file, &information);
    fakeVolume->perFile[{information.dwVolumeSerialNumber,
                         (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow}] += size;
    *written = size;
    return TRUE;
}

// What GetDiskFreeSpaceExW reports instead of the volume.
struct ReportedSpace {
    uint64_t free = 0, total = 0;
};
ReportedSpace* reportedSpace = nullptr;

BOOL WINAPI ReportedFreeSpace(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free) {
    if (available) available->QuadPart = reportedSpace->free;
    if (total) total->QuadPart = reportedSpace->total;
    if (free) free->QuadPart = reportedSpace->free;
    return TRUE;
}

// A wipe through the stand-ins given: `write` for WriteFile, `space` for
// the free space reported; nullptr leaves the system's own.
vx::FreeSpaceOutcome WipeThrough(const std::string& folder, WatchingObserver& observer, void* write,
                                 ReportedSpace* space) {
    reportedSpace = space;
    std::unique_ptr<ImportSlot> writeStandIn, spaceStandIn;
    if (write) writeStandIn = std::make_unique<ImportSlot>("WriteFile", write);
    writeSlot = writeStandIn.get();
    if (space) spaceStandIn = std::make_unique<ImportSlot>("GetDiskFreeSpaceExW", reinterpret_cast<void*>(&ReportedFreeSpace));
    EXPECT_TRUE((!writeStandIn || writeStandIn->found()) && (!spaceStandIn || spaceStandIn->found()));
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(folder, observer);
    reportedSpace = nullptr;
    return outcome;
}

void* const kFakeWrite = reinterpret_cast<void*>(&FakeWrite);

}  // namespace

TEST_F(FreeSpaceWipe, FillsTheVolumeAndLeavesOnlyWhatWasThere) {
    WatchingObserver observer;
    std::vector<std::string> recordedMeanwhile;
    bool hiddenMarkedFolder = false;
    observer.atFirstWrite = [&] {
        recordedMeanwhile = Recorded();
        if (recordedMeanwhile.size() != 1) return;
        DWORD attributes = GetFileAttributesW(vx::Wide("\\\\?\\" + recordedMeanwhile[0]).c_str());
        hiddenMarkedFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             Exists(recordedMeanwhile[0] + "\\" + vx::kFillMarkerName);
    };
    // Each large file costs a flush: the halved chunks after a refused write
    // go on in the file that was refused, so there are no more than the
    // file cut short and the one after it.
    size_t largeFiles = 0;
    observer.atRemoving = [&] {
        for (const std::string& name : Listing(recordedMeanwhile.at(0) + "\\"))
            if (name[0] == 'F') ++largeFiles;
    };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);

    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    // Written until the volume refused: all that was free, bar its last
    // partial pages.
    EXPECT_GT(observer.freeAtStart, 3u << 20);
    EXPECT_EQ(outcome.freeBytes, observer.freeAtStart);
    EXPECT_GE(outcome.bytesWritten + (64u << 10), observer.freeAtStart);
    EXPECT_EQ(observer.lastWritten, outcome.bytesWritten);
    const std::vector<FreeSpacePhase> phases = {FreeSpacePhase::Counting,  FreeSpacePhase::Tips,
                                                FreeSpacePhase::Filling,   FreeSpacePhase::FileTable,
                                                FreeSpacePhase::Entries,   FreeSpacePhase::Removing};
    EXPECT_EQ(observer.phases, phases);
    EXPECT_GE(largeFiles, 1u);
    EXPECT_LE(largeFiles, 2u);
    // While it ran: recorded, inside the folder given, hidden, with its marker.
    ASSERT_EQ(recordedMeanwhile.size(), 1u);
    EXPECT_EQ(recordedMeanwhile[0].compare(0, volume_.folder().size(), volume_.folder()), 0);
    EXPECT_TRUE(hiddenMarkedFolder);
    ExpectNothingOfOurs("after the wipe");
    uint64_t freeAfter = 0;
    ASSERT_TRUE(vx::FreeSpaceOf(volume_.folder(), freeAfter));
    EXPECT_EQ(freeAfter, observer.freeAtStart);
}

// The last writes halve down to one cluster: a volume that takes a number
// of bytes that is no multiple of two clusters is written to its last byte.
TEST_F(FreeSpaceWipe, TheLastWritesGoDownToOneClusterAndLeaveNothingThatFits) {
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(vx::Wide("\\\\?\\" + volume_.folder()).c_str(), &sectors, &bytes, &freeClusters,
                                  &clusters));
    const uint64_t cluster = uint64_t(sectors) * bytes;
    for (uint64_t capacity : {(3u << 20) + 5 * cluster, (1u << 20) + 3 * cluster, 7 * cluster}) {
        FakeVolume volume;
        volume.capacity = capacity;
        fakeVolume = &volume;
        WatchingObserver observer;
        vx::FreeSpaceOutcome outcome = WipeThrough(volume_.folder(), observer, kFakeWrite, nullptr);
        fakeVolume = nullptr;
        EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
        EXPECT_EQ(outcome.bytesWritten, capacity) << capacity;
        EXPECT_EQ(volume.lastAccepted, cluster) << capacity;
        ExpectNothingOfOurs(std::to_string(capacity));
    }
}

// Far more free space than FAT32's largest file (4 GiB less a byte), on a
// volume that takes every write without storing it: the files stay below
// it, and a wipe that ends at its bound says it did not cover everything.
TEST_F(FreeSpaceWipe, NoFillFileReachesFat32sLimitAndABoundReachedIsNotAWipe) {
    ReportedSpace space{9ull << 30, 10ull << 30};
    FakeVolume volume;
    volume.neverFull = true;
    fakeVolume = &volume;
    WatchingObserver observer;
    vx::FreeSpaceOutcome outcome = WipeThrough(volume_.folder(), observer, kFakeWrite, &space);
    fakeVolume = nullptr;
    EXPECT_GT(volume.taken, 9ull << 30);
    EXPECT_GE(volume.perFile.size(), 3u);
    for (const auto& file : volume.perFile) EXPECT_LT(file.second, 0xFFFFFFFFull);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Incomplete);
    EXPECT_NE(outcome.error.find("without saying it was full"), std::string::npos) << outcome.error;
    ExpectNothingOfOurs("after the bound");
}

// A driver that reports no free space (fusefat reads 0, its size too): the
// wipe goes on until the volume refuses, and only then says it is done; a
// volume that then never refuses ends at a bound from its size, not done.
TEST_F(FreeSpaceWipe, AVolumeThatReportsNoFreeSpaceIsWrittenUntilItRefuses) {
    uint64_t realFree = 0;
    ASSERT_TRUE(vx::FreeSpaceOf(volume_.folder(), realFree));
    const struct {
        const char* name;
        ReportedSpace space;
        bool neverFull;
        FreeSpaceResult result;
    } cases[] = {
        {"no free space, no size", {0, 0}, false, FreeSpaceResult::Done},
        {"no free space, a size below what it takes", {0, 1u << 20}, false, FreeSpaceResult::Done},
        {"no free space, a size, never full", {0, 1u << 20}, true, FreeSpaceResult::Incomplete},
    };
    for (const auto& c : cases) {
        ReportedSpace space = c.space;
        FakeVolume volume;
        volume.neverFull = true;
        fakeVolume = &volume;
        WatchingObserver observer;
        vx::FreeSpaceOutcome outcome =
            WipeThrough(volume_.folder(), observer, c.neverFull ? kFakeWrite : nullptr, &space);
        fakeVolume = nullptr;
        EXPECT_EQ(outcome.result, c.result) << c.name << ": " << outcome.error;
        if (c.result == FreeSpaceResult::Done) {
            EXPECT_GE(outcome.bytesWritten + (64u << 10), realFree) << c.name;
        }
        ExpectNothingOfOurs(c.name);
    }
}

// A quota ends the fill short of the volume: the wipe says what it left.
TEST_F(FreeSpaceWipe, AQuotaReachedIsSaidAndNotCalledAWipe) {
    FakeVolume volume;
    volume.capacity = 2u << 20;
    volume.refusal = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
    fakeVolume = &volume;
    WatchingObserver observer;
    vx::FreeSpaceOutcome outcome = WipeThrough(volume_.folder(), observer, kFakeWrite, nullptr);
    fakeVolume = nullptr;
    EXPECT_EQ(outcome.result, FreeSpaceResult::Incomplete);
    EXPECT_EQ(outcome.bytesWritten, 2u << 20);
    EXPECT_NE(outcome.error.find("quota"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("was not written over"), std::string::npos) << outcome.error;
    ExpectNothingOfOurs("after the quota");
}

namespace {

struct CompressionRequests {
    bool refuse = false;
    std::vector<std::wstring> switchedOff;  // the folders asked to be uncompressed
};
CompressionRequests* compression = nullptr;
ImportSlot* ioControlSlot = nullptr;

BOOL WINAPI WatchedIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                             LPDWORD returned, LPOVERLAPPED overlapped) {
    if (code == FSCTL_SET_COMPRESSION && in && inSize == sizeof(USHORT) &&
        *static_cast<USHORT*>(in) == COMPRESSION_FORMAT_NONE) {
        std::wstring path(32768, L'\0');
        path.resize(GetFinalPathNameByHandleW(device, &path[0], static_cast<DWORD>(path.size()), 0));
        compression->switchedOff.push_back(path);
        if (compression->refuse) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    auto real = reinterpret_cast<decltype(&DeviceIoControl)>(ioControlSlot->original());
    return real(device, code, in, inSize, out, outSize, returned, overlapped);
}

ImportSlot* informationSlot = nullptr;

// The fill folder as a compressed folder of NTFS shows itself.
BOOL WINAPI CompressedInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    auto real = reinterpret_cast<decltype(&GetFileInformationByHandle)>(informationSlot->original());
    BOOL ok = real(file, information);
    if (ok && (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        information->dwFileAttributes |= FILE_ATTRIBUTE_COMPRESSED;
    return ok;
}

}  // namespace

// Compressed zeros take no room: the fill folder's compression is switched
// off, and where it stays on, nothing is written and the wipe says why.
TEST_F(FreeSpaceWipe, TheFillFolderIsUncompressedOrTheWipeSaysItCannotBe) {
    for (bool refuse : {false, true}) {
        CompressionRequests requests;
        requests.refuse = refuse;
        compression = &requests;
        WatchingObserver observer;
        std::vector<std::string> recorded;
        observer.atFirstWrite = [&] { recorded = Recorded(); };
        vx::FreeSpaceOutcome outcome;
        {
            ImportSlot ioControl("DeviceIoControl", reinterpret_cast<void*>(&WatchedIoControl));
            ioControlSlot = &ioControl;
            std::unique_ptr<ImportSlot> information;
            if (refuse)
                information = std::make_unique<ImportSlot>("GetFileInformationByHandle",
                                                           reinterpret_cast<void*>(&CompressedInformation));
            informationSlot = information.get();
            ASSERT_TRUE(ioControl.found());
            outcome = vx::WipeFreeSpace(volume_.folder(), observer);
        }
        compression = nullptr;
        ASSERT_EQ(requests.switchedOff.size(), 1u) << refuse;
        if (!refuse) {
            EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
            ASSERT_EQ(recorded.size(), 1u);
            std::wstring folder = vx::Wide(vx::FileNamePart(recorded[0]));
            EXPECT_EQ(requests.switchedOff[0].substr(requests.switchedOff[0].size() - folder.size()), folder);
        } else {
            EXPECT_EQ(outcome.result, FreeSpaceResult::Failed);
            EXPECT_EQ(outcome.bytesWritten, 0u);
            EXPECT_NE(outcome.error.find("compressed"), std::string::npos) << outcome.error;
        }
        ExpectNothingOfOurs(refuse ? "compression stays" : "compression off");
    }
}

namespace {

ImportSlot* createSlot = nullptr;

// The marker cannot be made: the volume refuses that one file.
HANDLE WINAPI NoMarker(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                       DWORD flags, HANDLE templateFile) {
    std::wstring path = name;
    std::wstring marker = vx::Wide(vx::kFillMarkerName);
    if (path.size() > marker.size() && path.substr(path.size() - marker.size()) == marker &&
        disposition == CREATE_NEW) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto real = reinterpret_cast<decltype(&CreateFileW)>(createSlot->original());
    return real(name, access, share, security, disposition, flags, templateFile);
}

}  // namespace

TEST_F(FreeSpaceWipe, AWipeWhoseMarkerCannotBeWrittenRemovesItsEmptyFolderAndRecord) {
    WatchingObserver observer;
    vx::FreeSpaceOutcome outcome;
    {
        ImportSlot create("CreateFileW", reinterpret_cast<void*>(&NoMarker));
        createSlot = &create;
        ASSERT_TRUE(create.found());
        outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    }
    EXPECT_EQ(outcome.result, FreeSpaceResult::Failed);
    EXPECT_NE(outcome.error.find("Cannot write in " + volume_.folder()), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.bytesWritten, 0u);
    ExpectNothingOfOurs("no marker");
}

TEST_F(FreeSpaceWipe, CancelInEveryPhaseLeavesNothingOfOurs) {
    const struct {
        FreeSpacePhase phase;
        uint64_t at;
    } cases[] = {
        {FreeSpacePhase::Filling, 0},
        {FreeSpacePhase::Filling, 1u << 20},
        {FreeSpacePhase::FileTable, 0},
    };
    for (const auto& c : cases) {
        WatchingObserver observer;
        observer.cancelPhase = c.phase;
        observer.cancelAtDone = c.at;
        vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
        EXPECT_EQ(outcome.result, FreeSpaceResult::Cancelled) << c.at;
        ExpectNothingOfOurs("cancelled at " + std::to_string(c.at));
    }
}

namespace {

// Large writes refused as full, small ones stored: the volume is full for
// the fill's clusters but, as NTFS's free records do, still takes small
// files, each in a file-table record of its own (a tmpfs inode). Its free
// space reads 0, as it does once a volume is full: a tmpfs spends a page on
// each small file where NTFS spends none.
BOOL WINAPI OnlySmallWrites(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (size >= 4096 && !IsMarker(file)) {
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    auto real = reinterpret_cast<decltype(&WriteFile)>(writeSlot->original());
    return real(file, data, size, written, overlapped);
}

// Where the small files took every free record (NTFS) and no link to them
// can be made either (a tmpfs spends an inode on each), no folder can take
// an entry of ours: the wipe is only partly done, it says that the
// folders' entries of deleted files were left, and nothing else was.
void ExpectOnlyTheEntriesLeft(const vx::FreeSpaceOutcome& outcome, const std::string& context) {
    EXPECT_EQ(outcome.result, FreeSpaceResult::Incomplete) << context << ": " << outcome.error;
    EXPECT_EQ(outcome.error.rfind("The entries that 1 folder(s) keep of the files deleted from them", 0), 0u)
        << context << ": " << outcome.error;
    EXPECT_EQ(outcome.foldersWiped, 0u) << context;
}

// Files on the volume one more of which cannot be made.
bool TableFull(const std::string& folder) {
    vx::UniqueFile probe(CreateFileW(vx::Wide("\\\\?\\" + folder + "probe").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return !probe;
}

}  // namespace

class FileTablePhase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!volume_.mounted()) GTEST_SKIP() << "mounting a tmpfs on " << volume_.folder() << " was refused here";
        WriteFileBytes(volume_.folder() + "kept.txt", "the user's own file");
    }
    CleanSettingsKeys clean_;
    TempDir dir_;
    // A number of records that matches nothing in the wipe.
    SmallVolume volume_{dir_ / "volume\\", 333};
};

// Every free record taken; Cancel stops the phase at once; and where the
// free space falls meanwhile (the table grows once no record is free, and
// never gives the space back), the phase stops.
TEST_F(FileTablePhase, TakesEveryFreeRecordStopsAtCancelAndWhenTheTableGrows) {
    enum class Ends { Full, Cancelled, TableGrew };
    for (Ends ends : {Ends::Full, Ends::Cancelled, Ends::TableGrew}) {
        WatchingObserver observer;
        observer.cancelPhase = FreeSpacePhase::FileTable;
        if (ends == Ends::Cancelled) observer.cancelAtDone = 48;
        ReportedSpace space{ends == Ends::TableGrew ? 3u << 20 : 0, 4u << 20};
        if (ends == Ends::TableGrew)
            observer.atProgress = [&](FreeSpacePhase phase, uint64_t done) {
                if (phase == FreeSpacePhase::FileTable && done >= 16) space.free = 1u << 20;
            };
        bool fullAtTheEnd = false;
        observer.atRemoving = [&] { fullAtTheEnd = TableFull(volume_.folder()); };
        vx::FreeSpaceOutcome outcome =
            WipeThrough(volume_.folder(), observer, reinterpret_cast<void*>(&OnlySmallWrites), &space);
        std::printf("file table: %llu small files, %llu entries removed\n",
                    static_cast<unsigned long long>(outcome.smallFiles),
                    static_cast<unsigned long long>(observer.removalTotal));
        switch (ends) {
        case Ends::Full:
            ExpectOnlyTheEntriesLeft(outcome, "full");
            EXPECT_TRUE(fullAtTheEnd);
            EXPECT_GT(outcome.smallFiles, 250u);
            break;
        case Ends::Cancelled:
            EXPECT_EQ(outcome.result, FreeSpaceResult::Cancelled);
            // Stopped at the next file after the request.
            EXPECT_LE(outcome.smallFiles, observer.doneAtCancel + 1);
            EXPECT_FALSE(fullAtTheEnd);
            break;
        case Ends::TableGrew:
            ExpectOnlyTheEntriesLeft(outcome, "table grew");
            EXPECT_LE(outcome.smallFiles, 64u);
            EXPECT_FALSE(fullAtTheEnd);
            break;
        }
        EXPECT_EQ(Listing(volume_.folder()), kOnlyKept);
        EXPECT_EQ(Recorded(), std::vector<std::string>{});
    }
}

namespace {

const wchar_t* reportedFileSystem = nullptr;

BOOL WINAPI ReportedVolumeInformation(LPCWSTR, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD nameLength,
                                      LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize) {
    if (label && labelSize) label[0] = L'\0';
    if (serial) *serial = 1;
    if (nameLength) *nameLength = 255;
    if (flags) *flags = 0;
    if (fileSystem) lstrcpynW(fileSystem, reportedFileSystem, static_cast<int>(fileSystemSize));
    return TRUE;
}

}  // namespace

// FAT32 and exFAT keep no file's bytes in a record: the large files reach
// every cluster, and no small file is made, even where one would fit; the
// folders take entries of ours, and the wipe is whole. On NTFS the small
// files take the free records, and here, where no link to them can be made
// either, the folders' entries are said to be left.
TEST_F(FileTablePhase, IsLeftOutOnFat32AndExfat) {
    const struct {
        const wchar_t* fileSystem;
        bool smallFiles;
    } cases[] = {{L"FAT32", false}, {L"exFAT", false}, {L"NTFS", true}};
    for (const auto& c : cases) {
        reportedFileSystem = c.fileSystem;
        WatchingObserver observer;
        ReportedSpace space{0, 4u << 20};
        vx::FreeSpaceOutcome outcome;
        {
            ImportSlot volume("GetVolumeInformationW", reinterpret_cast<void*>(&ReportedVolumeInformation));
            ASSERT_TRUE(volume.found());
            outcome = WipeThrough(volume_.folder(), observer, reinterpret_cast<void*>(&OnlySmallWrites), &space);
        }
        if (c.smallFiles) {
            ExpectOnlyTheEntriesLeft(outcome, vx::Utf8(c.fileSystem));
        } else {
            EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
            EXPECT_EQ(outcome.foldersWiped, 1u);
        }
        EXPECT_EQ(outcome.smallFiles > 0, c.smallFiles) << outcome.smallFiles;
        EXPECT_EQ(Listing(volume_.folder()), kOnlyKept);
    }
}

namespace {

// The file table has this many free records: the small files beyond them
// are refused as a full table refuses them, while the tmpfs keeps inodes
// for the links.
const size_t kFreeRecords = 23;
std::vector<std::wstring> liveSmallFiles;


bool IsSmallFileName(const std::wstring& path) {
    size_t at = path.find_last_of(L'\\');
    std::wstring name = path.substr(at == std::wstring::npos ? 0 : at + 1);
    return name.size() > 1 && name[0] == L'S' && name.find_first_not_of(L"0123456789", 1) == std::wstring::npos;
}

HANDLE WINAPI FewFreeRecords(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile) {
    auto real = reinterpret_cast<decltype(&CreateFileW)>(createSlot->original());
    if (disposition != CREATE_NEW || !IsSmallFileName(name))
        return real(name, access, share, security, disposition, flags, templateFile);
    // A record is free again once its small file is gone.
    liveSmallFiles.erase(std::remove_if(liveSmallFiles.begin(), liveSmallFiles.end(),
                                        [](const std::wstring& path) {
                                            return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
                                        }),
                         liveSmallFiles.end());
    if (liveSmallFiles.size() >= kFreeRecords) {
        SetLastError(ERROR_DISK_FULL);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = real(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) liveSmallFiles.push_back(name);
    return file;
}

// A folder's index holds this many names more (0: as many as the small
// files' records hold); after the `replaceAfter`-th link in each folder,
// another program puts a file of its own under the name of the first;
// after the `failAfter`-th, the driver fails every link for a reason that
// is not room.
struct FolderIndex {
    unsigned room = 0;
    unsigned replaceAfter = 0;
    unsigned failAfter = 0;
    std::wstring folder, first;
    unsigned links = 0;
    std::vector<std::wstring> taken;  // the names another program took
};
FolderIndex* folderIndex = nullptr;
ImportSlot* linkSlot = nullptr;

BOOL WINAPI IndexWithRoom(LPCWSTR name, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
    FolderIndex& index = *folderIndex;
    std::wstring path = name, folder = path.substr(0, path.find_last_of(L'\\') + 1);
    if (folder != index.folder) {
        index.folder = folder;
        index.first = path;
        index.links = 0;
    }
    if (index.room && index.links >= index.room) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (index.failAfter && index.links >= index.failAfter) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto real = reinterpret_cast<decltype(&CreateHardLinkW)>(linkSlot->original());
    if (!real(name, existing, security)) return FALSE;
    if (++index.links == index.replaceAfter) {
        // Done outside Wine, as another program's own file: the wipe holds
        // the name it replaces, which Wine would keep until it lets go.
        std::string unix = UnixPath(vx::Utf8(index.folder.substr(4))) +
                           vx::Utf8(index.first.substr(index.folder.size()));
        RunLinux("/bin/sh -c " + Quoted("rm -f '" + unix + "' && printf 'written by another program' > '" + unix + "'"));
        index.taken.push_back(index.first);
    }
    return TRUE;
}

}  // namespace

// Where the small files took every free record (NTFS), each entry a folder
// takes is a link to one of them, whose own record holds its name: the
// folders' room is reached and the wipe is whole, or, where the small files'
// records had no room left before a folder refused, that folder is said to
// be left. Either way no link stays, and a name another program took over
// meanwhile is left with what it holds.
TEST_F(FileTablePhase, FoldersTakeLinksToTheSmallFilesAndKeepNoneOfThem) {
    MakeFolder(volume_.folder() + "Documents");
    WriteFileBytes(volume_.folder() + "Documents\\plan.xls", "the user's plan");
    const struct {
        const char* name;
        unsigned room, replaceAfter, failAfter;
        FreeSpaceResult result;
        uint64_t wiped;
    } cases[] = {
        {"each index full after 7 names", 7, 0, 0, FreeSpaceResult::Done, 2},
        {"room for more names than the records hold", 0, 0, 0, FreeSpaceResult::Incomplete, 0},
        {"a name of ours taken over meanwhile", 7, 5, 0, FreeSpaceResult::Done, 2},
        {"links failing for another reason than room", 7, 0, 3, FreeSpaceResult::Incomplete, 0},
    };
    for (const auto& c : cases) {
        liveSmallFiles.clear();
        FolderIndex index;
        index.room = c.room;
        index.replaceAfter = c.replaceAfter;
        index.failAfter = c.failAfter;
        folderIndex = &index;
        WatchingObserver observer;
        ReportedSpace space{0, 4u << 20};
        vx::FreeSpaceOutcome outcome;
        {
            ImportSlot create("CreateFileW", reinterpret_cast<void*>(&FewFreeRecords));
            ImportSlot link("CreateHardLinkW", reinterpret_cast<void*>(&IndexWithRoom));
            createSlot = &create;
            linkSlot = &link;
            ASSERT_TRUE(create.found() && link.found());
            outcome = WipeThrough(volume_.folder(), observer, reinterpret_cast<void*>(&OnlySmallWrites), &space);
        }
        EXPECT_EQ(outcome.result, c.result) << c.name << ": " << outcome.error;
        EXPECT_GE(outcome.smallFiles, static_cast<uint64_t>(kFreeRecords)) << c.name;
        EXPECT_EQ(outcome.foldersWiped, c.wiped) << c.name;
        if (c.result == FreeSpaceResult::Incomplete) {
            EXPECT_EQ(outcome.error.rfind("The entries that 2 folder(s) keep of the files deleted from them", 0), 0u)
                << c.name << ": " << outcome.error;
        }
        std::vector<std::string> root = {"Documents", "kept.txt"}, documents = {"plan.xls"};
        EXPECT_EQ(index.taken.size(), c.replaceAfter ? 2u : 0u) << c.name;
        for (const std::wstring& taken : index.taken) {
            std::string path = vx::Utf8(taken.substr(4));
            EXPECT_EQ(ReadFileBytes(path), "written by another program") << c.name;
            std::string name = vx::FileNamePart(path);
            (path.find("\\Documents\\") == std::string::npos ? root : documents).push_back(name);
        }
        std::sort(root.begin(), root.end());
        std::sort(documents.begin(), documents.end());
        EXPECT_EQ(Listing(volume_.folder()), root) << c.name;
        EXPECT_EQ(Listing(volume_.folder() + "Documents\\"), documents) << c.name;
        EXPECT_EQ(ReadFileBytes(volume_.folder() + "Documents\\plan.xls"), "the user's plan") << c.name;
        std::string folder, mark;
        EXPECT_FALSE(vx::wipe::RecordedEntries(folder, mark)) << c.name;
        for (const std::wstring& taken : index.taken) DeleteFileW(taken.c_str());
    }
    folderIndex = nullptr;
}

TEST(FreeSpaceWipeErrors, AFolderThatCannotBeHadIsAClearErrorAndNothingIsRecorded) {
    CleanSettingsKeys clean;
    TempDir dir;
    for (const std::string& folder : {dir / "missing\\", std::string("relative\\folder")}) {
        WatchingObserver observer;
        vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(folder, observer);
        EXPECT_EQ(outcome.result, FreeSpaceResult::Failed) << folder;
        EXPECT_NE(outcome.error.find(folder), std::string::npos) << outcome.error;
        EXPECT_TRUE(observer.phases.empty());
        EXPECT_EQ(Recorded(), std::vector<std::string>{});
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

// The question and the messages name the volume that is filled: a drive
// letter's own, or where a volume is mounted in a folder.
TEST_F(FreeSpaceWipe, VolumeOfNamesTheVolumeThatIsFilled) {
    DosDevice drive("q:", volume_.folder());
    EXPECT_EQ(vx::VolumeOf("Q:\\"), "drive Q:");
    EXPECT_EQ(vx::VolumeOf(volume_.folder()), "the volume mounted at " + volume_.folder());
}

TEST(PhaseClock, GivesTheRateAndTheTimeLeftOnceAMomentHasPassed) {
    const struct {
        uint64_t done, total, elapsedMs;
        double rate;
        int64_t left;
    } cases[] = {
        {0, 100, 0, 0, -1},         // nothing yet
        {10, 100, 100, 0, -1},      // too soon to say
        {50, 100, 1000, 50, 1},     // half in a second
        {30, 0, 3000, 10, -1},      // no total: a rate, no time
        {100, 100, 2000, 50, 0},    // done
        {1, 3601, 1000, 1, 3600},   // an hour to go
    };
    for (const auto& c : cases) {
        vx::PhaseClock clock;
        clock.Start(5000);
        EXPECT_DOUBLE_EQ(clock.Rate(c.done, 5000 + c.elapsedMs), c.rate) << c.done << " " << c.elapsedMs;
        EXPECT_EQ(clock.SecondsLeft(c.done, c.total, 5000 + c.elapsedMs), c.left) << c.done << " " << c.elapsedMs;
    }
    const std::pair<int64_t, const char*> durations[] = {
        {-1, "unknown"}, {0, "0 s"}, {59, "59 s"}, {65, "1 min 05 s"}, {3600, "1 h 00 min"}, {7322, "2 h 02 min"}};
    for (const auto& d : durations) EXPECT_EQ(vx::DurationText(d.first), d.second);
}

// ---- Only its own folder -------------------------------------------------

namespace {

// The lock a running wipe holds: the user's, in every session of theirs.
std::wstring WipeLockName() { return vx::Wide("Global\\VornimaxFreeSpaceWipe-" + vx::CurrentUserSid()); }

std::string FillFolderName(const char* unique = "0000002a0000beef") {
    std::string name = std::string("Vornimax fill ") + unique + " ";
    name.append(200 - name.size(), '0');
    return name;
}

void Hide(const std::string& folder) {
    SetFileAttributesW(vx::Wide("\\\\?\\" + folder).c_str(), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace

// The next start after a crash: a recorded folder goes only when it is
// wholly ours; anything else is left whole.
TEST(LeftoverFill, TheNextStartRemovesOnlyARecordedFolderThatIsWhollyOurs) {
    enum class Expect { Removed, Untouched };
    struct Case {
        const char* name;
        std::function<void(const std::string& fill)> change;  // on a fill as a wipe leaves it
        bool wipeRunning;
        Expect expect;
        bool recordKept;
    };
    const std::string other = "Vornimax fill 0000002a0000beef 000";  // too short for the pattern
    const Case cases[] = {
        {"as a wipe leaves it", [](const std::string&) {}, false, Expect::Removed, false},
        {"not hidden", [](const std::string& f) { SetFileAttributesW(vx::Wide("\\\\?\\" + f).c_str(), 0); }, false,
         Expect::Untouched, false},
        {"no marker", [](const std::string& f) { DeleteFileW(vx::Wide("\\\\?\\" + f + "\\vornimax.fill").c_str()); },
         false, Expect::Untouched, false},
        {"a marker of other text",
         [](const std::string& f) { WriteFileBytes(f + "\\" + vx::kFillMarkerName, "my notes"); }, false,
         Expect::Untouched, false},
        {"a file the wipe does not name", [](const std::string& f) { WriteFileBytes(f + "\\notes.txt", "mine"); },
         false, Expect::Untouched, false},
        {"a large file's name deeper down",
         [](const std::string& f) { WriteFileBytes(f + "\\D3\\F9", "mine"); }, false, Expect::Untouched, false},
        {"a folder the wipe does not name", [](const std::string& f) { MakeFolder(f + "\\Photos"); }, false,
         Expect::Untouched, false},
        {"a link among the small files",
         [](const std::string& f) { Link("-s", f + "\\D3", f + "\\D3\\D9"); }, false, Expect::Untouched, false},
        {"a wipe still running", [](const std::string&) {}, true, Expect::Untouched, true},
    };
    for (const Case& c : cases) {
        CleanSettingsKeys clean;
        TempDir dir;
        std::string fill = dir / FillFolderName();
        MakeFolder(fill);
        WriteFileBytes(fill + "\\" + vx::kFillMarkerName, vx::kFillMarkerText);
        WriteFileBytes(fill + "\\F1", std::string(5000, '\0'));
        WriteFileBytes(fill + "\\S2", std::string(400, '\0'));
        MakeFolder(fill + "\\D3");
        WriteFileBytes(fill + "\\D3\\S4", std::string(400, '\0'));
        MakeFolder(fill + "\\D3\\D5");
        Hide(fill);
        c.change(fill);
        Record({fill});
        vx::UniqueHandle running;
        if (c.wipeRunning) running.reset(CreateMutexW(nullptr, FALSE, WipeLockName().c_str()));

        vx::RemoveLeftoverFill();

        EXPECT_EQ(Exists(fill), c.expect == Expect::Untouched) << c.name;
        if (c.expect == Expect::Untouched) {
            EXPECT_TRUE(Exists(fill + "\\F1") && Exists(fill + "\\D3\\S4")) << c.name;
        }
        EXPECT_EQ(Recorded(), c.recordKept ? std::vector<std::string>{fill} : std::vector<std::string>{}) << c.name;
    }
    // Not the pattern: a folder of the user's with a name like ours.
    CleanSettingsKeys clean;
    TempDir dir;
    MakeFolder(dir / other);
    WriteFileBytes(dir / other + "\\" + vx::kFillMarkerName, vx::kFillMarkerText);
    Hide(dir / other);
    Record({dir / other});
    vx::RemoveLeftoverFill();
    EXPECT_TRUE(Exists(dir / other + "\\" + vx::kFillMarkerName));
}

TEST(LeftoverFill, ARecordOfAFolderThatIsGoneIsForgottenAndOneOutOfReachIsKept) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string unreachable = "R:\\" + FillFolderName();  // no drive R: in the test prefix
    ASSERT_FALSE(Exists("R:\\"));
    Record({dir / FillFolderName(), unreachable});
    vx::RemoveLeftoverFill();
    EXPECT_EQ(Recorded(), std::vector<std::string>{unreachable});
    EXPECT_TRUE(Exists(dir.path()));
}

// A drive pulled out during the wipe: its fill stays recorded, and the next
// start with the drive back removes it.
TEST_F(FreeSpaceWipe, AFillOnADriveThatWentStaysRecordedUntilItIsRemoved) {
    auto drive = std::make_unique<DosDevice>("q:", volume_.folder());
    WatchingObserver observer;
    std::vector<std::string> recorded;
    observer.atFirstWrite = [&] {
        recorded = Recorded();
        drive.reset();  // pulled out
    };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace("Q:\\", observer);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Failed);
    EXPECT_TRUE(outcome.leftBehind);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(Recorded(), recorded);
    vx::RemoveLeftoverFill();  // a start while it is out
    EXPECT_EQ(Recorded(), recorded);

    drive = std::make_unique<DosDevice>("q:", volume_.folder());
    vx::RemoveLeftoverFill();
    ExpectNothingOfOurs("with the drive back");
}

// A record that could not be removed stays beside the next wipe's.
TEST_F(FreeSpaceWipe, ANewWipeRecordsItsFolderBesideAnOlderRecord) {
    std::string older = "R:\\" + FillFolderName();
    Record({older});
    WatchingObserver observer;
    std::vector<std::string> meanwhile;
    observer.atFirstWrite = [&] { meanwhile = Recorded(); };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    ASSERT_EQ(meanwhile.size(), 2u);
    EXPECT_EQ(meanwhile[0], older);
    EXPECT_EQ(meanwhile[1].compare(0, volume_.folder().size(), volume_.folder()), 0);
    EXPECT_EQ(Recorded(), std::vector<std::string>{older});
    Record({});
}

// A scanner that holds one fill file while the wipe removes its fill: the
// marker stays with it, so the next start finds the folder again.
TEST_F(FreeSpaceWipe, TheMarkerStaysWhileAFillFileDoes) {
    WatchingObserver observer;
    std::vector<std::string> recorded;
    vx::UniqueFile held;
    observer.atFirstWrite = [&] { recorded = Recorded(); };
    observer.atRemoving = [&] {
        held.reset(CreateFileW(vx::Wide("\\\\?\\" + recorded.at(0) + "\\F1").c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
    };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    ASSERT_TRUE(held);
    // Wiped all the same: the end says so, and that the fill stays.
    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    EXPECT_TRUE(outcome.leftBehind);
    EXPECT_TRUE(Exists(recorded.at(0) + "\\" + vx::kFillMarkerName));
    EXPECT_EQ(Recorded(), recorded);
    held.reset();
    vx::RemoveLeftoverFill();
    ExpectNothingOfOurs("once the scanner let go");
}

// The wipe's own removal asks what is wholly ours as the start-up clean-up
// does: a file another program put in the fill folder while it ran keeps
// the folder whole, and the end says where it is.
TEST_F(FreeSpaceWipe, AFillFolderThatGainedAForeignFileIsLeftWholeAndNamed) {
    WatchingObserver observer;
    std::vector<std::string> recorded;
    observer.atFirstWrite = [&] {
        recorded = Recorded();
        if (recorded.size() == 1) WriteFileBytes(recorded[0] + "\\notes.txt", "a note of mine");
    };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Failed);
    EXPECT_NE(outcome.error.find(recorded[0]), std::string::npos) << outcome.error;
    EXPECT_EQ(ReadFileBytes(recorded[0] + "\\notes.txt"), "a note of mine");
    EXPECT_TRUE(Exists(recorded[0] + "\\F1"));
    EXPECT_TRUE(Exists(recorded[0] + "\\" + vx::kFillMarkerName));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

// Only the volume refusing for want of room ends a phase as full: once the
// free space reads 0, the fill folder moved away under the file-table phase
// is a failure, not "wiped".
TEST_F(FileTablePhase, AFillFolderMovedAwayIsAFailureNotAFullTable) {
    WatchingObserver observer;
    ReportedSpace space{0, 4u << 20};
    const std::string moved = volume_.folder() + "moved";
    bool movedAway = false;
    observer.atFileTable = [&] {
        std::vector<std::string> recorded = Recorded();
        movedAway = recorded.size() == 1 && MoveFileW(vx::Wide("\\\\?\\" + recorded[0]).c_str(),
                                                      vx::Wide("\\\\?\\" + moved).c_str());
    };
    vx::FreeSpaceOutcome outcome =
        WipeThrough(volume_.folder(), observer, reinterpret_cast<void*>(&OnlySmallWrites), &space);
    ASSERT_TRUE(movedAway);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Failed) << outcome.error;
    EXPECT_NE(outcome.error.find("moved or removed"), std::string::npos) << outcome.error;
    EXPECT_TRUE(Exists(moved + "\\" + vx::kFillMarkerName));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

// A refusal of the large fill counts as "full" only when it says so, or
// when it is the "access denied" a driver gives for want of room while its
// free space reads 0; any other error ends the wipe as failed, saying why.
TEST_F(FreeSpaceWipe, OnlyARefusalForWantOfRoomEndsTheFillAsFull) {
    const struct {
        const char* name;
        DWORD refusal;
        bool reportsNoSpace;
        FreeSpaceResult result;
    } cases[] = {
        {"disk full", ERROR_DISK_FULL, true, FreeSpaceResult::Done},
        {"access denied, no free space", ERROR_ACCESS_DENIED, true, FreeSpaceResult::Done},
        {"access denied, free space left", ERROR_ACCESS_DENIED, false, FreeSpaceResult::Failed},
        {"a network error, no free space", ERROR_UNEXP_NET_ERR, true, FreeSpaceResult::Failed},
        {"a device error, no free space", ERROR_GEN_FAILURE, true, FreeSpaceResult::Failed},
    };
    for (const auto& c : cases) {
        FakeVolume volume;
        volume.capacity = (2u << 20) + (40u << 10);
        volume.refusal = c.refusal;
        fakeVolume = &volume;
        ReportedSpace none{0, 0};
        WatchingObserver observer;
        vx::FreeSpaceOutcome outcome =
            WipeThrough(volume_.folder(), observer, kFakeWrite, c.reportsNoSpace ? &none : nullptr);
        fakeVolume = nullptr;
        EXPECT_EQ(outcome.result, c.result) << c.name << ": " << outcome.error;
        if (c.result == FreeSpaceResult::Failed) {
            EXPECT_NE(outcome.error.find("Cannot write the free space"), std::string::npos) << c.name;
        }
        ExpectNothingOfOurs(c.name);
    }
}

namespace {

// NTFS's answer about its file table, with a length a test can change.
uint64_t tableLength = 0;
ImportSlot* tableSlot = nullptr;

BOOL WINAPI NtfsTable(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                      LPDWORD returned, LPOVERLAPPED overlapped) {
    if (code != FSCTL_GET_NTFS_VOLUME_DATA) {
        auto real = reinterpret_cast<decltype(&DeviceIoControl)>(tableSlot->original());
        return real(device, code, in, inSize, out, outSize, returned, overlapped);
    }
    if (outSize < sizeof(NTFS_VOLUME_DATA_BUFFER)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    NTFS_VOLUME_DATA_BUFFER data = {};
    data.BytesPerFileRecordSegment = 1024;
    data.MftValidDataLength.QuadPart = static_cast<LONGLONG>(tableLength);
    *static_cast<NTFS_VOLUME_DATA_BUFFER*>(out) = data;
    *returned = sizeof data;
    return TRUE;
}

}  // namespace

// The file table grows into room that another program frees while the
// phase runs (a file of 32 MiB deleted as the phase begins), and never
// gives it back: the phase stops there, and says its records were not all
// reached. Where NTFS says
// how long its table is, a longer table stops it too: no record was free.
TEST_F(FileTablePhase, StopsWhenRoomIsFreedOrTheTableGetsLonger) {
    enum class Change { RoomFreed, TableLonger };
    for (Change change : {Change::RoomFreed, Change::TableLonger}) {
        tableLength = 777u << 10;
        WatchingObserver observer;
        ReportedSpace space{0, 96u << 20};
        observer.atFileTable = [&] {
            if (change == Change::RoomFreed) space.free = 32u << 20;
            else tableLength += 3 * 1024;
        };
        bool fullAtTheEnd = false;
        observer.atRemoving = [&] { fullAtTheEnd = TableFull(volume_.folder()); };
        vx::FreeSpaceOutcome outcome;
        {
            ImportSlot table("DeviceIoControl", reinterpret_cast<void*>(&NtfsTable));
            tableSlot = &table;
            ASSERT_TRUE(table.found());
            outcome = WipeThrough(volume_.folder(), observer, reinterpret_cast<void*>(&OnlySmallWrites), &space);
        }
        const char* name = change == Change::RoomFreed ? "room freed" : "table longer";
        EXPECT_FALSE(fullAtTheEnd) << name;
        EXPECT_LT(outcome.smallFiles, 200u) << name;
        if (change == Change::RoomFreed) {
            EXPECT_EQ(outcome.result, FreeSpaceResult::Incomplete) << outcome.error;
            EXPECT_NE(outcome.error.find("freed room"), std::string::npos) << outcome.error;
        } else {
            ExpectOnlyTheEntriesLeft(outcome, name);
        }
        EXPECT_EQ(Listing(volume_.folder()), kOnlyKept) << name;
    }
}

namespace {

// A file table kept as ntfs-3g keeps its own: a free record is sought
// from the one after the last it gave, 8 records at a time, passing over
// 8 whose first free one lies before where the search began; only a
// search that would begin past the table's end starts at its beginning,
// and one that meets the end otherwise refuses (the record past the end
// would need a cluster). A folder takes 5 entries; the one more it
// refuses took a record first, and gave it back. The fill's folders and
// small files take its records; the file index is the record's number.
struct RecordTable {
    std::vector<bool> used, taken;  // taken: by the wipe, once at least
    size_t next = 0;
    std::map<std::wstring, size_t> records;  // by the fill's names
    std::map<uint64_t, size_t> byIndex;      // by the files' own index, whatever name they are opened by
    std::map<std::wstring, int> entries;     // by folder
    std::vector<size_t> freeAtStart;

    RecordTable(size_t size, size_t start, const std::vector<std::pair<size_t, size_t>>& inUse)
        : used(size), taken(size), next(start) {
        for (const auto& run : inUse)
            for (size_t r = run.first; r < run.second; ++r) used[r] = true;
        for (size_t r = 0; r < size; ++r)
            if (!used[r]) freeAtStart.push_back(r);
    }
    long Find() const {
        size_t size = used.size(), from = next >= size ? 0 : next;
        for (size_t group = from / 8 * 8; group < size; group += 8) {
            size_t first = group;
            while (first < group + 8 && first < size && used[first]) ++first;
            if (first == group + 8 || first < from) continue;
            return first < size ? static_cast<long>(first) : -1;
        }
        for (size_t r = 0; r < from && next < size; ++r)
            if (!used[r]) return static_cast<long>(r);
        return -1;
    }
    // A record for `name` in `folder`, or false: the drive refuses.
    bool Take(const std::wstring& folder, const std::wstring& name) {
        long record = Find();
        if (record < 0) return false;
        next = static_cast<size_t>(record) + 1;
        taken[static_cast<size_t>(record)] = true;
        if (entries[folder] >= 5) return false;
        used[static_cast<size_t>(record)] = true;
        ++entries[folder];
        records[name] = static_cast<size_t>(record);
        return true;
    }
    void Give(const std::wstring& folder, const std::wstring& name) {
        auto found = records.find(name);
        if (found == records.end()) return;
        used[found->second] = false;
        --entries[folder];
        records.erase(found);
    }
    std::vector<size_t> NeverTaken() const {
        std::vector<size_t> left;
        for (size_t r : freeAtStart)
            if (!taken[r]) left.push_back(r);
        return left;
    }
};
RecordTable* recordTable = nullptr;
ImportSlot *tableCreateSlot = nullptr, *tableFolderSlot = nullptr, *tableDeleteSlot = nullptr,
           *tableInformationSlot = nullptr;

// The fill's folder and name of a path in it; empty where it is not a
// folder or small file of the fill's own.
std::pair<std::wstring, std::wstring> FillEntry(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    if (path.find(L"Vornimax fill ") == std::wstring::npos || cut == std::wstring::npos || cut + 1 >= path.size() ||
        (path[cut + 1] != L'S' && path[cut + 1] != L'D'))
        return {};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

HANDLE WINAPI TableCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE templateFile) {
    auto entry = FillEntry(name);
    if (disposition == CREATE_NEW && !entry.second.empty() && !recordTable->Take(entry.first, entry.second)) {
        SetLastError(ERROR_DISK_FULL);
        return INVALID_HANDLE_VALUE;
    }
    auto real = reinterpret_cast<decltype(&CreateFileW)>(tableCreateSlot->original());
    return real(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI TableFolder(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
    auto entry = FillEntry(name);
    if (!entry.second.empty() && !recordTable->Take(entry.first, entry.second)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return reinterpret_cast<decltype(&CreateDirectoryW)>(tableFolderSlot->original())(name, security);
}

std::wstring FinalPath(HANDLE file) {
    std::wstring path(32768, L'\0');
    path.resize(GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()), 0));
    return path;
}

BOOL WINAPI TableDelete(LPCWSTR name) {
    auto entry = FillEntry(name);
    BOOL deleted = reinterpret_cast<decltype(&DeleteFileW)>(tableDeleteSlot->original())(name);
    if (deleted && !entry.second.empty()) recordTable->Give(entry.first, entry.second);
    return deleted;
}

BOOL WINAPI TableInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    auto real = reinterpret_cast<decltype(&GetFileInformationByHandle)>(tableInformationSlot->original());
    if (!real(file, information)) return FALSE;
    uint64_t index = (uint64_t{information->nFileIndexHigh} << 32) | information->nFileIndexLow;
    auto known = recordTable->byIndex.find(index);
    if (known == recordTable->byIndex.end()) {
        auto found = recordTable->records.find(FillEntry(FinalPath(file)).second);
        if (found == recordTable->records.end()) return TRUE;
        known = recordTable->byIndex.emplace(index, found->second).first;
    }
    information->nFileIndexHigh = 0;
    information->nFileIndexLow = static_cast<DWORD>(known->second);
    return TRUE;
}

}  // namespace

// A drive that refuses a record while free ones lie behind where its
// search stopped (the deleted files' records, before the records of the
// user's files that stay): the phase ends only once every record free at
// its start was taken, and only the folders' entries are said to be left.
TEST_F(FileTablePhase, TakesTheRecordsTheDrivePassedOver) {
    const struct {
        size_t size, start;
        std::vector<std::pair<size_t, size_t>> inUse;
    } cases[] = {
        {100, 40, {{0, 8}, {16, 24}}},
        {100, 24, {{0, 8}, {16, 24}}},
        {203, 40, {{0, 8}, {16, 24}, {60, 70}}},
    };
    for (const auto& c : cases) {
        RecordTable table(c.size, c.start, c.inUse);
        recordTable = &table;
        WatchingObserver observer;
        ReportedSpace space{0, 4u << 20};
        std::vector<size_t> neverTaken;
        observer.atRemoving = [&] { neverTaken = table.NeverTaken(); };
        vx::FreeSpaceOutcome outcome;
        {
            ImportSlot create("CreateFileW", reinterpret_cast<void*>(&TableCreate));
            ImportSlot folder("CreateDirectoryW", reinterpret_cast<void*>(&TableFolder));
            ImportSlot remove("DeleteFileW", reinterpret_cast<void*>(&TableDelete));
            ImportSlot information("GetFileInformationByHandle", reinterpret_cast<void*>(&TableInformation));
            tableCreateSlot = &create;
            tableFolderSlot = &folder;
            tableDeleteSlot = &remove;
            tableInformationSlot = &information;
            ASSERT_TRUE(create.found() && folder.found() && remove.found() && information.found());
            outcome = WipeThrough(volume_.folder(), observer, reinterpret_cast<void*>(&OnlySmallWrites), &space);
        }
        recordTable = nullptr;
        std::string name = std::to_string(c.size) + " records from " + std::to_string(c.start);
        EXPECT_EQ(neverTaken, std::vector<size_t>{}) << name;
        ExpectOnlyTheEntriesLeft(outcome, name);
        EXPECT_EQ(Listing(volume_.folder()), kOnlyKept) << name;
    }
}

namespace {

// The figures of GetDiskFreeSpaceExW apart: what this user may write, and
// what the volume counts as free (the storage Windows keeps reserved, or a
// quota the volume does not count).
struct SplitSpace {
    uint64_t available = 0, volumeFree = 0;
};
SplitSpace* splitSpace = nullptr;

BOOL WINAPI SplitFreeSpace(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free) {
    if (available) available->QuadPart = splitSpace->available;
    if (total) total->QuadPart = 7u << 30;
    if (free) free->QuadPart = splitSpace->volumeFree;
    return TRUE;
}

}  // namespace

// The volume refusing means "wiped" only where what this user may write is
// all the volume counts as free; where the volume counts more (reserved
// storage, a share's quota reported as a full disk), the wipe says how much
// stayed out of reach.
TEST_F(FreeSpaceWipe, FreeSpaceOutOfReachAtTheRefusalIsSaid) {
    const struct {
        const char* name;
        uint64_t available, volumeFree;
        FreeSpaceResult result;
        const char* said;
    } cases[] = {
        {"the volume counts no more", 3u << 20, 3u << 20, FreeSpaceResult::Done, nullptr},
        {"2.5 GiB more", 3u << 20, (3u << 20) + (5ull << 29), FreeSpaceResult::Incomplete, "2,684,354,560 bytes"},
    };
    for (const auto& c : cases) {
        SplitSpace split{c.available, c.volumeFree};
        splitSpace = &split;
        FakeVolume volume;
        volume.capacity = (1u << 20) + (12u << 10);
        fakeVolume = &volume;
        WatchingObserver observer;
        vx::FreeSpaceOutcome outcome;
        {
            ImportSlot space("GetDiskFreeSpaceExW", reinterpret_cast<void*>(&SplitFreeSpace));
            ASSERT_TRUE(space.found());
            outcome = WipeThrough(volume_.folder(), observer, kFakeWrite, nullptr);
        }
        fakeVolume = nullptr;
        splitSpace = nullptr;
        EXPECT_EQ(outcome.result, c.result) << c.name << ": " << outcome.error;
        if (c.said) {
            EXPECT_NE(outcome.error.find(c.said), std::string::npos) << outcome.error;
            EXPECT_NE(outcome.error.find("out of reach"), std::string::npos) << outcome.error;
            EXPECT_NE(outcome.error.find("quota"), std::string::npos) << outcome.error;
        }
        ExpectNothingOfOurs(c.name);
    }
}

// Cancel during the large fill stops it at the next write, before the
// volume is full: the file-table phase, which checks Cancel on its own,
// never begins.
TEST_F(FreeSpaceWipe, CancelDuringTheLargeFillStopsItAtTheNextWrite) {
    WatchingObserver observer;
    observer.cancelPhase = FreeSpacePhase::Filling;
    observer.cancelAtDone = 3u << 19;
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Cancelled);
    EXPECT_GT(observer.doneAtCancel, 0u);
    EXPECT_EQ(outcome.bytesWritten, observer.doneAtCancel);
    // The kept files' phases run before the fill; nothing follows it but
    // the removal.
    const std::vector<FreeSpacePhase> phases = {FreeSpacePhase::Counting, FreeSpacePhase::Tips,
                                                FreeSpacePhase::Filling, FreeSpacePhase::Removing};
    EXPECT_EQ(observer.phases, phases);
    ExpectNothingOfOurs("cancelled while filling");
}

namespace {

// A folder that is a link, as Windows shows one: Wine may not report the
// attribute for a Linux link, so the folder named here shows it.
std::wstring linkedFolder;
ImportSlot* attributesSlot = nullptr;

DWORD WINAPI AttributesOfALink(LPCWSTR path) {
    auto real = reinterpret_cast<decltype(&GetFileAttributesW)>(attributesSlot->original());
    DWORD attributes = real(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && lstrcmpiW(path, linkedFolder.c_str()) == 0)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

}  // namespace

// A recorded fill folder that is a link leads elsewhere: the start-up
// clean-up leaves it and what it leads to whole.
TEST(LeftoverFill, AFillFolderThatIsALinkIsLeftWhole) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string fill = dir / FillFolderName();
    MakeFolder(fill);
    WriteFileBytes(fill + "\\" + vx::kFillMarkerName, vx::kFillMarkerText);
    WriteFileBytes(fill + "\\F1", std::string(5000, '\0'));
    Hide(fill);
    Record({fill});
    linkedFolder = vx::Wide("\\\\?\\" + fill);
    {
        ImportSlot attributes("GetFileAttributesW", reinterpret_cast<void*>(&AttributesOfALink));
        attributesSlot = &attributes;
        ASSERT_TRUE(attributes.found());
        vx::RemoveLeftoverFill();
    }
    EXPECT_TRUE(Exists(fill + "\\F1"));
    EXPECT_TRUE(Exists(fill + "\\" + vx::kFillMarkerName));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

namespace {

ImportSlot* basicInfoSlot = nullptr;

// The volume refuses to hide a folder (attributes it does not keep).
BOOL WINAPI NoHiddenFolders(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    if (kind == FileBasicInfo && (static_cast<FILE_BASIC_INFO*>(info)->FileAttributes & FILE_ATTRIBUTE_HIDDEN)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto real = reinterpret_cast<decltype(&SetFileInformationByHandle)>(basicInfoSlot->original());
    return real(file, kind, info, size);
}

uint32_t reportedCluster = 0;

BOOL WINAPI ReportedCluster(LPCWSTR, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                            LPDWORD clusters) {
    *bytesPerSector = 512;
    *sectorsPerCluster = reportedCluster / 512;
    *freeClusters = 3;
    *clusters = 5;
    return TRUE;
}

}  // namespace

// A volume that keeps no hidden attribute (FAT through some drivers): the
// wipe sees that its folder is not hidden, and its own removal, which
// otherwise takes only a hidden folder for ours, still removes it all.
TEST_F(FreeSpaceWipe, AFillFolderTheVolumeCannotHideIsStillWipedAndRemoved) {
    WatchingObserver observer;
    vx::FreeSpaceOutcome outcome;
    {
        ImportSlot basic("SetFileInformationByHandle", reinterpret_cast<void*>(&NoHiddenFolders));
        basicInfoSlot = &basic;
        ASSERT_TRUE(basic.found());
        outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    }
    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    EXPECT_FALSE(outcome.leftBehind);
    ExpectNothingOfOurs("not hidden");
}

// The marker takes a whole cluster, however large (exFAT's go up to
// 32 MiB), so that no old bytes of it outlast the wipe; the wipe's own
// removal still knows it for ours.
TEST_F(FreeSpaceWipe, TheMarkerFillsAClusterLargerThanTheFillsChunks) {
    reportedCluster = 2u << 20;
    WatchingObserver observer;
    uint64_t markerSize = 0;
    observer.atProgress = [&](FreeSpacePhase phase, uint64_t) {
        std::vector<std::string> recorded = Recorded();
        if (phase == FreeSpacePhase::Filling && markerSize == 0 && recorded.size() == 1)
            markerSize = ReadFileBytes(recorded[0] + "\\" + vx::kFillMarkerName).size();
    };
    vx::FreeSpaceOutcome outcome;
    {
        ImportSlot cluster("GetDiskFreeSpaceW", reinterpret_cast<void*>(&ReportedCluster));
        ASSERT_TRUE(cluster.found());
        outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    }
    EXPECT_EQ(markerSize, reportedCluster);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Done) << outcome.error;
    ExpectNothingOfOurs("a cluster of 2 MiB");
}

// A crash between making the fill folder and writing its marker leaves an
// empty folder, perhaps not hidden yet: the next start removes it, as it
// has nothing to lose; one that holds anything without the marker stays.
TEST(LeftoverFill, AnEmptyFolderACrashLeftBeforeItsMarkerIsRemoved) {
    for (bool hidden : {false, true}) {
        CleanSettingsKeys clean;
        TempDir dir;
        std::string fill = dir / FillFolderName();
        MakeFolder(fill);
        if (hidden) Hide(fill);
        Record({fill});
        vx::RemoveLeftoverFill();
        EXPECT_FALSE(Exists(fill)) << hidden;
        EXPECT_EQ(Recorded(), std::vector<std::string>{}) << hidden;
    }
    CleanSettingsKeys clean;
    TempDir dir;
    std::string fill = dir / FillFolderName();
    MakeFolder(fill);
    WriteFileBytes(fill + "\\S1", std::string(400, '\0'));
    Hide(fill);
    Record({fill});
    vx::RemoveLeftoverFill();
    EXPECT_TRUE(Exists(fill + "\\S1"));
}

// A fill file with a second name, a hard link made outside the fill, is
// not cut to nothing: only the fill's name of it goes.
TEST(LeftoverFill, AFillFileWithAnotherNameKeepsItsBytes) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string fill = dir / FillFolderName();
    MakeFolder(fill);
    WriteFileBytes(fill + "\\" + vx::kFillMarkerName, vx::kFillMarkerText);
    const std::string bytes(6789, 'k');
    WriteFileBytes(fill + "\\F1", bytes);
    Hide(fill);
    ASSERT_TRUE(Link("", fill + "\\F1", dir / "planted"));
    Record({fill});
    vx::RemoveLeftoverFill();
    EXPECT_EQ(ReadFileBytes(dir / "planted"), bytes);
    EXPECT_FALSE(Exists(fill));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

namespace {

ImportSlot* listingSlot = nullptr;

// Memory running out while a fill folder is listed.
HANDLE WINAPI ListingWithoutMemory(LPCWSTR, LPWIN32_FIND_DATAW) { throw std::bad_alloc(); }

}  // namespace

// Whatever the start-up clean-up meets, the program still starts: nothing
// escapes it, and the record stays for a later start.
TEST(LeftoverFill, WhatGoesWrongInTheCleanUpNeverEscapesIt) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string fill = dir / FillFolderName();
    MakeFolder(fill);
    WriteFileBytes(fill + "\\" + vx::kFillMarkerName, vx::kFillMarkerText);
    WriteFileBytes(fill + "\\S1", std::string(400, '\0'));
    Hide(fill);
    Record({fill});
    {
        ImportSlot listing("FindFirstFileW", reinterpret_cast<void*>(&ListingWithoutMemory));
        listingSlot = &listing;
        ASSERT_TRUE(listing.found());
        EXPECT_NO_THROW(vx::RemoveLeftoverFill());
    }
    EXPECT_EQ(Recorded(), std::vector<std::string>{fill});
    vx::RemoveLeftoverFill();
    EXPECT_FALSE(Exists(fill));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

namespace {

// How many folder listings are open at once while the clean-up walks, and
// how many deletions it asks for while one is.
int openListings = 0, mostListings = 0, deletedWhileListing = 0, deletions = 0;
ImportSlot *findFirstSlot = nullptr, *findCloseSlot = nullptr, *disposeSlot = nullptr;

BOOL WINAPI CountedDisposition(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    if (kind == FileDispositionInfo) {
        ++deletions;
        if (openListings > 0) ++deletedWhileListing;
    }
    return reinterpret_cast<decltype(&SetFileInformationByHandle)>(disposeSlot->original())(file, kind, info, size);
}

HANDLE WINAPI CountedFindFirst(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    HANDLE find = reinterpret_cast<decltype(&FindFirstFileW)>(findFirstSlot->original())(pattern, data);
    if (find != INVALID_HANDLE_VALUE) mostListings = std::max(mostListings, ++openListings);
    return find;
}

BOOL WINAPI CountedFindClose(HANDLE find) {
    --openListings;
    return reinterpret_cast<decltype(&FindClose)>(findCloseSlot->original())(find);
}

}  // namespace

// The clean-up deletes as it walks, a folder at a time, keeping no list of
// the fill: the files go while their folder's listing is open, no more than
// one listing is open at once, and every file and folder the wipe made goes.
TEST(LeftoverFill, TheCleanUpWalksATreeOneListingAtATime) {
    CleanSettingsKeys clean;
    TempDir dir;
    std::string fill = dir / FillFolderName();
    MakeFolder(fill);
    WriteFileBytes(fill + "\\" + vx::kFillMarkerName, vx::kFillMarkerText);
    WriteFileBytes(fill + "\\F1", std::string(3000, '\0'));
    std::string folder = fill;
    for (int depth = 0; depth < 7; ++depth) {
        for (int i = 0; i < 5; ++i) WriteFileBytes(folder + "\\S" + std::to_string(100 + depth * 10 + i), "");
        MakeFolder(folder + "\\D" + std::to_string(200 + depth));
        MakeFolder(folder + "\\D" + std::to_string(300 + depth));
        folder += "\\D" + std::to_string(200 + depth);
    }
    Hide(fill);
    Record({fill});
    openListings = mostListings = deletedWhileListing = deletions = 0;
    {
        ImportSlot first("FindFirstFileW", reinterpret_cast<void*>(&CountedFindFirst));
        ImportSlot close("FindClose", reinterpret_cast<void*>(&CountedFindClose));
        ImportSlot dispose("SetFileInformationByHandle", reinterpret_cast<void*>(&CountedDisposition));
        findFirstSlot = &first;
        findCloseSlot = &close;
        disposeSlot = &dispose;
        ASSERT_TRUE(first.found() && close.found() && dispose.found());
        vx::RemoveLeftoverFill();
    }
    EXPECT_EQ(mostListings, 1);
    // The large file and the 35 small ones, each in the listing that met it.
    EXPECT_EQ(deletedWhileListing, 1 + 7 * 5);
    // They, the 14 folders, the marker and the fill folder itself.
    EXPECT_EQ(deletions, 1 + 7 * 5 + 14 + 2);
    EXPECT_FALSE(Exists(fill));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

// A record belongs to its volume: while its drive letter leads to another
// folder, where no fill folder is, the record stays; once the letter leads
// back to the volume, the next start removes the fill.
TEST_F(FreeSpaceWipe, ARecordStaysWhileItsLetterLeadsToAnotherVolume) {
    auto drive = std::make_unique<DosDevice>("q:", volume_.folder());
    WatchingObserver observer;
    std::vector<std::string> recorded;
    observer.atFirstWrite = [&] {
        recorded = Recorded();
        drive.reset();  // pulled out
    };
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace("Q:\\", observer);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Failed);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(Recorded(), recorded);

    const std::string elsewhere = dir_ / "elsewhere\\";
    MakeFolder(elsewhere);
    WriteFileBytes(elsewhere + "theirs.txt", "another stick's file");
    drive = std::make_unique<DosDevice>("q:", elsewhere);
    ASSERT_TRUE(Exists("Q:\\theirs.txt"));
    vx::RemoveLeftoverFill();
    EXPECT_EQ(Recorded(), recorded);
    EXPECT_EQ(ReadFileBytes(elsewhere + "theirs.txt"), "another stick's file");

    drive.reset();
    drive = std::make_unique<DosDevice>("q:", volume_.folder());
    vx::RemoveLeftoverFill();
    ExpectNothingOfOurs("with the drive back");
}

// The wipe's lock is the user's across all their sessions (a second
// sign-in, a remote one): a wipe running in another session refuses this
// one, which leaves nothing behind.
TEST_F(FreeSpaceWipe, AWipeInAnotherSessionOfTheUserRefusesASecond) {
    vx::UniqueHandle running(CreateMutexW(nullptr, FALSE, WipeLockName().c_str()));
    ASSERT_TRUE(running);
    WatchingObserver observer;
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume_.folder(), observer);
    EXPECT_EQ(outcome.result, FreeSpaceResult::Failed);
    EXPECT_NE(outcome.error.find("Another wipe of free space is running"), std::string::npos) << outcome.error;
    EXPECT_TRUE(observer.phases.empty());
    ExpectNothingOfOurs("another session's wipe");
}
