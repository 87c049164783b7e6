// EraseFolder (see erase_engine.h): the walk of a folder tree, listed
// breadth first, its files wiped in listing order, its folders removed
// deepest first, and what stays kept with every folder above it.
#include "erase_engine.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/operations/checked_handle.h"
#include "app/operations/entry_wipe.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {
namespace {

using namespace engine;

const size_t kNoFolder = static_cast<size_t>(-1);

// One folder tree as the erase goes through it.
struct Tree {
    struct Folder {
        std::wstring path;  // ends with "\\"
        std::string shown;  // the same, as the user sees it
        Entry entry;
        size_t parent;
        bool keeps;  // something inside stays, so the folder stays too
    };
    struct File {
        std::wstring path;
        std::string shown;
        Entry entry;
        size_t parent;
    };
    std::wstring topFinal;        // empty when the top is not entered
    std::vector<Folder> folders;  // the top first, then in listing order
    std::vector<File> files;      // in listing order
    bool root = false;            // the top is a drive's or a share's root
    bool rootStreams = false;     // the root keeps named streams of its own
    bool notFound = false;        // nothing was at the top's path to begin with
    bool another = false;         // the top is another entry than the one added
    bool allGone = true;          // every entry met went, the top included

    void Keep(size_t folder) {
        allGone = false;
        for (; folder != kNoFolder && !folders[folder].keeps; folder = folders[folder].parent)
            folders[folder].keeps = true;
    }
};

// The top is looked at once, through one handle: whether it is there, a
// link (never entered), the entry it was added as, and its final path,
// which bounds the tree. A link put in its place after that look leads the
// walk nowhere: every folder listed must lie inside that final path.
Tree TopOfTree(const std::string& top, const std::wstring& topPath, const ItemIdentity& added) {
    Tree tree;
    tree.root = IsRootPath(topPath);
    std::wstring bare = WithoutBackslash(topPath);
    UniqueFile handle(CreateFileW(tree.root ? topPath.c_str() : bare.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, kOpenEntry, nullptr));
    Entry entry;
    if (!handle) {
        DWORD error = GetLastError();
        tree.notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        // Something that cannot be opened is not entered; it stays.
        if (!tree.notFound) entry = Inspect(topPath);
    } else if (tree.root) {
        // A root is no link; the letter or share that names it is checked
        // by its identity.
        entry = Inspect(topPath);
        entry.exists = true;
        tree.topFinal = FinalPath(handle.get());
        // A root cannot go, and neither do its own named streams: what it
        // holds may be erased, the root itself is not.
        tree.rootStreams = HoldsNamedStreams(handle.get());
    } else {
        entry.exists = true;
        entry.name = bare.substr(FolderOf(bare).size());
        Checked checked;
        OnHandle on;
        if (!IsOnEntry(handle.get(), bare, entry, checked, on)) {
            // The open went through a link: a link, never entered.
            entry.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        } else {
            entry.attributes = on.attributes;
            if (!on.link) tree.topFinal = checked.final;
        }
    }
    if (handle && added.known && !(IdentityOf(handle.get(), tree.root) == added)) {
        tree.another = true;
        tree.topFinal.clear();
    }
    tree.folders.push_back({topPath, top, std::move(entry), kNoFolder, false});
    return tree;
}

// Adds one folder's entries to the tree; its folders that are no links are
// queued to be listed in turn.
void ListFolder(Tree& tree, size_t index, std::deque<size_t>& pending, EraseObserver& observer) {
    const std::wstring path = tree.folders[index].path;
    const std::string shown = tree.folders[index].shown;
    auto folderFinal = std::make_shared<const std::wstring>(FinalPathOfFolder(path));
    // A folder whose path leads elsewhere by now is not listed, so what it
    // holds is not known to be gone.
    if (!IsWithin(*folderFinal, tree.topFinal)) {
        tree.Keep(index);
        return;
    }
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW((path + L"*").c_str(), &data));
    if (!find) {
        // An empty root lists nothing; a folder that cannot be listed keeps
        // what it holds, and a root is not erased.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) tree.Keep(index);
        return;
    }
    do {
        observer.Idle();
        const wchar_t* name = data.cFileName;
        if (!wcscmp(name, L".") || !wcscmp(name, L"..")) continue;
        // A name is appended to its folder only as one name; anything that
        // could climb out or name a stream stays where it is.
        if (wcspbrk(name, L"\\/:")) {
            tree.Keep(index);
            continue;
        }
        std::wstring entryPath = path + name;
        std::string entryShown = shown + Utf8(name);
        Entry listed{true, data.dwFileAttributes, name, true, folderFinal};
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file link is wiped as a link: WipeEntry removes it alone.
            tree.files.push_back({std::move(entryPath), std::move(entryShown), std::move(listed), index});
            continue;
        }
        if (!IsLinkEntry(entryPath, listed)) pending.push_back(tree.folders.size());
        tree.folders.push_back({entryPath + L'\\', entryShown + '\\', std::move(listed), index, false});
    } while (FindNextFileW(find.get(), &data));
    // A listing cut short leaves entries unseen.
    if (GetLastError() != ERROR_NO_MORE_FILES) tree.Keep(index);
}

// Breadth first from the top. False on Cancel.
bool ListTree(Tree& tree, EraseObserver& observer) {
    std::deque<size_t> pending;
    if (!tree.topFinal.empty()) pending.push_back(0);
    while (!pending.empty()) {
        if (observer.CancelRequested()) return false;
        size_t index = pending.front();
        pending.pop_front();
        ListFolder(tree, index, pending, observer);
    }
    return true;
}

// The name the prompt gives the folder that holds a file: its own name, or
// a drive's or share's root as it is written ("Q:\\", "\\\\server\\share").
std::string FolderName(std::string folder) {
    if (vx::IsRootPath(folder)) {
        if (folder.size() > 3) folder.pop_back();
        return folder;
    }
    folder.pop_back();
    return FileNamePart(folder);
}

// Wipes the files in listing order, asking the observer about each that
// resists. False after Stop or Cancel.
bool WipeFiles(Tree& tree, EraseObserver& observer) {
    int total = static_cast<int>(tree.files.size());
    observer.FolderFilesFound(total);
    bool retry = false;
    for (size_t k = 0; k < tree.files.size();) {
        if (observer.CancelRequested()) return false;
        const Tree::File& file = tree.files[k];
        std::string folderPart = FolderPart(file.shown);
        observer.FileStarted(FileNamePart(file.shown), folderPart, static_cast<int>(k) + 1, total);
        observer.Idle();
        // The listing's look at the file serves its first try; a try again
        // looks at it afresh, still by the listed name in the listed folder,
        // so that nothing swapped in since leads the wipe elsewhere.
        Entry entry = file.entry;
        if (retry) {
            Entry fresh = Inspect(file.path);
            entry.exists = fresh.exists;
            entry.attributes = fresh.attributes;
        }
        retry = false;
        if (WipeEntry(file.path, entry, &observer) == ItemOutcome::Erased) {
            ++k;
            continue;
        }
        CannotDeleteAnswer answer = observer.CannotDelete(FileNamePart(file.shown), FolderName(folderPart));
        if (answer == CannotDeleteAnswer::TryAgain) {
            retry = true;
            continue;
        }
        if (answer != CannotDeleteAnswer::Skip) return false;
        tree.Keep(file.parent);
        ++k;
    }
    return true;
}

// Deepest first, the top last. A folder that keeps something stays as it
// is, and a drive's root is never removed: it cannot be.
void RemoveFolders(Tree& tree, EraseObserver& observer) {
    for (size_t k = tree.folders.size(); k-- > 0;) {
        const Tree::Folder& folder = tree.folders[k];
        if (folder.keeps || (k == 0 && tree.root)) continue;
        if (!RemoveFolderEntry(folder.path, folder.entry, observer)) tree.Keep(k);
    }
}

}  // namespace

ItemOutcome EraseFolderItem(const std::string& path, const ItemIdentity& added, EraseObserver& observer) {
    std::string top = path;
    if (top.empty() || top.back() != '\\') top += '\\';
    std::wstring topPath;
    if (!TrySystemPath(top, topPath)) return ItemOutcome::Stayed;
    observer.FolderListing();
    Tree tree = TopOfTree(top, topPath, added);
    // A folder that is not there was not erased: it may have been moved,
    // everything in it with it.
    if (tree.notFound) return ItemOutcome::NotFound;
    if (tree.another) return ItemOutcome::AnotherEntry;
    // A root that cannot be reached is not erased, though nothing of it is
    // listed to stay; a folder row is erased only as a folder.
    if (tree.root && tree.topFinal.empty()) return ItemOutcome::Stayed;
    const Entry& entry = tree.folders[0].entry;
    if (entry.exists && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return ItemOutcome::Stayed;
    if (!ListTree(tree, observer) || !WipeFiles(tree, observer)) return ItemOutcome::Stayed;
    observer.RemovingFolders();
    observer.Idle();
    RemoveFolders(tree, observer);
    // Every entry met must have gone, the top too (a root stays: it counts
    // as erased when everything listed in it went).
    return tree.allGone && !tree.rootStreams ? ItemOutcome::Erased : ItemOutcome::Stayed;
}

bool EraseFolder(const std::string& path, EraseObserver& observer) {
    return EraseFolderItem(path, ItemIdentity(), observer) == ItemOutcome::Erased;
}

}  // namespace vx
