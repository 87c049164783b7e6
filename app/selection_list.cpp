#include "selection_list.h"

#include <windows.h>

#include <algorithm>

#include "path_parts.h"
#include "win_handles.h"

namespace vx {

const char kFileWord[] = "File";
const char kFolderWord[] = "Folder";

std::string DuplicateKey(const std::string& path) {
    std::string key = path;
    if (!key.empty()) CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

namespace {

// Searching for exactly that name, not asking for its attributes, keeps a
// folder from passing as a file.
bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA data;
    UniqueFind find(FindFirstFileA(path.c_str(), &data));
    return find && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A 0x5C byte that is the trail byte of a double-byte character is not a
// backslash.
bool EndsWithBackslash(const std::string& path) {
    return !path.empty() && path.back() == '\\' && FileNamePart(path).empty();
}

}  // namespace

bool SelectionList::IsDuplicate(const std::string& path, int count) const {
    if (count <= 0 || rows_.empty()) return false;
    auto found = byKey_.find(DuplicateKey(path));
    if (found == byKey_.end()) return false;
    // Rows are only ever appended, so sequence numbers rise along the list:
    // a row is among the first `count` exactly when its number is at most
    // that of row count-1.
    size_t last = std::min(static_cast<size_t>(count), rows_.size()) - 1;
    return found->second.front() <= rows_[last].sequence;
}

void SelectionList::Append(const std::string& path, const char* kind) {
    Entry entry{Row{path, kind}, DuplicateKey(path), nextSequence_++};
    byKey_[entry.key].push_back(entry.sequence);
    rows_.push_back(std::move(entry));
    if (onAppended) onAppended();
}

bool SelectionList::AddFile(const std::string& path, int count) {
    if (!FileExists(path) || IsDuplicate(path, count)) return false;
    Append(path, kFileWord);
    ++fileCount_;
    return true;
}

bool SelectionList::AddFolder(const std::string& path, int count) {
    if (!FolderExists(path)) return false;
    std::string folder = path;
    if (!EndsWithBackslash(folder)) folder += '\\';
    if (IsDuplicate(folder, count)) return false;
    Append(folder, kFolderWord);
    ++folderCount_;
    return true;
}

void SelectionList::RemoveAt(size_t index) {
    auto row = rows_.begin() + static_cast<std::ptrdiff_t>(index);
    if (row->row.kind == kFileWord)
        --fileCount_;
    else
        --folderCount_;
    auto key = byKey_.find(row->key);
    std::vector<uint64_t>& sequences = key->second;
    sequences.erase(std::lower_bound(sequences.begin(), sequences.end(), row->sequence));
    if (sequences.empty()) byKey_.erase(key);
    rows_.erase(row);
    if (onRemoved) onRemoved(index);
}

}  // namespace vx
