// The adding / preparing progress window (Form8) and the batch it runs.
#include "batch_window.h"

#include "ui/application.h"

using ui::Align;
using ui::Kind;

TForm8* Form8 = nullptr;

namespace {

// Fixed single border without title-bar buttons or system menu, above all
// other windows: nothing on it but Cancel can end the batch.
const ui::FormSpec kForm = {
    "TForm8", "Vornimax", WS_CAPTION, WS_EX_TOPMOST, 370, 155, true, ui::Position::DesktopCenter, nullptr, 0,
};

// clang-format off
const ui::ControlSpec kControls[] = {
//   id               name            kind               parent align        left top  w    h   text                                                         hint     flags           tab
    {TForm8::Label2,       "Label2",       Kind::Label,       0, Align::None, 8,   8,   353, 57, "Adding selected files/folders to the list, please wait...", nullptr, ui::kWordWrap,  -1},
    {TForm8::Label1,       "Label1",       Kind::Label,       0, Align::None, 8,   80,  353, 13, "File...",                                                   nullptr, ui::kNoPrefix,  -1},
    {TForm8::ProgressBar1, "ProgressBar1", Kind::ProgressBar, 0, Align::None, 8,   96,  356, 17, nullptr,                                                     nullptr, 0,              -1},
    {TForm8::Button1,      "Button1",      Kind::Button,      0, Align::None, 288, 128, 75,  25, "&Cancel",                                                   nullptr, 0,              0},
};
// clang-format on

}  // namespace

TForm8::TForm8() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

void TForm8::Button1Click() { CancelRequested = true; }

void TForm8::Command(int id, int code) {
    if (id == Button1 && code == BN_CLICKED) Button1Click();
}

bool RunItemBatch(HWND mainWindow, const std::string& text, size_t count,
                  const std::function<std::string(size_t)>& nameOf, const std::function<void(size_t)>& work) {
    // Whatever ends the batch, an exception included, the window goes and
    // the main window answers again, as it was before.
    ui::Serving<TForm8> form(Form8, mainWindow);
    form->CancelRequested = false;
    form->SetText(TForm8::Label2, text);
    form->SetProgressRange(TForm8::ProgressBar1, static_cast<int>(count));
    form->SetProgressPosition(TForm8::ProgressBar1, 0);
    form->Show();

    for (size_t i = 0; i < count; ++i) {
        if (form->CancelRequested) break;
        // Names pass faster than anyone reads them: they are painted a few
        // times a second.
        form->DeferPainting(TForm8::Label1);
        form->SetText(TForm8::Label1, nameOf(i));
        form->StepProgress(TForm8::ProgressBar1);
        ui::app.ProcessMessages();
        work(i);
    }
    return !form->CancelRequested;
}
