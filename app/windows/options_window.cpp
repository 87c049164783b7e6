// The Options window (Form6): password protection and the Explorer
// integration, with the checks of their entries.
#include "options_window.h"

#include <commctrl.h>

#include "ui/application.h"

using ui::Align;
using ui::Kind;

// The instance pointer that EditOptions hands to ui::Serving.
TForm6* Form6 = nullptr;

namespace {

const ui::FormSpec kForm = {
    "TForm6", "Options", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 381, 293, true,
    ui::Position::MainFormCenter, nullptr, 0,
};

// Shown by Label1 on the Password sheet.
const char kAbout[] =
    "If you want to password protect the Vornimax, you can enable the password here, after you set a password, "
    "then anyone must first input the correct password in order to use the software.";
// Shown by Label6 on the Free Space sheet.
const char kFreeSpaceAbout[] =
    "Besides the free space, the free-space wipe writes zeros over what the files that stay leave at the ends of "
    "their last clusters. Each file gets its size, times and attributes back; files in use are left as they are.";
// Shown by Label4 on the Integration sheet.
const char kIntegrationAbout[] =
    "You can simply drag any folders and/or files to the software's list box. But you also can enable the Explorer "
    "Integration option here, to add a menu item \"Delete by Vornimax\" to the context menu of each  file/folder.";

// clang-format off
const ui::ControlSpec kControls[] = {
//   id                    name            kind            parent                align          left top  w    h    text                                                     hint     flags                      tab modal
    {TForm6::PageControl1, "PageControl1", Kind::Tabs,     0,                    Align::Client, 0,   0,   0,   0,   nullptr,                                                 nullptr, 0,                         0},
    {TForm6::TabSheet1,    "TabSheet1",    Kind::Panel,    TForm6::PageControl1, Align::None,   0,   0,   0,   0,   nullptr,                                                 nullptr, 0,                         0},
    {TForm6::Label1,       "Label1",       Kind::Label,    TForm6::TabSheet1,    Align::None,   11,  16,  350, 41,  kAbout,                                                  nullptr, ui::kWordWrap,             -1},
    {TForm6::CheckBox1,    "CheckBox1",    Kind::CheckBox, TForm6::TabSheet1,    Align::None,   8,   80,  329, 17,  "Enable Password (Please set a password in below box).", nullptr, 0,                         1},
    {TForm6::Label2,       "Label2",       Kind::Label,    TForm6::TabSheet1,    Align::None,   8,   115, 0,   0,   "Password:",                                             nullptr, ui::kAutoSize,             -1},
    {TForm6::Edit1,        "Edit1",        Kind::Edit,     TForm6::TabSheet1,    Align::None,   72,  112, 281, 21,  nullptr,                                                 nullptr, ui::kPassword | ui::kFlat, 0},
    {TForm6::Label3,       "Label3",       Kind::Label,    TForm6::TabSheet1,    Align::None,   8,   147, 0,   0,   "Enter again:",                                          nullptr, ui::kAutoSize,             -1},
    {TForm6::Edit2,        "Edit2",        Kind::Edit,     TForm6::TabSheet1,    Align::None,   72,  144, 281, 21,  nullptr,                                                 nullptr, ui::kPassword | ui::kFlat, 2},
    {TForm6::TabSheet2,    "TabSheet2",    Kind::Panel,    TForm6::PageControl1, Align::None,   0,   0,   0,   0,   nullptr,                                                 nullptr, ui::kHidden,               1},
    {TForm6::Label4,       "Label4",       Kind::Label,    TForm6::TabSheet2,    Align::None,   11,  16,  358, 60,  kIntegrationAbout,                                       nullptr, ui::kWordWrap,             -1},
    {TForm6::CheckBox2,    "CheckBox2",    Kind::CheckBox, TForm6::TabSheet2,    Align::None,   8,   80,  401, 17,  "Enable the Explorer Integration (Context Menu).",       nullptr, 0,                         1},
    {TForm6::Label5,       "Label5",       Kind::Label,    TForm6::TabSheet2,    Align::None,   8,   116, 0,   0,   "The caption of the menu item:",                         nullptr, ui::kAutoSize,             -1},
    {TForm6::Edit3,        "Edit3",        Kind::Edit,     TForm6::TabSheet2,    Align::None,   160, 112, 201, 21,  nullptr,                                                 nullptr, ui::kFlat,                 0},
    {TForm6::Panel1,       "Panel1",       Kind::Panel,    0,                    Align::Bottom, 0,   0,   0,   41,  nullptr,                                                 nullptr, 0,                         1},
    {TForm6::Button1,      "Button1",      Kind::Button,   TForm6::Panel1,       Align::None,   208, 8,   75,  25,  "&OK",                                                   nullptr, ui::kDefault,              0},
    {TForm6::Button2,      "Button2",      Kind::Button,   TForm6::Panel1,       Align::None,   296, 8,   75,  25,  "&Cancel",                                               nullptr, ui::kCancel,               1,  IDCANCEL},
    {TForm6::TabSheet3,    "TabSheet3",    Kind::Panel,    TForm6::PageControl1, Align::None,   0,   0,   0,   0,   nullptr,                                                 nullptr, ui::kHidden,               2},
    {TForm6::Label6,       "Label6",       Kind::Label,    TForm6::TabSheet3,    Align::None,   11,  16,  358, 60,  kFreeSpaceAbout,                                         nullptr, ui::kWordWrap,             -1},
    {TForm6::CheckBox3,    "CheckBox3",    Kind::CheckBox, TForm6::TabSheet3,    Align::None,   8,   80,  353, 17,  "Wipe the ends of the files that stay (their tips).",    nullptr, 0,                         0},
};
// clang-format on

const int kSheets[] = {TForm6::TabSheet1, TForm6::TabSheet2, TForm6::TabSheet3};
// Three sheets. Tab i shows kSheets[i], so this order must match the caption order in Loaded.
const int kSheetCount = sizeof kSheets / sizeof kSheets[0];

}  // namespace

// The checks run in order and the first failure wins. With the password on and both boxes empty,
// Password is reported, not PasswordAgain. The caption is checked only once the password entries
// pass.
OptionsEntryProblem OptionsEntryError(bool passwordOn, const std::string& password, const std::string& again,
                                      bool explorerOn, const std::string& caption) {
    if (passwordOn && password.empty())
        return {"Error: You have enabled the password, but have not set a correct password. Please specify a "
                "password to the input box.",
                OptionsEntry::Password};
    if (passwordOn && again.empty())
        return {"Error: Please enter the password again to the next input box, in order to validate the new "
                "password.",
                OptionsEntry::PasswordAgain};
    // The comparison is exact, so case and blanks count. A mismatch sends the focus to the second
    // box.
    if (passwordOn && password != again)
        return {"Error: The passwords in the two input box are not same.", OptionsEntry::PasswordAgain};
    if (explorerOn && caption.empty())
        return {"Error: You have enabled the Explorer Integration feature, you must not leave the caption of "
                "Context menu item as blank.",
                OptionsEntry::MenuCaption};
    // An empty problem, whose message Button1Click treats as no error.
    return {};
}

// Builds the window from kForm and every row of kControls.
TForm6::TForm6() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

void TForm6::Loaded() {
    HWND tabs = Item(PageControl1);
    // Let the dialog keys walk into the sheets.
    SetWindowLongPtrW(tabs, GWL_EXSTYLE, GetWindowLongPtrW(tabs, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    // The same order as kSheets: Password, Integration, Free Space.
    const wchar_t* captions[] = {L"Password", L"Integration", L"Free Space"};
    for (int i = 0; i < kSheetCount; ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    // With FALSE, TabCtrl_AdjustRect turns the control's client rectangle into its display area
    // below the tabs. All three sheet panels are laid over that same area, and ShowSheet decides
    // which one shows.
    RECT page;
    GetClientRect(tabs, &page);
    TabCtrl_AdjustRect(tabs, FALSE, &page);
    for (int sheet : kSheets)
        SetWindowPos(Item(sheet), nullptr, page.left, page.top, page.right - page.left, page.bottom - page.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // Both password boxes show '*' in place of each character.
    for (int edit : {Edit1, Edit2}) SendMessageW(Item(edit), EM_SETPASSWORDCHAR, '*', 0);
}

void TForm6::ShowSheet(int index) {
    // Exactly one sheet stays visible. An index outside 0 to 2, such as -1 from TabCtrl_GetCurSel
    // when no tab is selected, hides all of them.
    for (int i = 0; i < kSheetCount; ++i) SetVisible(kSheets[i], i == index);
}

// Typing into a password box ticks Enable Password. Clearing the box never unticks it.
void TForm6::Edit1Change() {
    if (!Text(Edit1).empty()) SetChecked(CheckBox1, true);
}

void TForm6::Edit2Change() {
    if (!Text(Edit2).empty()) SetChecked(CheckBox1, true);
}

void TForm6::FocusEntry(OptionsEntry entry) {
    // Password maps to Edit1, PasswordAgain to Edit2, and MenuCaption to Edit3.
    int edit = entry == OptionsEntry::Password ? Edit1 : entry == OptionsEntry::PasswordAgain ? Edit2 : Edit3;
    // Both password boxes are on sheet 0; only the caption is on sheet 1.
    int sheet = entry == OptionsEntry::MenuCaption ? 1 : 0;
    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so the sheet is shown here directly rather than
    // through Notify.
    TabCtrl_SetCurSel(Item(PageControl1), sheet);
    ShowSheet(sheet);
    SetFocus(Item(edit));
    // Selects all the text, so the next keystroke replaces the bad entry.
    SendMessageW(Item(edit), EM_SETSEL, 0, -1);
}

// On an error the window stays open with the faulty box focused. Only entries that pass every
// check set IDOK.
void TForm6::Button1Click() {
    OptionsEntryProblem problem =
        OptionsEntryError(Checked(CheckBox1), Text(Edit1), Text(Edit2), Checked(CheckBox2), Text(Edit3));
    if (problem.message) {
        ui::ShowMessageBox(Handle(), problem.message, "Vornimax", MB_ICONERROR);
        FocusEntry(problem.entry);
        return;
    }
    SetModalResult(IDOK);
}

// Cancel is not handled here: Button2 carries IDCANCEL in its row of kControls.
void TForm6::Command(int id, int code) {
    if (id == Edit1 && code == EN_CHANGE) Edit1Change();
    if (id == Edit2 && code == EN_CHANGE) Edit2Change();
    if (id == Button1 && code == BN_CLICKED) Button1Click();
}

// Keeps the visible sheet in step with the tab the user picks.
LRESULT TForm6::Notify(const NMHDR& header) {
    if (header.idFrom == PageControl1 && header.code == TCN_SELCHANGE)
        ShowSheet(TabCtrl_GetCurSel(Item(PageControl1)));
    return 0;
}

// The settings change only when OK is pressed. The values are copied out inside the block, while
// the form still exists.
bool EditOptions(HWND owner, vx::Settings& settings) {
    bool passwordOn, explorerOn, tipsOn;
    std::string password, caption;
    {
        ui::Serving<TForm6> form(Form6, owner, false);  // modal: it disables its owner itself
        form->SetChecked(TForm6::CheckBox1, settings.passwordEnabled);
        form->SetChecked(TForm6::CheckBox2, settings.explorerEnabled);
        form->SetChecked(TForm6::CheckBox3, settings.wipeTips);
        // Setting the boxes runs their change handlers, so a stored password
        // opens with "Enable Password" ticked.
        form->SetText(TForm6::Edit1, settings.password);
        form->SetText(TForm6::Edit2, settings.password);
        form->SetText(TForm6::Edit3, settings.menuCaption);
        // On cancel, the settings are left exactly as they were.
        if (form->ShowModal() != IDOK) return false;
        passwordOn = form->Checked(TForm6::CheckBox1);
        explorerOn = form->Checked(TForm6::CheckBox2);
        tipsOn = form->Checked(TForm6::CheckBox3);
        password = form->Text(TForm6::Edit1);
        // Edit2 is not read: Button1Click has already required it to equal Edit1 when the password
        // is on.
        caption = form->Text(TForm6::Edit3);
    }
    settings.passwordEnabled = passwordOn;
    settings.explorerEnabled = explorerOn;
    settings.wipeTips = tipsOn;
    // Turning the password off clears the stored password.
    settings.password = passwordOn ? password : std::string();
    // With the integration off, the edited caption is dropped and the stored caption is kept.
    if (explorerOn) settings.menuCaption = caption;
    return true;
}
