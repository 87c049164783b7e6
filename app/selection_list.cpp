#include "selection_list.h"

#include <windows.h>

namespace vx {

const char kFileWord[] = "File";
const char kFolderWord[] = "Folder";

namespace {

std::string Upper(std::string text) {
    if (!text.empty()) CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool SelectionList::IsDuplicate(const std::string& path, int count) const {
    std::string wanted = Upper(path);
    for (int i = 0; i < count && static_cast<size_t>(i) < rows_.size(); ++i)
        if (Upper(rows_[static_cast<size_t>(i)].path) == wanted) return true;
    return false;
}

void SelectionList::Append(const std::string& path, const char* kind) {
    rows_.push_back(Row{path, kind});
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
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    if (IsDuplicate(folder, count)) return false;
    Append(folder, kFolderWord);
    ++folderCount_;
    return true;
}

void SelectionList::RemoveAt(size_t index) {
    if (rows_[index].kind == kFileWord)
        --fileCount_;
    else
        --folderCount_;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    if (onRemoved) onRemoved(index);
}

}  // namespace vx
