// The Recycle Bin without windows: records of both versions and damaged
// ones, the user's bin found on a drive of the test's own and nobody
// else's, and its erase, which follows no link out of the bin and keeps the
// record of an item that stays.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/operations/recycle_bin.h"
#include "common/win_handles.h"
#include "import_slot.h"
#include "recording_observer.h"
#include "recycle_bin_fixture.h"
#include "test_support.h"

using namespace vxtest;

namespace {

const std::string kLongPath = "C:\\Users\\me\\" + std::string(300, 'x') + "\\report.txt";

const vx::BinItem* FindShown(const vx::RecycleBin& bin, const std::string& shown) {
    for (const vx::BinItem& item : bin.items)
        if (item.Shown() == shown) return &item;
    return nullptr;
}

std::vector<std::string> Shown(const std::vector<vx::BinItem>& items) {
    std::vector<std::string> shown;
    for (const vx::BinItem& item : items) shown.push_back(item.Shown());
    std::sort(shown.begin(), shown.end());
    return shown;
}

// Every pair the erase left: a record stays exactly when its item does.
void ExpectRecordsOnlyWithTheirData(const std::string& folder) {
    WIN32_FIND_DATAW entry;
    vx::UniqueFind find(FindFirstFileW(vx::Wide("\\\\?\\" + folder + "*").c_str(), &entry));
    ASSERT_TRUE(find);
    do {
        std::string name = vx::Utf8(entry.cFileName);
        if (name.size() < 3 || name[0] != '$') continue;
        std::string other = folder + "$" + (name[1] == 'R' ? "I" : "R") + name.substr(2);
        EXPECT_EQ(Exists(other), true) << name << " stayed without its pair";
    } while (FindNextFileW(find.get(), &entry));
}

}  // namespace

TEST(BinRecord, VersionsOneAndTwoAreReadAndDamagedOnesRefused) {
    const std::string v2 = BinRecordBytes(2, "C:\\Users\\me\\report.txt", 70001, 0x01D9ABCDEF012345ull);
    std::string noNul = v2;
    noNul.resize(noNul.size() - 2);
    noNul[24] = static_cast<char>(noNul[24] - 1);  // the count without the NUL
    std::string version3 = v2;
    version3[0] = 3;
    std::string control = BinRecordBytes(2, "C:\\a\nb", 1);
    const struct {
        const char* what;
        std::string bytes;
        bool read;
        std::string path;
        uint64_t size;
    } cases[] = {
        {"version 2", v2, true, "C:\\Users\\me\\report.txt", 70001},
        {"version 2, beyond 260 characters", BinRecordBytes(2, kLongPath, 3), true, kLongPath, 3},
        {"version 2 of another script", BinRecordBytes(2, "D:\\Документы\\отчёт.txt", 12), true,
         "D:\\Документы\\отчёт.txt", 12},
        {"version 1", BinRecordBytes(1, "C:\\Users\\me\\old", 123456789012ull), true, "C:\\Users\\me\\old",
         123456789012ull},
        {"version 2 with bytes after it", v2 + "trailing", true, "C:\\Users\\me\\report.txt", 70001},
        {"empty", "", false, "", 0},
        {"shorter than its header", v2.substr(0, 23), false, "", 0},
        {"header alone", v2.substr(0, 24), false, "", 0},
        {"version 2 cut short", v2.substr(0, v2.size() - 1), false, "", 0},
        {"version 2 without its NUL", noNul, false, "", 0},
        {"version 1 cut short", BinRecordBytes(1, "C:\\old", 1).substr(0, 543), false, "", 0},
        {"version 3", version3, false, "", 0},
        {"an empty path", BinRecordBytes(2, "", 0), false, "", 0},
        {"a control character in the path", control, false, "", 0},
        {"a count beyond any path", v2.substr(0, 24) + std::string("\xff\xff\xff\x7f", 4) + v2.substr(28), false,
         "", 0},
    };
    for (const auto& c : cases) {
        vx::BinRecord record;
        record.originalPath = "untouched";
        EXPECT_EQ(vx::ParseBinRecord(c.bytes, record), c.read) << c.what;
        if (!c.read) {
            EXPECT_EQ(record.originalPath, "untouched") << c.what;
            continue;
        }
        EXPECT_EQ(record.originalPath, c.path) << c.what;
        EXPECT_EQ(record.size, c.size) << c.what;
    }
    vx::BinRecord timed;
    ASSERT_TRUE(vx::ParseBinRecord(v2, timed));
    EXPECT_EQ(timed.deletedAt.dwHighDateTime, 0x01D9ABCDu);
    EXPECT_EQ(timed.deletedAt.dwLowDateTime, 0xEF012345u);
}

TEST(RecycleBin, TheUserIsKnownByTheSidOfTheProcess) {
    std::string sid = vx::CurrentUserSid();
    EXPECT_EQ(sid.compare(0, 6, "S-1-5-"), 0) << sid;
}

namespace {

// The bin of every test below: a deleted file, a deleted folder with a link
// to the canary folder inside, an item that is itself a link, records of
// both versions and a damaged one, another user's items, and what else a
// bin folder holds.
class UserBin : public ::testing::Test {
protected:
    void SetUp() override {
        bin_.AddFile("A1B2C3.txt", std::string(65535 * 2 + 7, 'r'), BinRecordBytes(2, "C:\\Users\\me\\report.txt", 131077));
        // A folder of files at several depths, and a link out of the bin.
        std::string tree = bin_.Data("D4E5F6");
        std::string deep = tree;
        for (int level = 0; level < 3; ++level) {
            MakeFolder(deep);
            for (int file = 0; file < 5 - level; ++file)
                WriteFileBytes(deep + "\\file" + std::to_string(file) + ".dat", std::string(1000 + file, 'f'));
            deep += "\\level" + std::to_string(level);
        }
        ASSERT_TRUE(Link("-s", bin_.Outside(), tree + "\\outside-link"));
        WriteFileBytes(bin_.Record("D4E5F6"), BinRecordBytes(1, "C:\\Users\\me\\old", 12003));
        // An item that is itself a link, to the canary file.
        ASSERT_TRUE(Link("-s", bin_.Canary(), bin_.Data("G7H8I9.txt")));
        WriteFileBytes(bin_.Record("G7H8I9.txt"), BinRecordBytes(2, "C:\\Users\\me\\linked.txt", 15));
        // A damaged record: its item is shown by the record's name.
        bin_.AddFile("J0K1L2.doc", "damaged one's data", "not a record");
        // A record without its item, and an item without its record.
        WriteFileBytes(bin_.Record("M3N4O5.txt"), BinRecordBytes(2, "C:\\gone.txt", 9));
        WriteFileBytes(bin_.Data("P6Q7R8.bin"), "lone data");
        // The bin folder's own, and what no item is.
        WriteFileBytes(bin_.UserFolder() + "desktop.ini", "[.ShellClassInfo]");
        WriteFileBytes(bin_.UserFolder() + "notes.txt", "not an item");
        bin_.AddFile("S9T0U1.txt", "another user's", BinRecordBytes(2, "C:\\Users\\other\\x.txt", 14),
                     bin_.OtherUserFolder());
    }

    void ExpectOutsideUntouched() {
        EXPECT_EQ(ReadFileBytes(bin_.Canary()), "canary contents");
        EXPECT_EQ(ReadFileBytes(bin_.UserFolder() + "desktop.ini"), "[.ShellClassInfo]");
        EXPECT_EQ(ReadFileBytes(bin_.UserFolder() + "notes.txt"), "not an item");
        EXPECT_EQ(ReadFileBytes(bin_.OtherUserFolder() + "$RS9T0U1.txt"), "another user's");
        EXPECT_TRUE(Exists(bin_.OtherUserFolder() + "$IS9T0U1.txt"));
    }

    BinDrive bin_;
};

}  // namespace

TEST_F(UserBin, ReadingFindsTheUsersItemsByTheirRecordsAndNothingElse) {
    vx::RecycleBin bin = vx::ReadRecycleBin();
    EXPECT_NE(std::find(bin.drives.begin(), bin.drives.end(), "Q:"), bin.drives.end());
    EXPECT_TRUE(bin.unreadable.empty());
    EXPECT_EQ(Shown(bin.items), (std::vector<std::string>{"$IJ0K1L2.doc", "$RP6Q7R8.bin", "C:\\Users\\me\\linked.txt",
                                                         "C:\\Users\\me\\old", "C:\\Users\\me\\report.txt",
                                                         "C:\\gone.txt"}));
    const struct {
        const char* shown;
        bool folder;
        bool recordRead;
        uint64_t bytes;
    } expected[] = {
        {"C:\\Users\\me\\report.txt", false, true, 131077},
        {"C:\\Users\\me\\old", true, true, 12003},
        {"C:\\Users\\me\\linked.txt", false, true, 15},
        {"$IJ0K1L2.doc", false, false, 18},  // the data's own size
        {"C:\\gone.txt", false, true, 9},
        {"$RP6Q7R8.bin", false, false, 9},
    };
    uint64_t total = 0;
    for (const auto& e : expected) {
        const vx::BinItem* item = FindShown(bin, e.shown);
        ASSERT_NE(item, nullptr) << e.shown;
        EXPECT_EQ(item->folder, e.folder) << e.shown;
        EXPECT_EQ(item->recordRead, e.recordRead) << e.shown;
        EXPECT_EQ(item->bytes, e.bytes) << e.shown;
        total += e.bytes;
    }
    EXPECT_EQ(bin.Bytes(), total);
    EXPECT_EQ(FindShown(bin, "C:\\Users\\me\\old")->dataPath, bin_.Data("D4E5F6"));
    EXPECT_EQ(FindShown(bin, "C:\\Users\\me\\old")->recordPath, bin_.Record("D4E5F6"));
    EXPECT_EQ(FindShown(bin, "C:\\gone.txt")->dataPath, "");
    EXPECT_EQ(FindShown(bin, "$RP6Q7R8.bin")->recordPath, "");
}

TEST_F(UserBin, EraseTakesTheUsersItemsWithTheirRecordsAndNothingOutside) {
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    ASSERT_EQ(bin.items.size(), 6u);
    RecordingObserver observer;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.recordsStayed.empty());
    ExpectOutsideUntouched();
    // The links could not be removed where the system opens them through to
    // their targets (Wine): the items that hold them stay, with their records.
    EXPECT_TRUE(Exists(bin_.Outside()));
    for (const char* id : {"A1B2C3.txt", "J0K1L2.doc", "P6Q7R8.bin"}) EXPECT_FALSE(Exists(bin_.Data(id))) << id;
    for (const char* id : {"A1B2C3.txt", "J0K1L2.doc", "M3N4O5.txt"}) EXPECT_FALSE(Exists(bin_.Record(id))) << id;
    EXPECT_FALSE(Exists(bin_.Data("D4E5F6") + "\\file0.dat"));
    EXPECT_FALSE(Exists(bin_.Data("D4E5F6") + "\\level0"));
    ExpectRecordsOnlyWithTheirData(bin_.UserFolder());
    EXPECT_EQ(outcome.erased + outcome.stayed.size() + outcome.stayedNotWhole.size(), 6u);
    for (const auto* stayed : {&outcome.stayed, &outcome.stayedNotWhole})
        for (const vx::BinItem& item : *stayed)
            EXPECT_TRUE(item.recordPath.empty() || Exists(item.recordPath)) << item.Shown();
    // Each item is one row of the run, shown as the user knew it.
    EXPECT_EQ(observer.events.front(), "run 6 with folders");
    EXPECT_NE(std::find_if(observer.events.begin(), observer.events.end(),
                           [](const std::string& event) {
                               return event.rfind("item C:\\Users\\me\\report.txt ", 0) == 0;
                           }),
              observer.events.end());
}

TEST_F(UserBin, AnItemThatStaysKeepsItsRecord) {
    // A deleted file another program holds, and a held file inside a deleted
    // folder, skipped at the prompt.
    vx::UniqueFile held(CreateFileW(vx::Wide("\\\\?\\" + bin_.Data("A1B2C3.txt")).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    vx::UniqueFile heldInside(CreateFileW(vx::Wide("\\\\?\\" + bin_.Data("D4E5F6") + "\\level0\\file1.dat").c_str(),
                                          GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(heldInside);
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    RecordingObserver observer;
    observer.answers = {vx::CannotDeleteAnswer::Skip};
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    // The held file is as it was; of the folder, the files not held went.
    std::vector<std::string> stayed = Shown(outcome.stayed);
    EXPECT_NE(std::find(stayed.begin(), stayed.end(), "C:\\Users\\me\\report.txt"), stayed.end());
    std::vector<std::string> notWhole = Shown(outcome.stayedNotWhole);
    EXPECT_NE(std::find(notWhole.begin(), notWhole.end(), "C:\\Users\\me\\old"), notWhole.end());
    EXPECT_TRUE(Exists(bin_.Record("A1B2C3.txt")));
    EXPECT_TRUE(Exists(bin_.Record("D4E5F6")));
    EXPECT_TRUE(Exists(bin_.Data("D4E5F6") + "\\level0\\file1.dat"));
    EXPECT_FALSE(Exists(bin_.Data("D4E5F6") + "\\file0.dat"));
    EXPECT_FALSE(Exists(bin_.Data("J0K1L2.doc")));
    ExpectRecordsOnlyWithTheirData(bin_.UserFolder());
    ExpectOutsideUntouched();

    // Let go, the next erase takes them.
    held.reset();
    heldInside.reset();
    RecordingObserver again;
    vx::EraseRecycleBin(vx::ReadRecycleBinOn({"Q:\\"}), again);
    EXPECT_FALSE(Exists(bin_.Data("A1B2C3.txt")));
    EXPECT_FALSE(Exists(bin_.Record("A1B2C3.txt")));
    EXPECT_FALSE(Exists(bin_.Data("D4E5F6") + "\\level0"));
    ExpectRecordsOnlyWithTheirData(bin_.UserFolder());
}

TEST_F(UserBin, ARecordThatResistsIsToldApartFromTheItemsThatStay) {
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    // Held once read, as by a program that looks at the bin meanwhile.
    vx::UniqueFile held(CreateFileW(vx::Wide("\\\\?\\" + bin_.Record("A1B2C3.txt")).c_str(), GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    RecordingObserver observer;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    EXPECT_EQ(Shown(outcome.recordsStayed), std::vector<std::string>{"C:\\Users\\me\\report.txt"});
    EXPECT_EQ(outcome.stayed.size() + outcome.stayedNotWhole.size() + outcome.erased + 1, 6u);
    EXPECT_FALSE(Exists(bin_.Data("A1B2C3.txt")));
    EXPECT_TRUE(Exists(bin_.Record("A1B2C3.txt")));
    ExpectOutsideUntouched();
}

TEST_F(UserBin, AnItemThatLeftTheBinMeanwhileIsNotCountedErased) {
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    // Restored after the question: both its entries are gone; and a record
    // without its item, deleted by another program.
    ASSERT_TRUE(DeleteFileW(vx::Wide("\\\\?\\" + bin_.Data("A1B2C3.txt")).c_str()));
    ASSERT_TRUE(DeleteFileW(vx::Wide("\\\\?\\" + bin_.Record("A1B2C3.txt")).c_str()));
    ASSERT_TRUE(DeleteFileW(vx::Wide("\\\\?\\" + bin_.Record("M3N4O5.txt")).c_str()));
    // An item deleted by another program, its record left behind: the
    // record, which names it, goes all the same.
    ASSERT_TRUE(DeleteFileW(vx::Wide("\\\\?\\" + bin_.Data("J0K1L2.doc")).c_str()));
    RecordingObserver observer;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    std::vector<std::string> left = Shown(outcome.leftMeanwhile);
    std::sort(left.begin(), left.end());  // in the order the folder lists them
    EXPECT_EQ(left, (std::vector<std::string>{"$IJ0K1L2.doc", "C:\\Users\\me\\report.txt", "C:\\gone.txt"}));
    EXPECT_FALSE(Exists(bin_.Record("J0K1L2.doc")));
    EXPECT_TRUE(outcome.recordsStayed.empty());
    for (const vx::BinItem& item : outcome.stayed) EXPECT_NE(item.Shown(), "C:\\Users\\me\\report.txt");
    EXPECT_EQ(outcome.erased + outcome.stayed.size() + outcome.stayedNotWhole.size() + 3, 6u);
    ExpectOutsideUntouched();
}

TEST_F(UserBin, CancelLeavesTheItemsNotReachedWithTheirRecords) {
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    // Cancel while the folder's first file is wiped: that folder stays, and
    // so does every item after it.
    RecordingObserver observer;
    observer.cancelAtFirstFile = true;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.erased + outcome.stayed.size() + outcome.stayedNotWhole.size(), bin.items.size());
    // The folder lost its first file; the items after it were not reached.
    EXPECT_EQ(Shown(outcome.stayedNotWhole), std::vector<std::string>{"C:\\Users\\me\\old"});
    EXPECT_GE(outcome.stayed.size(), 1u);
    for (const auto* stayed : {&outcome.stayed, &outcome.stayedNotWhole})
        for (const vx::BinItem& item : *stayed)
            EXPECT_TRUE(item.recordPath.empty() || Exists(item.recordPath)) << item.Shown();
    ExpectOutsideUntouched();
}

// The question may stay up for as long as the user likes: a bin folder put
// in place of the one read since is never entered, whether a link to the
// folder read or another folder under its name.
class SwappedBin : public UserBin, public ::testing::WithParamInterface<bool> {};

TEST_P(SwappedBin, AFolderPutInPlaceOfTheOneReadIsNotEntered) {
    const bool asLink = GetParam();
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    ASSERT_FALSE(bin.items.empty());
    std::string folder = bin_.UserFolder(), moved = bin_.Bin() + "moved";
    folder.pop_back();
    ASSERT_TRUE(MoveFileW(vx::Wide("\\\\?\\" + folder).c_str(), vx::Wide("\\\\?\\" + moved).c_str()));
    if (asLink) {
        ASSERT_TRUE(Link("-s", bin_.Folder() + "$Recycle.Bin\\moved",
                         bin_.Folder() + "$Recycle.Bin\\" + vx::CurrentUserSid()));
    } else {
        MakeFolder(folder);
        WriteFileBytes(bin_.Data("A1B2C3.txt"), "a newcomer's");
    }
    RecordingObserver observer;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    EXPECT_EQ(outcome.erased, 0u);
    EXPECT_EQ(outcome.stayed.size(), bin.items.size());
    EXPECT_EQ(ReadFileBytes(moved + "\\$RA1B2C3.txt"), std::string(65535 * 2 + 7, 'r'));
    EXPECT_TRUE(Exists(moved + "\\$IA1B2C3.txt"));
    if (!asLink) {
        EXPECT_EQ(ReadFileBytes(bin_.Data("A1B2C3.txt")), "a newcomer's");
    }
}

INSTANTIATE_TEST_SUITE_P(LinkOrFolder, SwappedBin, ::testing::Bool());

TEST(RecycleBinOnDrive, ABinFolderThatLeadsElsewhereIsNeitherReadNorErased) {
    const struct {
        const char* what;
        bool binIsLink;  // else the user's folder in it is the link
    } cases[] = {{"the user's folder", false}, {"the bin", true}};
    for (const auto& c : cases) {
        TempDir dir;
        std::string drive = dir / "drive\\", elsewhere = dir / "elsewhere\\";
        MakeFolder(drive);
        MakeFolder(elsewhere);
        std::string sid = vx::CurrentUserSid();
        // Elsewhere looks like a bin of the user's, items and all.
        std::string items = c.binIsLink ? elsewhere + sid + "\\" : elsewhere;
        MakeFolder(items);
        WriteFileBytes(items + "$RX1Y2Z3.txt", "elsewhere");
        WriteFileBytes(items + "$IX1Y2Z3.txt", BinRecordBytes(2, "C:\\x.txt", 9));
        if (c.binIsLink) {
            ASSERT_TRUE(Link("-s", elsewhere, drive + "$Recycle.Bin"));
        } else {
            MakeFolder(drive + "$Recycle.Bin");
            ASSERT_TRUE(Link("-s", elsewhere, drive + "$Recycle.Bin\\" + sid));
        }
        DosDevice q("q:", drive);
        vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
        EXPECT_TRUE(bin.items.empty()) << c.what;
        EXPECT_EQ(bin.unreadable, std::vector<std::string>{"Q:"}) << c.what;
        RecordingObserver observer;
        vx::EraseRecycleBin(bin, observer);
        EXPECT_EQ(ReadFileBytes(items + "$RX1Y2Z3.txt"), "elsewhere") << c.what;
        EXPECT_TRUE(Exists(items + "$IX1Y2Z3.txt")) << c.what;
    }
}

TEST(RecycleBinOnDrive, ADriveWithoutABinOfTheUsersIsLeftOut) {
    TempDir dir;
    std::string drive = dir / "drive\\";
    MakeFolder(drive);
    DosDevice q("q:", drive);
    EXPECT_TRUE(vx::ReadRecycleBinOn({"Q:\\"}).drives.empty());
    // Only another user's bin on it.
    MakeFolder(drive + "$Recycle.Bin");
    MakeFolder(drive + "$Recycle.Bin\\" + kOtherSid);
    WriteFileBytes(drive + "$Recycle.Bin\\" + kOtherSid + "\\$RA.txt", "theirs");
    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    EXPECT_TRUE(bin.drives.empty());
    EXPECT_TRUE(bin.unreadable.empty());
    EXPECT_TRUE(bin.items.empty());
}

TEST(RecycleBinSize, TheTotalNeverWrapsAndNamesOnlyDrivesThatHoldItems) {
    auto item = [](const std::string& drive, uint64_t bytes) {
        vx::BinItem made;
        made.drive = drive;
        made.bytes = bytes;
        return made;
    };
    const uint64_t most = UINT64_MAX;
    const struct {
        const char* what;
        std::vector<vx::BinItem> items;
        uint64_t total;
        std::vector<std::string> drives;
    } cases[] = {
        {"sizes that fit", {item("Q:", 70001), item("S:", 2998)}, 72999, {"Q:", "S:"}},
        {"a record that claims the most there is, and one more byte", {item("Q:", most), item("Q:", 1)}, most, {"Q:"}},
        {"two halves that reach past the top", {item("S:", 1ull << 63), item("Q:", 1ull << 63)}, most, {"Q:", "S:"}},
        {"a sum one short of the top", {item("Q:", most - 5), item("T:\\Mount\\Data", 4)}, most - 1,
         {"Q:", "T:\\Mount\\Data"}},
        {"a large sum after a wrap would be small", {item("Q:", most - 1), item("Q:", 3), item("Q:", 7)}, most,
         {"Q:"}},
        {"no items", {}, 0, {}},
    };
    for (const auto& c : cases) {
        vx::RecycleBin bin;
        // R: was listed and its bin is empty: it holds nothing to erase.
        bin.drives = {"Q:", "R:", "S:", "T:\\Mount\\Data"};
        bin.items = c.items;
        EXPECT_EQ(bin.Bytes(), c.total) << c.what;
        EXPECT_EQ(bin.DrivesWithItems(), c.drives) << c.what;
    }
}

namespace {

// Volumes as a system that mounts some of them in folders lists them; Wine
// mounts none in a folder (SetVolumeMountPointW is not implemented there).
struct StandInVolume {
    std::wstring name;
    std::vector<std::wstring> paths;  // each with its "\"
    UINT type;
};
std::vector<StandInVolume> standInVolumes;
size_t nextVolume = 0;
HANDLE const kVolumeSearch = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x5e41));

BOOL CopyVolumeName(size_t index, LPWSTR name, DWORD size) {
    if (index >= standInVolumes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    lstrcpynW(name, standInVolumes[index].name.c_str(), static_cast<int>(size));
    return TRUE;
}

HANDLE WINAPI FirstVolume(LPWSTR name, DWORD size) {
    nextVolume = 1;
    return CopyVolumeName(0, name, size) ? kVolumeSearch : INVALID_HANDLE_VALUE;
}
BOOL WINAPI NextVolume(HANDLE search, LPWSTR name, DWORD size) {
    return search == kVolumeSearch && CopyVolumeName(nextVolume++, name, size);
}
BOOL WINAPI CloseVolumeSearch(HANDLE search) { return search == kVolumeSearch; }

const StandInVolume* VolumeNamed(LPCWSTR name) {
    for (const StandInVolume& volume : standInVolumes)
        if (name && volume.name == name) return &volume;
    return nullptr;
}

// Asks for room as the system does when the buffer is short.
BOOL WINAPI VolumePaths(LPCWSTR name, LPWCH paths, DWORD size, PDWORD length) {
    const StandInVolume* volume = VolumeNamed(name);
    if (!volume) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::wstring all;
    for (const std::wstring& path : volume->paths) all += path + L'\0';
    all += L'\0';
    *length = static_cast<DWORD>(all.size());
    if (all.size() > size) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    std::copy(all.begin(), all.end(), paths);
    return TRUE;
}

UINT WINAPI DriveType(LPCWSTR root) {
    static const auto real = reinterpret_cast<decltype(&GetDriveTypeW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetDriveTypeW")));
    const StandInVolume* volume = VolumeNamed(root);
    return volume ? volume->type : real(root);
}

struct VolumeSlots {
    explicit VolumeSlots(std::vector<StandInVolume> volumes) { standInVolumes = std::move(volumes); }
    ~VolumeSlots() { standInVolumes.clear(); }
    ImportSlot first{"FindFirstVolumeW", reinterpret_cast<void*>(&FirstVolume)};
    ImportSlot next{"FindNextVolumeW", reinterpret_cast<void*>(&NextVolume)};
    ImportSlot close{"FindVolumeClose", reinterpret_cast<void*>(&CloseVolumeSearch)};
    ImportSlot paths{"GetVolumePathNamesForVolumeNameW", reinterpret_cast<void*>(&VolumePaths)};
    ImportSlot type{"GetDriveTypeW", reinterpret_cast<void*>(&DriveType)};
    bool found() const {
        return first.found() && next.found() && close.found() && paths.found() && type.found();
    }
};

// A bin of the user's in `root` with one deleted file, `id` its pair's name.
void MakeBinWithFile(const std::string& root, const std::string& id, const std::string& original) {
    std::string folder = root + "$Recycle.Bin\\" + vx::CurrentUserSid() + "\\";
    MakeFolder(root + "$Recycle.Bin");
    MakeFolder(folder);
    WriteFileBytes(folder + "$R" + id, "contents of " + original);
    WriteFileBytes(folder + "$I" + id, BinRecordBytes(2, original, 12 + original.size()));
}

}  // namespace

TEST(RecycleBinRoots, AVolumeWithoutALetterIsReadAtTheFirstFolderItIsMountedOn) {
    TempDir dir;
    // Longer than the first answer's room, as a deep mount folder may be.
    MakeFolder(dir / std::string(150, 'd'));
    const std::string deep = dir / (std::string(150, 'd') + "\\" + std::string(150, 'e') + "\\");
    const struct {
        std::string folder;
        bool read;
    } folders[] = {
        {dir / "mounted\\", true},      {dir / "also-mounted\\", false}, {dir / "lettered\\", false},
        {dir / "disc\\", false},        {deep, true},                    {dir / "share\\", false},
    };
    for (const auto& f : folders) {
        MakeFolder(f.folder);
        MakeBinWithFile(f.folder, "A1B2C3.txt", f.folder + "file.txt");
    }
    auto wide = [&](size_t index) { return vx::Wide(folders[index].folder); };
    VolumeSlots slots({
        {L"\\\\?\\Volume{7e570001-0000-0000-0000-000000000000}\\", {wide(0), wide(1)}, DRIVE_FIXED},
        {L"\\\\?\\Volume{7e570002-0000-0000-0000-000000000000}\\", {L"P:\\", wide(2)}, DRIVE_FIXED},
        {L"\\\\?\\Volume{7e570003-0000-0000-0000-000000000000}\\", {}, DRIVE_FIXED},
        {L"\\\\?\\Volume{7e570004-0000-0000-0000-000000000000}\\", {wide(3)}, DRIVE_CDROM},
        {L"\\\\?\\Volume{7e570005-0000-0000-0000-000000000000}\\", {wide(4)}, DRIVE_REMOVABLE},
        {L"\\\\?\\Volume{7e570006-0000-0000-0000-000000000000}\\", {wide(5)}, DRIVE_REMOTE},
    });
    ASSERT_TRUE(slots.found());

    // The letters first, each as "X:\", then the mount folders.
    std::vector<std::string> roots = vx::RecycleBinRoots();
    ASSERT_GE(roots.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(roots.end() - 2, roots.end()),
              (std::vector<std::string>{folders[0].folder, deep}));
    for (auto root = roots.begin(); root != roots.end() - 2; ++root)
        EXPECT_TRUE(root->size() == 3 && root->substr(1) == ":\\") << *root;

    vx::RecycleBin bin = vx::ReadRecycleBin();
    for (const auto& f : folders) {
        std::string named = f.folder.substr(0, f.folder.size() - 1);
        bool listed = std::find(bin.drives.begin(), bin.drives.end(), named) != bin.drives.end();
        EXPECT_EQ(listed, f.read) << f.folder;
        EXPECT_EQ(FindShown(bin, f.folder + "file.txt") != nullptr, f.read) << f.folder;
    }
    ASSERT_EQ(bin.items.size(), 2u);
    RecordingObserver observer;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    EXPECT_EQ(outcome.erased, 2u);
    for (const auto& f : folders) {
        std::string items = f.folder + "$Recycle.Bin\\" + vx::CurrentUserSid() + "\\";
        EXPECT_EQ(Exists(items + "$RA1B2C3.txt"), !f.read) << f.folder;
        EXPECT_EQ(Exists(items + "$IA1B2C3.txt"), !f.read) << f.folder;
    }
}

namespace {

// Names as a file system that holds any UTF-16 lists them: a listed name
// is shown as another, which may hold a lone surrogate. Wine can make no
// such name (it refuses it, and lists a Linux name that is not UTF-8 with
// replacement characters).
std::vector<std::pair<std::wstring, std::wstring>> listedAs;

void ListAs(LPWIN32_FIND_DATAW data) {
    for (const auto& name : listedAs)
        if (name.first == data->cFileName) lstrcpynW(data->cFileName, name.second.c_str(), MAX_PATH);
}
HANDLE WINAPI FirstFileListedAs(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    static const auto real = reinterpret_cast<decltype(&FindFirstFileW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FindFirstFileW")));
    HANDLE find = real(pattern, data);
    if (find != INVALID_HANDLE_VALUE) ListAs(data);
    return find;
}
BOOL WINAPI NextFileListedAs(HANDLE find, LPWIN32_FIND_DATAW data) {
    static const auto real = reinterpret_cast<decltype(&FindNextFileW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FindNextFileW")));
    BOOL found = real(find, data);
    if (found) ListAs(data);
    return found;
}

}  // namespace

TEST_F(UserBin, AnItemWhoseNameIsNotValidUtf16StaysWholeAndIsShownWithoutReplacementCharacters) {
    const std::wstring lone(1, static_cast<wchar_t>(0xD83D));
    WriteFileBytes(bin_.Data("V1W2X3.txt"), "lone data");
    WriteFileBytes(bin_.Record("Y4Z5A6.txt"), BinRecordBytes(2, "C:\\Users\\me\\lone record.txt", 9));
    listedAs = {
        // A pair: both its names hold the lone surrogate.
        {L"$RA1B2C3.txt", L"$R" + lone + L"1B2C3.txt"},
        {L"$IA1B2C3.txt", L"$I" + lone + L"1B2C3.txt"},
        // An item without a record, and a record without its item.
        {L"$RV1W2X3.txt", L"$RV1W2" + lone + L".txt"},
        {L"$IY4Z5A6.txt", L"$IY4" + lone + L"Z5A6.txt"},
    };
    struct Clear {
        ~Clear() { listedAs.clear(); }
    } clear;
    ImportSlot first("FindFirstFileW", reinterpret_cast<void*>(&FirstFileListedAs));
    ImportSlot next("FindNextFileW", reinterpret_cast<void*>(&NextFileListedAs));
    ASSERT_TRUE(first.found() && next.found());

    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    RecordingObserver observer;
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    EXPECT_TRUE(outcome.leftMeanwhile.empty()) << Shown(outcome.leftMeanwhile).front();
    // Shown by the name of the record, or of the item without one.
    std::vector<std::string> stayed = Shown(outcome.stayed);
    for (const char* shown : {"$I<U+D83D>1B2C3.txt", "$IY4<U+D83D>Z5A6.txt", "$RV1W2<U+D83D>.txt"})
        EXPECT_NE(std::find(stayed.begin(), stayed.end(), shown), stayed.end()) << shown;
    for (const std::string& shown : stayed) EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << shown;
    // Left as they were; the other items went.
    EXPECT_EQ(ReadFileBytes(bin_.Data("A1B2C3.txt")), std::string(65535 * 2 + 7, 'r'));
    EXPECT_TRUE(Exists(bin_.Record("A1B2C3.txt")));
    EXPECT_EQ(ReadFileBytes(bin_.Data("V1W2X3.txt")), "lone data");
    EXPECT_TRUE(Exists(bin_.Record("Y4Z5A6.txt")));
    EXPECT_FALSE(Exists(bin_.Data("J0K1L2.doc")));
    EXPECT_FALSE(Exists(bin_.Record("M3N4O5.txt")));
    ExpectOutsideUntouched();
}

// What stays is told apart: an item nothing was done to can be restored;
// one emptied, or a folder that lost part of its files, cannot be whole.
TEST_F(UserBin, WhatStaysIsToldUntouchedOrNotWhole) {
    // A file emptied and kept: its holder lets it be written, not deleted.
    bin_.AddFile("E1F2G3.txt", std::string(4099, 'e'), BinRecordBytes(2, "C:\\Users\\me\\emptied.txt", 4099));
    // A folder whose only file resists before any zero: nothing of it goes.
    MakeFolder(bin_.Data("H4I5J6"));
    WriteFileBytes(bin_.Data("H4I5J6") + "\\held.txt", std::string(3001, 'h'));
    WriteFileBytes(bin_.Record("H4I5J6"), BinRecordBytes(2, "C:\\Users\\me\\held folder", 3001));
    auto hold = [](const std::string& path, DWORD share) {
        return vx::UniqueFile(CreateFileW(vx::Wide("\\\\?\\" + path).c_str(), GENERIC_READ, share, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    };
    vx::UniqueFile untouched = hold(bin_.Data("A1B2C3.txt"), 0);
    vx::UniqueFile emptied = hold(bin_.Data("E1F2G3.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    vx::UniqueFile inFolder = hold(bin_.Data("H4I5J6") + "\\held.txt", 0);
    // Of the other folder, the files not held go.
    vx::UniqueFile partly = hold(bin_.Data("D4E5F6") + "\\level0\\file1.dat", 0);
    ASSERT_TRUE(untouched && emptied && inFolder && partly);

    vx::RecycleBin bin = vx::ReadRecycleBinOn({"Q:\\"});
    RecordingObserver observer;
    observer.answers = {vx::CannotDeleteAnswer::Skip, vx::CannotDeleteAnswer::Skip};
    vx::BinEraseOutcome outcome = vx::EraseRecycleBin(bin, observer);
    std::vector<std::string> stayed = Shown(outcome.stayed), notWhole = Shown(outcome.stayedNotWhole);
    for (const char* shown : {"C:\\Users\\me\\report.txt", "C:\\Users\\me\\held folder"})
        EXPECT_NE(std::find(stayed.begin(), stayed.end(), shown), stayed.end()) << shown;
    for (const char* shown : {"C:\\Users\\me\\emptied.txt", "C:\\Users\\me\\old"})
        EXPECT_NE(std::find(notWhole.begin(), notWhole.end(), shown), notWhole.end()) << shown;
    for (const std::string& shown : stayed)
        EXPECT_EQ(std::find(notWhole.begin(), notWhole.end(), shown), notWhole.end()) << shown;
    untouched.reset();
    emptied.reset();
    inFolder.reset();
    EXPECT_EQ(ReadFileBytes(bin_.Data("A1B2C3.txt")), std::string(65535 * 2 + 7, 'r'));
    EXPECT_EQ(ReadFileBytes(bin_.Data("H4I5J6") + "\\held.txt"), std::string(3001, 'h'));
    EXPECT_EQ(ReadFileBytes(bin_.Data("E1F2G3.txt")), "");
    EXPECT_FALSE(Exists(bin_.Data("D4E5F6") + "\\file0.dat"));
    ExpectRecordsOnlyWithTheirData(bin_.UserFolder());
    ExpectOutsideUntouched();
}
