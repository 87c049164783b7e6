// The selection list: the rows to be erased, in the order they were added,
// with the counts of "File" and "Folder" rows. The main window shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/operations/erase_engine.h"

namespace vx {

enum class ItemKind { File, Folder };

// The word the list shows for a kind: "File" or "Folder".
const char* KindWord(ItemKind kind);

struct Row {
    std::string path;  // a folder's path ends in "\"
    ItemKind kind;
    ItemIdentity identity = {};  // the entry the path led to when it was added
    bool IsFolder() const { return kind == ItemKind::Folder; }
    const char* Word() const { return KindWord(kind); }
};

// A path as the duplicate rule compares it: upper-cased character by
// character as the file system compares names (the invariant mapping,
// the same for every locale), in UTF-8.
std::string DuplicateKey(const std::string& path);

// Whether a 32-bit build running on 64-bit Windows would reach other files
// than `path` names, because the system redirects the folder it lies in, or
// one it holds (System32 and the others the file-system redirector lists),
// to its 32-bit counterpart. `windowsFolder` is the Windows folder, e.g.
// "C:\Windows".
bool IsRedirectedFor32BitPrograms(const std::string& path, const std::string& windowsFolder);

// The folders no item may be, whichever build runs: the root of the drive
// Windows runs from, the Windows folder itself and every folder between
// them (Windows in "C:\OS\Windows" makes "C:\OS" as vital as the root).
// Erasing any takes the system with it.
enum class SystemFolder { None, WindowsDrive, WindowsFolder, HoldsWindowsFolder };

// Which of them `path` names: by its name, letter case and a last "\"
// aside, or by being that very folder under another name (a short name,
// another drive or share that reaches the same place).
SystemFolder SystemFolderOf(const std::string& path);
// The same for Windows in `windowsFolder` (e.g. "C:\Windows").
SystemFolder SystemFolderOf(const std::string& path, const std::string& windowsFolder);

// Whether `path` names an existing folder: its attributes can be read and
// carry the directory flag.
bool FolderExists(const std::string& path);

class SelectionList {
public:
    size_t Count() const { return rows_.size(); }
    const Row& At(size_t index) const { return rows_[index].row; }
    int FileCount() const { return fileCount_; }
    int FolderCount() const { return folderCount_; }

    // Adds an existing file unless one of the first `count` rows names the
    // same path, letter case aside. True when a row was added. Only an
    // absolute path without "." or ".." names is ever added (see
    // IsAbsoluteItemPath), and none that this build cannot reach as named.
    bool AddFile(const std::string& path, int count);
    // Adds an existing folder, its path completed with "\", under the same
    // duplicate rule.
    bool AddFolder(const std::string& path, int count);
    // Deletes a row and lowers the count of its kind.
    void RemoveAt(size_t index);

    // Whether one of the first `count` rows has the caption `path`, letter
    // case aside. Answers what a scan of those rows would, without the scan.
    bool IsDuplicate(const std::string& path, int count) const;

    // How many paths were refused since the last call because a 32-bit
    // build under 64-bit Windows cannot reach them (see above); counting
    // starts again at 0.
    int TakeRedirectedCount() { return std::exchange(redirectedCount_, 0); }

    // The folders refused since the last call because they are a system
    // folder (see SystemFolderOf), each path once, in the order they came;
    // the record starts empty again.
    struct Refusal {
        std::string path;
        SystemFolder folder;
    };
    std::vector<Refusal> TakeSystemFolderRefusals() { return std::exchange(systemRefusals_, {}); }

    // Told after rows were appended and after a row was deleted, so that a
    // view can follow.
    std::function<void()> onAppended;
    std::function<void(size_t index)> onRemoved;

private:
    struct Entry {
        Row row;
        std::string key;     // DuplicateKey(row.path)
        uint64_t sequence;   // rises with every append, so it rises along the rows
    };

    void Append(const std::string& path, std::string key, ItemKind kind);
    bool IsDuplicateKey(const std::string& key, int count) const;
    // The path rule every source of items meets.
    bool MayAdd(const std::string& path);

    std::deque<Entry> rows_;
    // For every key, the sequence numbers of the rows that carry it, lowest
    // first: the lowest one is the row a front-to-back scan would meet first.
    std::unordered_map<std::string, std::vector<uint64_t>> byKey_;
    uint64_t nextSequence_ = 0;
    int fileCount_ = 0;
    int folderCount_ = 0;
    int redirectedCount_ = 0;
    std::vector<Refusal> systemRefusals_;
};

}  // namespace vx
