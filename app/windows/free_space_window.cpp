// The free-space wipe's progress window (Form9, "Wiping free space -
// Vornimax"): each phase with how far it got, its rate and the time it has
// left; its Cancel stops the wipe in any phase, which then removes what it
// wrote.
#include "free_space_window.h"

#include <memory>

#include "app/operations/phase_clock.h"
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

// The window's view of a wipe: each phase's progress with its rate and the
// time it has left.
class WipeView : public vx::FreeSpaceObserver {
public:
    WipeView(TForm9& form, const std::string& volume) : form_(form), volume_(volume) {}

    void Progress(vx::FreeSpacePhase phase, uint64_t done, uint64_t total) override {
        uint64_t now = GetTickCount64();
        if (done == 0 || phase != phase_) StartPhase(phase, total, now);
        std::string rate, left = vx::DurationText(clock_.SecondsLeft(done, total, now));
        double perSecond = clock_.Rate(done, now);
        switch (phase) {
        case vx::FreeSpacePhase::Filling:
            rate = perSecond > 0 ? ", " + ByteSize(static_cast<uint64_t>(perSecond)) + "/s" : "";
            form_.ShowText(TForm9::L2, ByteSize(done) + (total ? " of " + ByteSize(total) : " written") + rate +
                                           ", time left: " + left);
            form_.SetProgressPosition(TForm9::ProgressBar1, static_cast<int>(done / kBarUnit));
            break;
        case vx::FreeSpacePhase::Counting:
            form_.ShowText(TForm9::L2, std::to_string(done) + " files and folders found");
            break;
        case vx::FreeSpacePhase::FileTable:
        case vx::FreeSpacePhase::Removing:
        case vx::FreeSpacePhase::Tips:
        case vx::FreeSpacePhase::Entries:
            rate = perSecond > 0 ? ", " + std::to_string(static_cast<uint64_t>(perSecond)) + " a second" : "";
            // No total, no time left: the file table does not say how many
            // free records it still has.
            form_.ShowText(TForm9::L2, std::to_string(done) + (total ? " of " + std::to_string(total) : "") +
                                           (phase == vx::FreeSpacePhase::Entries ? " folders" : " files") + rate +
                                           (total ? ", time left: " + left : ""));
            if (total) form_.SetProgressPosition(TForm9::ProgressBar1, static_cast<int>(done * 1000 / total));
            break;
        }
        if (phase == vx::FreeSpacePhase::Removing && (done == 0 || done == total)) {
            form_.PaintDeferred();
            ui::app.ProcessMessages();
        }
    }
    void Idle() override { pump_.Pump(); }
    bool CancelRequested() override { return form_.CancelRequested; }

private:
    void StartPhase(vx::FreeSpacePhase phase, uint64_t total, uint64_t now) {
        if (phase == phase_ && started_) return;
        phase_ = phase;
        started_ = true;
        clock_.Start(now);
        switch (phase) {
        case vx::FreeSpacePhase::Filling:
            form_.SetText(TForm9::L1, "Writing zeros into the free space of " + volume_ + "...");
            form_.SetProgressRange(TForm9::ProgressBar1, static_cast<int>(total / kBarUnit) + 1);
            break;
        case vx::FreeSpacePhase::FileTable:
            form_.SetText(TForm9::L1, "Writing over the free records of the file table...");
            form_.SetProgressRange(TForm9::ProgressBar1, 1000);
            form_.SetProgressPosition(TForm9::ProgressBar1, 1000);
            break;
        case vx::FreeSpacePhase::Removing:
            form_.SetText(TForm9::L1, "Deleting the fill files...");
            form_.SetProgressRange(TForm9::ProgressBar1, 1000);
            form_.SetProgressPosition(TForm9::ProgressBar1, 0);
            break;
        case vx::FreeSpacePhase::Counting:
            form_.SetText(TForm9::L1, "Counting the files and folders of " + volume_ + "...");
            form_.SetProgressRange(TForm9::ProgressBar1, 1000);
            form_.SetProgressPosition(TForm9::ProgressBar1, 0);
            break;
        case vx::FreeSpacePhase::Tips:
            form_.SetText(TForm9::L1, "Writing zeros past the ends of the files...");
            form_.SetProgressRange(TForm9::ProgressBar1, 1000);
            form_.SetProgressPosition(TForm9::ProgressBar1, 0);
            break;
        case vx::FreeSpacePhase::Entries:
            form_.SetText(TForm9::L1, "Writing over the deleted entries of the folders...");
            form_.SetProgressRange(TForm9::ProgressBar1, 1000);
            form_.SetProgressPosition(TForm9::ProgressBar1, 0);
            break;
        }
        form_.DeferPainting(TForm9::L2);
        form_.DeferPainting(TForm9::ProgressBar1);
    }

    TForm9& form_;
    std::string volume_;
    vx::FreeSpacePhase phase_ = vx::FreeSpacePhase::Filling;
    bool started_ = false;
    vx::PhaseClock clock_;
    ui::ThrottledPump pump_;
};

// The start-up clean-up's view: nothing until it has taken a moment, then
// the progress window with its count, and no Cancel (what stays would only
// wait for the next start).
class CleanUpView : public vx::FreeSpaceObserver {
public:
    void Progress(vx::FreeSpacePhase, uint64_t done, uint64_t) override {
        if (!form_ && GetTickCount64() - started_ < kQuietMs) return;
        if (!form_) {
            form_ = std::make_unique<ui::Serving<TForm9>>(Form9, nullptr);
            (*form_)->SetText(TForm9::L1, "Deleting the files of a free-space wipe that did not end...");
            EnableWindow((*form_)->Item(TForm9::Button1), FALSE);
            (*form_)->Show();
        }
        (*form_)->ShowText(TForm9::L2, std::to_string(done) + " files deleted");
        ui::app.ProcessMessages();
    }
    void Idle() override {
        if (form_) pump_.Pump();
    }
    bool CancelRequested() override { return false; }

private:
    static const uint64_t kQuietMs = 1500;
    uint64_t started_ = GetTickCount64();
    std::unique_ptr<ui::Serving<TForm9>> form_;
    ui::ThrottledPump pump_;
};

}  // namespace

void RemoveLeftoverFillShowingProgress() {
    CleanUpView view;
    vx::RemoveLeftoverFill(&view);
}

TForm9::TForm9() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

void TForm9::FormCreate() { CancelRequested = false; }

bool TForm9::FormClose() { return false; }

void TForm9::Command(int id, int code) {
    if (id == Button1 && code == BN_CLICKED) CancelRequested = true;
}

vx::FreeSpaceOutcome RunFreeSpaceWindow(HWND mainWindow, const vx::FreeSpaceVolume& volume,
                                        const vx::FreeSpaceReach& reach) {
    // However the wipe ends, the window goes and the main window comes back.
    ui::Serving<TForm9> form(Form9, mainWindow);
    form->SetText(TForm9::L1, "Preparing...Please wait.");
    form->Show();
    ui::app.ProcessMessages();
    WipeView view(*form, volume.name);
    vx::FreeSpaceOutcome outcome = vx::WipeFreeSpace(volume, view, reach);
    form->PaintDeferred();
    return outcome;
}
