// The cannot-delete prompt (Form5): Try Again, Skip or Stop for a file of a
// folder tree that could not be wiped.
#include "cannot_delete_window.h"

#include "app/operations/erase_engine.h"
#include "common/text.h"

using ui::Align;
using ui::Kind;

TForm5* Form5 = nullptr;

namespace {

// The buttons' modal results.
const int kSkipResult = 1, kStopResult = 2, kTryAgainResult = 8;

// Without WS_SYSMENU the title bar has no close box; the Stop button carries ui::kCancel, so Esc
// answers Stop.
const ui::FormSpec kForm = {
    "TForm5", "Vornimax", WS_POPUP | WS_CAPTION | WS_BORDER, WS_EX_DLGMODALFRAME, 330, 156, true,
    ui::Position::MainFormCenter, nullptr, 0,
};

// clang-format off
const ui::ControlSpec kControls[] = {
//   id              name       kind            parent align        left top  w    h   text                                                                                                                         hint     flags          tab modal
    {TForm5::Label1,  "Label1",  Kind::Label,    0,     Align::None, 48,  9,   273, 43, "Cannot delete  the file '%s', Please make sure the file are not being used by any program, and click 'Try Again'.", nullptr, ui::kWordWrap, -1},
    {TForm5::Image1,  "Image1",  Kind::Picture,  0,     Align::None, 8,   13,  33,  41, nullptr,                                                                                                                      nullptr, ui::kIcon,     -1},
    {TForm5::Button1, "Button1", Kind::Button,   0,     Align::None, 160, 120, 75,  25, "&Skip",                                                                                                                      nullptr, 0,             0,  kSkipResult},
    {TForm5::Button2, "Button2", Kind::Button,   0,     Align::None, 248, 120, 75,  25, "&Stop",                                                                                                                      nullptr, ui::kCancel,   1,  kStopResult},
    {TForm5::Button3, "Button3", Kind::Button,   0,     Align::None, 72,  120, 75,  25, "&Try Again",                                                                                                                 nullptr, ui::kDefault,  2,  kTryAgainResult},
    {TForm5::Label2,  "Label2",  Kind::Label,    0,     Align::None, 48,  57,  273, 48, "Click 'Skip' will skip this file, but the folder '%s' will not be able to be deleted successfully.",                       nullptr, ui::kWordWrap, -1},
};
// clang-format on

const size_t kTextBuffer = 500;

}  // namespace

TForm5::TForm5() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

// The icon comes from the system with no instance handle, so it is shared and the form does not
// free it.
void TForm5::Loaded() {
    HICON warning = LoadIconW(nullptr, MAKEINTRESOURCEW(32515));  // IDI_WARNING
    SendMessageW(Item(Image1), STM_SETICON, reinterpret_cast<WPARAM>(warning), 0);
}

// Each call builds a fresh form, so both labels still hold their "%s" templates; FormatWithName
// fills in the names within kTextBuffer.
vx::CannotDeleteAnswer AskCannotDelete(HWND owner, const std::string& fileName, const std::string& folderName) {
    // The false flag leaves disabling the owner to ShowModal rather than to Serving.
    ui::Serving<TForm5> form(Form5, owner, false);  // modal: it disables its owner itself
    form->SetText(TForm5::Label1, vx::FormatWithName(form->Text(TForm5::Label1), fileName, kTextBuffer));
    form->SetText(TForm5::Label2, vx::FormatWithName(form->Text(TForm5::Label2), folderName, kTextBuffer));
    int result = form->ShowModal();
    if (result == kTryAgainResult) return vx::CannotDeleteAnswer::TryAgain;
    if (result == kSkipResult) return vx::CannotDeleteAnswer::Skip;
    // Any other result, such as Esc through Stop's cancel flag or the form closing some other way,
    // counts as Stop.
    return vx::CannotDeleteAnswer::Stop;
}
