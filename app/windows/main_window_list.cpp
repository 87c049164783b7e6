// The main window's selection list: adding, removing and the totals.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "app/operations/erase_question.h"
#include "app/windows/batch_window.h"
#include "common/dropped_paths.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "main_window.h"
#include "ui/application.h"

namespace {

// The refused system folders one message names; more are counted.
const size_t kNamedRefusals = 10;

// Where the open dialog's result starts; grown while the user selects.
const DWORD kFileNameBufferSize = 65519;

struct DropTraits {
    static HDROP invalid() { return nullptr; }
    static void close(HDROP drop) { DragFinish(drop); }
};
using UniqueDrop = vx::Unique<HDROP, DropTraits>;

// The full paths in a file-open dialog's result: one path, or a folder
// followed by the names chosen in it, each ended by a NUL, the whole list
// by a second NUL. A name that is not whole UTF-16 is left out.
std::vector<std::string> ChosenPaths(const std::vector<wchar_t>& buffer, WORD fileOffset) {
    std::vector<std::string> paths;
    std::string path;
    if (fileOffset == 0 || buffer[fileOffset - 1] != L'\0') {
        if (vx::TryUtf8(buffer.data(), wcslen(buffer.data()), path)) paths.push_back(path);
        return paths;
    }
    std::string folder;
    if (!vx::TryUtf8(buffer.data(), wcslen(buffer.data()), folder)) return paths;
    if (!vx::FileNamePart(folder).empty()) folder += '\\';  // a drive root has its "\" already
    for (const wchar_t* name = buffer.data() + fileOffset; *name; name += wcslen(name) + 1)
        if (vx::TryUtf8(name, wcslen(name), path)) paths.push_back(folder + path);
    return paths;
}

// The open dialog writes its whole selection into one buffer: it is made
// large enough for what the user has selected so far, however much that is.
UINT_PTR CALLBACK GrowWithSelection(HWND child, UINT msg, WPARAM, LPARAM lp) {
    if (msg != WM_NOTIFY) return 0;
    auto* note = reinterpret_cast<OFNOTIFYW*>(lp);
    if (note->hdr.code != CDN_SELCHANGE) return 0;
    HWND dialog = GetParent(child);
    LRESULT folder = SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
    LRESULT spec = SendMessageW(dialog, CDM_GETSPEC, 0, 0);
    if (folder < 0 || spec < 0) return 0;
    // The names, quoted and apart, take more room in the box than NUL-ended
    // in the result.
    size_t needed = static_cast<size_t>(folder) + static_cast<size_t>(spec) + 2;
    OPENFILENAMEW* dialogData = note->lpOFN;
    if (needed <= dialogData->nMaxFile) return 0;
    auto* buffer = reinterpret_cast<std::vector<wchar_t>*>(dialogData->lCustData);
    buffer->resize(needed * 2, L'\0');
    dialogData->lpstrFile = buffer->data();
    dialogData->nMaxFile = static_cast<DWORD>(buffer->size());
    return 0;
}

}  // namespace

bool TForm1::AddFileItem(const std::string& path, int count) { return list_.AddFile(path, count); }

bool TForm1::AddFolderItem(const std::string& path, int count) { return list_.AddFolder(path, count); }

void TForm1::UpdateTotals() {
    PaintDeferred();
    // Every command that changes the rows ends here, with the list's scroll
    // bars up to date: the path column gives way to the vertical one.
    FitPathColumn();
    SetStatusText(StatusBar1, 0, std::to_string(FileCount()) + " Files");
    SetStatusText(StatusBar1, 1, std::to_string(FolderCount()) + " Folders");
    int selected = ListView_GetNextItem(Item(ListView1), -1, LVNI_SELECTED);
    if (selected >= 0 && static_cast<size_t>(selected) < list_.Count())
        SetStatusText(StatusBar2, 1, list_.At(static_cast<size_t>(selected)).path);
}

void TForm1::Button1Click() {
    int count = static_cast<int>(list_.Count());
    std::vector<wchar_t> buffer(kFileNameBufferSize, L'\0');
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Handle();
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lCustData = reinterpret_cast<LPARAM>(&buffer);
    dialog.lpfnHook = GrowWithSelection;
    dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
                   OFN_ENABLESIZING | OFN_ENABLEHOOK;
    // A choice that still does not fit fails like a cancel: nothing is added.
    if (!GetOpenFileNameW(&dialog)) return;
    for (const std::string& path : ChosenPaths(buffer, dialog.nFileOffset)) AddFileItem(path, count);
    UpdateTotals();
    ReportRefusedItems();
}

bool TForm1::ChooseFolder(const char* title, std::string& path) {
    std::wstring caption = vx::Wide(title);
    BROWSEINFOW browse = {};
    browse.hwndOwner = Handle();
    browse.lpszTitle = caption.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return false;
    // Asked for by name, so that no path is too long to be had.
    PWSTR name = nullptr;
    HRESULT named = SHGetNameFromIDList(chosen, SIGDN_FILESYSPATH, &name);
    CoTaskMemFree(chosen);
    bool converted = SUCCEEDED(named) && vx::TryUtf8(name, wcslen(name), path);
    CoTaskMemFree(name);
    return converted;
}

void TForm1::Button2Click() {
    std::string path;
    if (!ChooseFolder("Select Folder", path)) return;
    AddFolderItem(path, static_cast<int>(list_.Count()));
    UpdateTotals();
    ReportRefusedItems();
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
    // Every path whole, read in one walk of the drop's list.
    std::vector<std::string> paths = vx::DroppedPaths(reinterpret_cast<HGLOBAL>(drop));
    // Only the rows there before the drop are searched for duplicates.
    int count = static_cast<int>(list_.Count());
    RunItemBatch(
        Handle(), "Adding selected files/folders to the list, please wait...", paths.size(),
        [&](size_t i) { return vx::FileNamePart(paths[i]); },
        [&](size_t i) {
            if (vx::FolderExists(paths[i]))
                AddFolderItem(paths[i], count);
            else
                AddFileItem(paths[i], count);
        });
    release.reset();
    UpdateTotals();
    ReportRefusedItems();
}

void TForm1::ReportRefusedItems() {
    std::vector<vx::SelectionList::Refusal> system = list_.TakeSystemFolderRefusals();
    if (!system.empty()) {
        std::string text;
        size_t named = std::min(system.size(), kNamedRefusals);
        for (size_t i = 0; i < named; ++i) {
            text += "'" + system[i].path + "' was not added: ";
            text += vx::SystemFolderReason(system[i].folder);
            text += ", and erasing it would erase Windows.\n";
        }
        if (system.size() > named) text += "... and " + std::to_string(system.size() - named) + " more.\n";
        text.pop_back();
        ui::ShowMessageBox(Handle(), text, "Vornimax", MB_ICONWARNING);
    }
    if (list_.TakeRedirectedCount() == 0) return;
    ui::ShowMessageBox(Handle(),
                       "Items inside the Windows system folders were not added: on 64-bit Windows this 32-bit "
                       "Vornimax would reach other files than the ones you chose. The 64-bit Vornimax erases them.",
                       "Vornimax", MB_ICONWARNING);
}
