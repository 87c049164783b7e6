// The main window's selection list: adding, removing and the totals.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "form1.h"
#include "form8.h"
#include "path_parts.h"
#include "win_handles.h"

namespace {

const DWORD kFileNameBufferSize = 65519;
const UINT kDropNameBufferSize = 800;

struct DropTraits {
    static HDROP invalid() { return nullptr; }
    static void close(HDROP drop) { DragFinish(drop); }
};
using UniqueDrop = vx::Unique<HDROP, DropTraits>;

// The full paths in a file-open dialog's result: one path, or a folder
// followed by the names chosen in it, each ended by a NUL, the whole list
// by a second NUL.
std::vector<std::string> ChosenPaths(const std::vector<char>& buffer, WORD fileOffset) {
    std::vector<std::string> paths;
    if (fileOffset == 0 || buffer[fileOffset - 1] != '\0') {
        paths.emplace_back(buffer.data());
        return paths;
    }
    std::string folder = buffer.data();
    if (!vx::FileNamePart(folder).empty()) folder += '\\';  // a drive root has its "\" already
    for (const char* name = buffer.data() + fileOffset; *name; name += lstrlenA(name) + 1)
        paths.push_back(folder + name);
    return paths;
}

}  // namespace

bool TForm1::AddFileItem(const std::string& path, int count) { return list_.AddFile(path, count); }

bool TForm1::AddFolderItem(const std::string& path, int count) { return list_.AddFolder(path, count); }

void TForm1::UpdateTotals() {
    PaintDeferred();
    SetStatusText(StatusBar1, 0, std::to_string(FileCount()) + " Files");
    SetStatusText(StatusBar1, 1, std::to_string(FolderCount()) + " Folders");
    int selected = ListView_GetNextItem(Item(ListView1), -1, LVNI_SELECTED);
    if (selected >= 0 && static_cast<size_t>(selected) < list_.Count())
        SetStatusText(StatusBar2, 1, list_.At(static_cast<size_t>(selected)).path);
}

void TForm1::Button1Click() {
    int count = static_cast<int>(list_.Count());
    std::vector<char> buffer(kFileNameBufferSize, '\0');
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Handle();
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = kFileNameBufferSize;
    dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
                   OFN_ENABLESIZING;
    // A choice too long for the buffer fails like a cancel: nothing is added.
    if (!GetOpenFileNameA(&dialog)) return;
    for (const std::string& path : ChosenPaths(buffer, dialog.nFileOffset)) AddFileItem(path, count);
    UpdateTotals();
}

void TForm1::Button2Click() {
    char path[MAX_PATH] = {};
    BROWSEINFOA browse = {};
    browse.hwndOwner = Handle();
    browse.lpszTitle = "Select Folder";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
    if (!chosen) return;
    BOOL named = SHGetPathFromIDListA(chosen, path);
    CoTaskMemFree(chosen);
    if (!named) return;
    AddFolderItem(path, static_cast<int>(list_.Count()));
    UpdateTotals();
}

void TForm1::Button3Click() {
    // From the last row up, so that deleting a row leaves the indexes of
    // the rows still to visit as they were.
    HWND view = Item(ListView1);
    std::vector<size_t> selected;
    for (int i = ListView_GetNextItem(view, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(view, i, LVNI_SELECTED))
        selected.push_back(static_cast<size_t>(i));
    for (auto row = selected.rbegin(); row != selected.rend(); ++row)
        if (*row < list_.Count()) list_.RemoveAt(*row);
    UpdateTotals();
}

void TForm1::ListView1Click() { UpdateTotals(); }

void TForm1::AddDroppedItems(HDROP drop) {
    UniqueDrop release(drop);  // even when the batch ends by an exception
    std::vector<char> name(kDropNameBufferSize, '\0');
    UINT dropped = DragQueryFileA(drop, 0xFFFFFFFF, name.data(), kDropNameBufferSize);
    // Only the rows there before the drop are searched for duplicates.
    int count = static_cast<int>(list_.Count());
    std::string path;
    RunItemBatch(
        Handle(), "Adding selected files/folders to the list, please wait...", dropped,
        [&](size_t i) {
            DragQueryFileA(drop, static_cast<UINT>(i), name.data(), kDropNameBufferSize);
            path = name.data();
            return vx::FileNamePart(path);
        },
        [&](size_t) {
            DWORD attributes = GetFileAttributesA(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                AddFolderItem(path, count);
            else
                AddFileItem(path, count);
        });
    release.reset();
    UpdateTotals();
}
