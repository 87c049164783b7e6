// The erase progress window (Form4, "Deleting - Vornimax"): shows an erase
// run row by row and file by file; its Cancel stops the run.
#include "erase_window.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "app/operations/erase_run.h"
#include "app/windows/cannot_delete_window.h"
#include "common/path_parts.h"
#include "ui/application.h"

using ui::Align;
using ui::Kind;

TForm4* Form4 = nullptr;

namespace {

// Topmost, with no system menu and so no close box: Cancel is the only way to end a run from the
// window.
const ui::FormSpec kForm = {
    "TForm4", "Deleting - Vornimax", WS_POPUP | WS_CAPTION | WS_BORDER, WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, 368, 157,
    true, ui::Position::DesktopCenter, nullptr, 0,
};

// clang-format off
const ui::ControlSpec kControls[] = {
//   id                    name            kind                parent align        left top  w    h   text                    hint     flags                       tab
    {TForm4::Animate1,     "Animate1",     Kind::Animation,    0,     Align::Top,  0,   0,   368, 60, nullptr,                nullptr, 0,                          -1},
    {TForm4::L1,           "L1",           Kind::Label,        0,     Align::None, 4,   60,  357, 13, "L1",                   nullptr, ui::kNoPrefix,              -1},
    {TForm4::Button1,      "Button1",      Kind::Button,       0,     Align::None, 280, 128, 75,  25, "&Cancel",              nullptr, 0,                          1},
    {TForm4::L2,           "L2",           Kind::Label,        0,     Align::None, 4,   73,  357, 13, "L1",                   nullptr, ui::kNoPrefix,              -1},
    {TForm4::ProgressBar1, "ProgressBar1", Kind::ProgressBar,  0,     Align::None, 80,  86,  285, 17, nullptr,                nullptr, 0,                          -1},
    {TForm4::L3,           "L3",           Kind::Label,        0,     Align::None, 8,   134, 265, 13, "Provided by Vornimax.", nullptr, ui::kBold,                  -1},
    {TForm4::ProgressBar2, "ProgressBar2", Kind::ProgressBar,  0,     Align::None, 80,  103, 285, 17, nullptr,                nullptr, ui::kHidden,                -1},
    {TForm4::Label1,       "Label1",       Kind::Label,        0,     Align::None, 0,   104, 76,  13, "0/0",                  nullptr, ui::kRightAligned | ui::kHidden, -1},
    {TForm4::Label2,       "Label2",       Kind::Label,        0,     Align::None, 0,   88,  76,  13, "0/0",                  nullptr, ui::kRightAligned,          -1},
};
// clang-format on
// The counts stand right-aligned before their bars, with room for five
// digits a side ("25510/25520").

const int kShellDeleteAnimation = 164;
// ACM_PLAY below plays frames 0 to this one and, with -1 repetitions, repeats them until the
// control is closed.
const int kAnimationStopFrame = 24;

// Count(3, 10) gives "3/10".
std::string Count(size_t number, size_t total) { return std::to_string(number) + "/" + std::to_string(total); }

// The window's view of a run: each event becomes texts, counts and bars.
class RunView : public vx::EraseRunObserver {
public:
    explicit RunView(TForm4& form) : form_(form) {}

    // A run of zero or one row leaves the rows bar and its count hidden as the form was built.
    // With more rows, the file bar and its count show only when folders are involved; three file
    // rows show just the rows bar, ranged 0 to 3, and "0/3". ProcessMessages lets that layout
    // paint before the first item starts.
    void RunStarted(size_t rows, bool folders) override {
        if (rows <= 1) return;
        form_.SetVisible(TForm4::ProgressBar1, folders);
        form_.SetVisible(TForm4::Label2, folders);
        form_.SetVisible(TForm4::ProgressBar2, true);
        form_.SetProgressRange(TForm4::ProgressBar2, static_cast<int>(rows));
        form_.SetProgressPosition(TForm4::ProgressBar2, 0);
        form_.SetText(TForm4::Label1, Count(0, rows));
        form_.SetVisible(TForm4::Label1, true);
        ui::app.ProcessMessages();
    }
    // L3 replaces its credit line with the row's full path. A folder's row moves the rows bar only
    // in ItemDone, and only when it was erased, so a run with a folder left standing ends with the
    // bar short.
    void ItemStarted(const vx::Row& row, size_t number, size_t total) override {
        form_.ShowLine(TForm4::L3, row.path);
        form_.ShowLine(TForm4::Label1, Count(number, total));
        if (!row.IsFolder()) {
            // A file's row moves the rows bar whatever becomes of it.
            ShowStatus(vx::FileNamePart(row.path), "");
            form_.ShowLine(TForm4::Label2, "1/1");
            form_.StepProgress(TForm4::ProgressBar2);
        }
        Idle();
    }
    // Any outcome other than NotFound is recorded as NotTheAdded; RunEraseWindow hands both lists
    // back to the caller.
    void ItemNotTouched(const vx::Row& row, vx::ItemOutcome why) override {
        (why == vx::ItemOutcome::NotFound ? form_.NotFound : form_.NotTheAdded).push_back(row.path);
    }
    void ItemDone(const vx::Row& row, bool erased) override {
        if (row.IsFolder() && erased) form_.StepProgress(TForm4::ProgressBar2);
    }

    // The file bar returns to 0 before FolderFilesFound gives it the new folder's range.
    void FolderListing() override {
        ShowStatus("Preparing...Please wait.", "");
        form_.SetProgressPosition(TForm4::ProgressBar1, 0);
    }
    void FolderFilesFound(int total) override { form_.SetProgressRange(TForm4::ProgressBar1, total); }
    // Each file of a folder advances the file bar by one and shows, for example, "4/120" beside
    // it.
    void FileStarted(const std::string& name, const std::string& folder, int number, int total) override {
        ShowStatus(name, "From: " + folder);
        form_.ShowLine(TForm4::Label2, Count(static_cast<size_t>(number), static_cast<size_t>(total)));
        form_.StepProgress(TForm4::ProgressBar1);
    }
    void RemovingFolders() override { ShowStatus("Remove all empty sub-folders...Please wait.", ""); }
    vx::CannotDeleteAnswer CannotDelete(const std::string& fileName, const std::string& folderName) override {
        // Deferred texts are painted first, so the window shows the file in question before the
        // modal prompt blocks it.
        form_.PaintDeferred();  // the window shows the file it asks about
        // The prompt is owned by this window and so stays above it.
        return AskCannotDelete(form_.Handle(), fileName, folderName);
    }
    // Called at every entry listed and every file.
    void Idle() override { pump_.Pump(); }
    // The engine polls this; Command sets the flag when Cancel is clicked.
    bool CancelRequested() override { return form_.CancelRequested; }
    void LeftInFreeSpace(const std::string& volume) override {
        std::vector<std::string>& volumes = form_.LeftInFreeSpace;
        // Volumes are compared through DuplicateKey, so "c:\" after "C:\" is not recorded again
        // and the first spelling is the one kept.
        std::string key = vx::DuplicateKey(volume);
        if (std::none_of(volumes.begin(), volumes.end(),
                         [&](const std::string& known) { return vx::DuplicateKey(known) == key; }))
            volumes.push_back(volume);
    }

private:
    // Both lines go through ShowLine, so an unchanged line is not set again.
    void ShowStatus(const std::string& line1, const std::string& line2) {
        form_.ShowLine(TForm4::L1, line1);
        form_.ShowLine(TForm4::L2, line2);
    }

    TForm4& form_;
    ui::ThrottledPump pump_;
};

}  // namespace

TForm4::TForm4() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

void TForm4::FormCreate() {
    CancelRequested = false;
    ListItems = nullptr;
    // The shell's animation where the system has it; a still strip otherwise.
    HWND animation = Item(Animate1);
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    if (!shell) shell = LoadLibraryW(L"shell32.dll");  // stays loaded for the process, like the system's own use
    if (shell && SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(shell),
                              reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kShellDeleteAnimation))))
        SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, kAnimationStopFrame));
}

bool TForm4::FormClose() { return false; }

void TForm4::ShowLine(int id, const std::string& text) {
    // Skips texts that did not change, which saves work when the same folder line is shown for
    // every file.
    if (Text(id) != text) ShowText(id, text);
}

void TForm4::Command(int id, int code) {
    if (id == Button1 && code == BN_CLICKED) CancelRequested = true;
}

namespace {

// However a run ends, the window shows where it got to.
struct ShowAtEnd {
    TForm4& form;
    // Runs on a normal return and during an exception alike, so the last deferred texts are
    // painted either way.
    ~ShowAtEnd() { form.PaintDeferred(); }
};

}  // namespace

bool TForm4::EraseFolder(const std::string& path) {
    ShowAtEnd show{*this};
    RunView view(*this);
    return vx::EraseFolder(path, view);
}

// ListItems is null after FormCreate; the caller must set it first, as RunEraseWindow does.
bool TForm4::EraseListItems() {
    ShowAtEnd show{*this};
    RunView view(*this);
    // Each run builds a fresh RunView over this form; the lists it fills persist on the form until
    // the form goes.
    return vx::EraseRows(*ListItems, view);
}

vx::BinEraseOutcome TForm4::EraseBinItems(const vx::RecycleBin& bin) {
    ShowAtEnd show{*this};
    RunView view(*this);
    return vx::EraseRecycleBin(bin, view);
}

EraseRunEnd RunEraseWindow(HWND mainWindow, vx::SelectionList& list) {
    // However the run ends, the window goes and the main window comes back.
    ui::Serving<TForm4> form(Form4, mainWindow);
    form->ListItems = &list;
    form->Show();
    form->EraseListItems();
    // The three lists are copied into the result before `form` is destroyed at the end of this
    // scope.
    return {form->LeftInFreeSpace, form->NotFound, form->NotTheAdded};
}

vx::BinEraseOutcome RunBinEraseWindow(HWND mainWindow, const vx::RecycleBin& bin,
                                      std::vector<std::string>& leftInFreeSpace) {
    ui::Serving<TForm4> form(Form4, mainWindow);
    form->Show();
    vx::BinEraseOutcome outcome = form->EraseBinItems(bin);
    // Copied out before the form goes, as the caller's vector outlives it.
    leftInFreeSpace = form->LeftInFreeSpace;
    return outcome;
}
