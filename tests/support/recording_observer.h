// An observer of erase runs and folder erases that shows nothing: it writes
// down every event as a line, answers the cannot-delete question from a
// list (Stop when the list runs out), and presses Cancel when told to.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/operations/erase_run.h"

namespace vxtest {

class RecordingObserver : public vx::EraseRunObserver {
public:
    std::vector<std::string> events;
    std::deque<vx::CannotDeleteAnswer> answers;
    int cancelAtIdle = -1;            // Cancel during the n-th call to Idle
    bool cancelAtFirstFile = false;   // Cancel while the first file is wiped
    bool cancelled = false;

    void RunStarted(size_t rows, bool folders) override {
        events.push_back("run " + std::to_string(rows) + (folders ? " with folders" : ""));
    }
    void ItemStarted(const vx::Row& row, size_t number, size_t total) override {
        events.push_back("item " + row.path + " " + std::to_string(number) + "/" + std::to_string(total));
    }
    void ItemDone(const vx::Row& row, bool erased) override {
        events.push_back((erased ? "erased " : "kept ") + row.path);
    }
    void ItemNotTouched(const vx::Row& row, vx::ItemOutcome why) override {
        events.push_back((why == vx::ItemOutcome::NotFound ? "not found " : "another entry ") + row.path);
    }
    void FolderListing() override { events.push_back("listing"); }
    void FolderFilesFound(int total) override { events.push_back("found " + std::to_string(total)); }
    void FileStarted(const std::string& name, const std::string& folder, int number, int total) override {
        events.push_back(name + "|" + folder + " " + std::to_string(number) + "/" + std::to_string(total));
        if (cancelAtFirstFile) cancelled = true;
    }
    void RemovingFolders() override { events.push_back("removing"); }
    void LeftInFreeSpace(const std::string& volume) override { events.push_back("left in free space " + volume); }
    vx::CannotDeleteAnswer CannotDelete(const std::string& file, const std::string& folder) override {
        events.push_back("ask " + file + " in " + folder);
        if (answers.empty()) return vx::CannotDeleteAnswer::Stop;
        vx::CannotDeleteAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Idle() override {
        if (++idles == cancelAtIdle) cancelled = true;
    }
    bool CancelRequested() override { return cancelled; }

private:
    int idles = 0;
};

}  // namespace vxtest
