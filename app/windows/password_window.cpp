// The password prompt (Form7, "Need Password") of the start-up gate.
#include "password_window.h"

using ui::Align;
using ui::Kind;

TForm7* Form7 = nullptr;

namespace {

const ui::FormSpec kForm = {
    "TForm7", "Need Password", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 297, 141, true,
    ui::Position::MainFormCenter, nullptr, 0,
};

// clang-format off
const ui::ControlSpec kControls[] = {
//   id               name       kind          parent align        left top  w    h   text                                                                                 hint     flags                       tab modal
    {TForm7::Label1,  "Label1",  Kind::Label,  0,     Align::None, 8,   8,   281, 33, "Need password to process the operation. Please input the correct password below:", nullptr, ui::kWordWrap,              -1},
    {TForm7::Label2,  "Label2",  Kind::Label,  0,     Align::None, 9,   67,  0,   0,  "Password:",                                                                          nullptr, ui::kAutoSize,              -1},
    {TForm7::Edit1,   "Edit1",   Kind::Edit,   0,     Align::None, 64,  64,  225, 21, nullptr,                                                                              nullptr, ui::kPassword | ui::kFlat,  0},
    {TForm7::Button1, "Button1", Kind::Button, 0,     Align::None, 120, 104, 75,  25, "&OK",                                                                                nullptr, ui::kDefault,               1,  IDOK},
    {TForm7::Button2, "Button2", Kind::Button, 0,     Align::None, 208, 104, 75,  25, "&Cancel",                                                                            nullptr, ui::kCancel,                2,  IDCANCEL},
};
// clang-format on

}  // namespace

TForm7::TForm7() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

void TForm7::Loaded() { SendMessageW(Item(Edit1), EM_SETPASSWORDCHAR, '*', 0); }

bool TForm7::Dispatch(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
    // The prompt opens, and comes back, ready for typing.
    if (msg != WM_ACTIVATE || LOWORD(wp) == WA_INACTIVE) return false;
    SetFocus(Item(Edit1));
    result = 0;
    return true;
}

std::optional<std::string> PromptForPassword(HWND owner) {
    ui::Serving<TForm7> form(Form7, owner, false);  // modal: it disables its owner itself
    if (form->ShowModal() != IDOK) return std::nullopt;
    return form->Text(TForm7::Edit1);
}
