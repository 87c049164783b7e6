// The free-space wipe's progress window (Form9, "Wiping free space -
// Vornimax"): bytes written of the free space, then the small files; its
// Cancel stops the wipe, which then removes what it wrote.
#include "free_space_window.h"

#include <cstdio>

#include "ui/application.h"

using ui::Align;
using ui::Kind;

TForm9* Form9 = nullptr;

namespace {

const ui::FormSpec kForm = {
    "TForm9", "Wiping free space - Vornimax", WS_POPUP | WS_CAPTION | WS_BORDER,
    WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, 368, 97, true, ui::Position::DesktopCenter, nullptr, 0,
};

// clang-format off
const ui::ControlSpec kControls[] = {
//   id                    name            kind               parent align        left top w    h   text                    hint     flags          tab
    {TForm9::L1,           "L1",           Kind::Label,       0,     Align::None, 8,   8,  353, 13, "",                     nullptr, ui::kNoPrefix, -1},
    {TForm9::L2,           "L2",           Kind::Label,       0,     Align::None, 8,   24, 353, 13, "",                     nullptr, ui::kNoPrefix, -1},
    {TForm9::ProgressBar1, "ProgressBar1", Kind::ProgressBar, 0,     Align::None, 8,   42, 353, 17, nullptr,                nullptr, 0,             -1},
    {TForm9::L3,           "L3",           Kind::Label,       0,     Align::None, 8,   72, 265, 13, "Provided by Vornimax.", nullptr, ui::kBold,     -1},
    {TForm9::Button1,      "Button1",      Kind::Button,      0,     Align::None, 286, 66, 75,  25, "&Cancel",              nullptr, 0,             0},
};
// clang-format on

// The bar counts in units of this many bytes, so that its range fits an int.
const uint64_t kBarUnit = 1u << 20;

// The window's view of a wipe.
class WipeView : public vx::FreeSpaceObserver {
public:
    WipeView(TForm9& form, const std::string& drive) : form_(form), drive_(drive) {}

    void FillStarted(uint64_t freeBytes) override {
        form_.SetText(TForm9::L1, "Writing zeros into the free space of " + drive_ + "...");
        form_.SetProgressRange(TForm9::ProgressBar1, static_cast<int>(freeBytes / kBarUnit) + 1);
        form_.DeferPainting(TForm9::L2);
        form_.DeferPainting(TForm9::ProgressBar1);
    }
    void BytesWritten(uint64_t written, uint64_t freeBytes) override {
        form_.ShowText(TForm9::L2, ByteSize(written) + " of " + ByteSize(freeBytes));
        form_.SetProgressPosition(TForm9::ProgressBar1, static_cast<int>(written / kBarUnit));
    }
    void SmallFilesWritten(uint64_t files) override {
        form_.ShowText(TForm9::L2, "Small files: " + std::to_string(files));
    }
    void RemovingFill() override {
        form_.ShowText(TForm9::L1, "Deleting the fill files...");
        form_.PaintDeferred();
        ui::app.ProcessMessages();
    }
    void Idle() override { pump_.Pump(); }
    bool CancelRequested() override { return form_.CancelRequested; }

private:
    TForm9& form_;
    std::string drive_;
    ui::ThrottledPump pump_;
};

}  // namespace

std::string ByteSize(uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes);
    size_t unit = 0;
    while (size >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
    return text;
}

TForm9::TForm9() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

void TForm9::FormCreate() { CancelRequested = false; }

bool TForm9::FormClose() { return false; }

void TForm9::Command(int id, int code) {
    if (id == Button1 && code == BN_CLICKED) CancelRequested = true;
}

vx::FreeSpaceOutcome RunFreeSpaceWindow(HWND mainWindow, const std::string& folder) {
    // However the wipe ends, the window goes and the main window comes back.
    ui::Serving<TForm9> form(Form9, mainWindow);
    form->SetText(TForm9::L1, "Preparing...Please wait.");
    form->Show();
    ui::app.ProcessMessages();
    WipeView view(*form, vx::DriveOf(folder));
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(folder, view);
    form->PaintDeferred();
    return outcome;
}
