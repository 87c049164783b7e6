// The selection list: the rows to be erased, in the order they were added,
// with the counts of "File" and "Folder" rows. The main window shows it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace vx {

extern const char kFileWord[];    // "File"
extern const char kFolderWord[];  // "Folder"

struct Row {
    std::string path;  // a folder's path ends in "\"
    std::string kind;  // kFileWord or kFolderWord
};

class SelectionList {
public:
    size_t Count() const { return rows_.size(); }
    const Row& At(size_t index) const { return rows_[index]; }
    int FileCount() const { return fileCount_; }
    int FolderCount() const { return folderCount_; }

    // Adds an existing file unless one of the first `count` rows names the
    // same path, letter case aside. True when a row was added.
    bool AddFile(const std::string& path, int count);
    // Adds an existing folder, its path completed with "\", under the same
    // duplicate rule.
    bool AddFolder(const std::string& path, int count);
    // Deletes a row and lowers the count of its kind.
    void RemoveAt(size_t index);

    // Told after rows were appended and after a row was deleted, so that a
    // view can follow.
    std::function<void()> onAppended;
    std::function<void(size_t index)> onRemoved;

private:
    void Append(const std::string& path, const char* kind);
    bool IsDuplicate(const std::string& path, int count) const;

    std::deque<Row> rows_;
    int fileCount_ = 0;
    int folderCount_ = 0;
};

}  // namespace vx
