// The free-space wipe's progress window: fills the free space of a folder's
// volume and shows how far it got.
#pragma once

#include <windows.h>

#include <string>

#include "app/operations/free_space_wipe.h"
#include "app/operations/phase_clock.h"
#include "ui/form.h"

class TForm9 : public ui::Form {
public:
    enum Id { L1 = 100, L2, ProgressBar1, L3, Button1 };

    TForm9();
    bool CancelRequested = false;

protected:
    void FormCreate() override;
    // A close request from the system is refused: the wipe ends by itself.
    bool FormClose() override;
    void Command(int id, int code) override;
};

// The window while a wipe runs; nullptr otherwise.
extern TForm9* Form9;

// Runs the wipe of `volume`'s free space under a new TForm9 owned by
// `mainWindow`, which is disabled meanwhile and given back on every way out.
vx::FreeSpaceOutcome RunFreeSpaceWindow(HWND mainWindow, const vx::FreeSpaceVolume& volume,
                                        const vx::FreeSpaceReach& reach = vx::FreeSpaceReach());

// At start-up, before the main window: RemoveLeftoverFill, under the
// progress window once it takes more than a moment (a fill of millions of
// small files).
void RemoveLeftoverFillShowingProgress();

using vx::FreeSpaceEndText;

// The windows say byte counts as the operations do.
using vx::ByteSize;
