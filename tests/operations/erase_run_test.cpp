// The erase run over a selection list without a window: the events in their
// order for files and folders, the prompt answered each way, and Cancel.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/operations/erase_run.h"
#include "common/win_handles.h"
#include "recording_observer.h"
#include "test_support.h"

using namespace vxtest;

using Answer = vx::CannotDeleteAnswer;

// The expected events show the run announcing its count and that folders are present, then for
// each row an item event numbered out of the total. A folder also gets a listing phase, a found
// count, one event per inner file and a removing phase before it is reported erased. Every erased
// row leaves the list, so the list ends empty.
TEST(EraseRows, FilesAndFoldersInTheirOrderWithEveryEvent) {
    TempDir dir;
    std::string a = dir / "a.txt", tree = dir / "tree", b = dir / "b.txt";
    WriteFileBytes(a, "a");
    MakeFolder(tree);
    WriteFileBytes(tree + "\\inside.txt", "i");
    WriteFileBytes(b, "b");
    vx::SelectionList list;
    list.AddFile(a, 0);
    list.AddFolder(tree, 0);
    list.AddFile(b, 0);

    RecordingObserver observer;
    EXPECT_TRUE(vx::EraseRows(list, observer));
    // A folder row is stored with a trailing backslash, so the events name it as the tree path
    // plus a separator rather than the text given to AddFolder.
    std::string t = tree + "\\";
    std::vector<std::string> expected = {
        "run 3 with folders",
        "item " + a + " 1/3",
        "erased " + a,
        "item " + t + " 2/3",
        "listing",
        "found 1",
        "inside.txt|" + t + " 1/1",
        "removing",
        "erased " + t,
        "item " + b + " 3/3",
        "erased " + b,
    };
    EXPECT_EQ(observer.events, expected);
    EXPECT_EQ(list.Count(), 0u);
    for (const std::string& item : {a, tree, b}) EXPECT_FALSE(Exists(item)) << item;
}

TEST(EraseRows, TheCannotDeleteAnswerDecidesWhatBecomesOfTheFolder) {
    // Each case lists the answers the observer gives in turn while the held file cannot be
    // deleted, how often the prompt should appear, and whether the folder's other file should be
    // gone afterwards.
    struct Case {
        std::vector<Answer> answers;
        int asked;
        bool otherFileWiped;  // the file listed after the held one
    } cases[] = {
        {{Answer::Skip}, 1, true},
        {{Answer::Stop}, 1, false},
        {{Answer::TryAgain, Answer::TryAgain, Answer::Skip}, 3, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The "1 " and "2 " prefixes put the held file ahead of the other one in the folder's
        // listing, which is why Stop leaves the other file in place while Skip lets the run reach
        // it.
        std::string tree = dir / "tree", held = tree + "\\1 held.txt", other = tree + "\\2 other.txt";
        MakeFolder(tree);
        WriteFileBytes(held, "h");
        WriteFileBytes(other, "o");
        std::string later = dir / "later.txt";
        WriteFileBytes(later, "l");
        vx::SelectionList list;
        list.AddFolder(tree, 0);
        list.AddFile(later, 0);
        // Share mode 0 refuses any other open of the file while this handle lives, so erasing it
        // fails and the prompt is raised.
        vx::UniqueFile holder(CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);

        RecordingObserver observer;
        // The answers are taken in order, so two TryAgain answers followed by Skip give three
        // prompts for the same file.
        observer.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_TRUE(vx::EraseRows(list, observer));
        int asked = 0;
        // Counts prompts by their exact event text; each comparison adds 1 when it matches and 0
        // otherwise.
        for (const std::string& event : observer.events) asked += event == "ask 1 held.txt in tree";
        EXPECT_EQ(asked, c.asked);
        // The handle is released first because share mode 0 would also block the read that
        // follows.
        holder.reset();
        EXPECT_EQ(ReadFileBytes(held), "h");
        EXPECT_EQ(Exists(other), !c.otherFileWiped);
        // The folder stays listed; the run goes on with the next row.
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list.At(0).path, tree + "\\");
        EXPECT_FALSE(Exists(later));
        // With every answer, Stop included, the run still erases later.txt as its last event, so
        // Stop ends only the work on the folder.
        EXPECT_EQ(observer.events.back(), "erased " + later);
    }
}

TEST(EraseRows, CancelStopsBeforeTheNextRowAndAMissingFileStaysListed) {
    TempDir dir;
    std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteFileBytes(a, "a");
    WriteFileBytes(b, "b");
    vx::SelectionList list;
    list.AddFile(a, 0);
    list.AddFile(b, 0);
    DeleteFileA(a.c_str());  // gone since it was listed: the row stays

    // Setting the inherited cancelled flag after the first row is finished makes EraseRows stop
    // before it starts the second row and return false, so b.txt is never reached.
    struct CancelAfterFirst : RecordingObserver {
        void ItemDone(const vx::Row& row, bool erased) override {
            RecordingObserver::ItemDone(row, erased);
            cancelled = true;
        }
    } observer;
    EXPECT_FALSE(vx::EraseRows(list, observer));
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"run 2", "item " + a + " 1/2", "not found " + a, "kept " + a}));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(ReadFileBytes(b), "b");

    // An empty list still reports the start of a run with a count of 0, and EraseRows returns
    // true.
    vx::SelectionList empty;
    RecordingObserver none;
    EXPECT_TRUE(vx::EraseRows(empty, none));
    EXPECT_EQ(none.events, std::vector<std::string>{"run 0"});
}

TEST(EraseRows, ARowWhosePathLeadsToAnotherEntryByNowIsLeftAlone) {
    // Q: names folder A while the rows are added and folder B, which holds
    // the same names, when they are erased.
    struct Case {
        const char* row;
        bool folder;
    } cases[] = {{"Q:\\", true}, {"Q:\\sub", true}, {"Q:\\file.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        std::string a = dir / "a", b = dir / "b";
        // Both folders get the same layout with different contents. Reading "canary" from b
        // afterwards shows nothing there was erased, and reading "added" from a shows the target
        // the row was added with was left alone too.
        for (const std::string& volume : {a, b}) {
            MakeFolder(volume);
            MakeFolder(volume + "\\sub");
            WriteFileBytes(volume + "\\sub\\inner.txt", volume == a ? "added" : "canary");
            WriteFileBytes(volume + "\\file.txt", volume == a ? "added" : "canary");
        }
        vx::SelectionList list;
        {
            // The braces end this mapping before Q: is defined again for b.
            DosDevice q("q:", a);
            ASSERT_TRUE(c.folder ? list.AddFolder(c.row, 0) : list.AddFile(c.row, 0));
        }
        // The stored path can differ from the text that was added (a folder gains a trailing
        // separator), so the event checks use the stored form.
        std::string row = list.At(0).path;
        DosDevice q("q:", b);
        RecordingObserver observer;
        EXPECT_TRUE(vx::EraseRows(list, observer));
        EXPECT_EQ(ReadFileBytes(b + "\\file.txt"), "canary");
        EXPECT_EQ(ReadFileBytes(b + "\\sub\\inner.txt"), "canary");
        EXPECT_EQ(ReadFileBytes(a + "\\file.txt"), "added");
        ASSERT_EQ(list.Count(), 1u);
        // The row is reported as another entry and then kept, instead of the run erasing whatever
        // now lies at the same path.
        EXPECT_EQ(observer.events.back(), "kept " + row);
        EXPECT_NE(std::find(observer.events.begin(), observer.events.end(), "another entry " + row),
                  observer.events.end());
    }
}

TEST(EraseRows, ARowWithNothingAtItsPathStaysAndIsNamedNotFound) {
    // Renamed before the run, the parent still there: what the folder held
    // lies intact under its new name, so the row is not erased.
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        TempDir dir;
        std::string item = dir / "item", renamed = dir / "renamed";
        if (folder) {
            MakeFolder(item);
            WriteFileBytes(item + "\\inside.txt", "contents");
        } else {
            WriteFileBytes(item, "contents");
        }
        vx::SelectionList list;
        ASSERT_TRUE(folder ? list.AddFolder(item, 0) : list.AddFile(item, 0));
        // After the rename nothing remains at the listed path, while its parent folder still
        // exists.
        ASSERT_TRUE(MoveFileA(item.c_str(), renamed.c_str()));
        RecordingObserver observer;
        EXPECT_TRUE(vx::EraseRows(list, observer));
        ASSERT_EQ(list.Count(), 1u);
        std::string row = list.At(0).path;
        EXPECT_EQ(observer.events.back(), "kept " + row);
        EXPECT_NE(std::find(observer.events.begin(), observer.events.end(), "not found " + row),
                  observer.events.end());
        // The contents are intact under the new name, so the run did not follow the item to where
        // it went.
        EXPECT_EQ(ReadFileBytes(folder ? renamed + "\\inside.txt" : renamed), "contents");
    }
}
