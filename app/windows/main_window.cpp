// The main window (Form1): the selection list with its buttons, status bars
// and banner, and the start-up that decides how a run goes.
#include "main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include "app/operations/command_line.h"
#include "app/resource.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "ui/application.h"

using ui::Align;
using ui::Kind;

TForm1* Form1 = nullptr;

namespace {

const ui::FormSpec kForm = {
    "TForm1", "Vornimax", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 477, 425, false,
    ui::Position::DesktopCenter, "Ready.", 1,
};

// clang-format off
const ui::ControlSpec kControls[] = {
//   id                  name          kind             parent          align          left top  w    h    text               hint                                        flags                   tab
    {TForm1::Panel2,     "Panel2",     Kind::Panel,     0,              Align::Client, 0,   0,   0,   0,   nullptr,           nullptr,                                    0,                      0},
    {TForm1::ListView1,  "ListView1",  Kind::ListView,  TForm1::Panel2, Align::Client, 0,   0,   0,   0,   nullptr,           nullptr,                                    ui::kFlat,              0},
    {TForm1::StatusBar1, "StatusBar1", Kind::StatusBar, TForm1::Panel2, Align::Bottom, 0,   0,   0,   19,  nullptr,           nullptr,                                    0,                      -1},
    {TForm1::Label3,     "Label3",     Kind::Label,     TForm1::Panel2, Align::Top,    0,   0,   0,   13,  "Selected Files:", nullptr,                                    0,                      -1},
    {TForm1::StatusBar2, "StatusBar2", Kind::StatusBar, 0,              Align::Bottom, 0,   0,   0,   19,  nullptr,           nullptr,                                    ui::kSizeGrip,          -1},
    {TForm1::Panel3,     "Panel3",     Kind::Panel,     0,              Align::Right,  0,   0,   90,  0,   nullptr,           nullptr,                                    0,                      1},
    {TForm1::Button1,    "Button1",    Kind::Button,    TForm1::Panel3, Align::None,   8,   16,  75,  25,  "Add &Files",       "Add files to be deleted.",                 0,                      0},
    {TForm1::Button2,    "Button2",    Kind::Button,    TForm1::Panel3, Align::None,   8,   56,  75,  25,  "Add F&older",      "Add folder to be deleted.",                0,                      1},
    {TForm1::Button3,    "Button3",    Kind::Button,    TForm1::Panel3, Align::None,   8,   96,  75,  25,  "&Remove Item",     "Remove the selected items from the list.", 0,                      2},
    {TForm1::Button4,    "Button4",    Kind::Button,    TForm1::Panel3, Align::None,   8,   136, 75,  25,  "&Erase",           "Erase all files/folder in the list box.",  ui::kBold,              3},
    {TForm1::Panel1,     "Panel1",     Kind::Panel,     0,              Align::Top,    0,   0,   0,   65,  nullptr,           nullptr,                                    ui::kWhite | ui::kRaised, -1},
    {TForm1::Panel4,     "Panel4",     Kind::Panel,     TForm1::Panel3, Align::Bottom, 0,   0,   0,   128, nullptr,           nullptr,                                    0,                      4},
    {TForm1::Button7,    "Button7",    Kind::Button,    TForm1::Panel4, Align::None,   8,   88,  75,  25,  "E&xit",            nullptr,                                    0,                      0},
    {TForm1::Button6,    "Button6",    Kind::Button,    TForm1::Panel4, Align::None,   8,   48,  75,  25,  "&Help",            nullptr,                                    0,                      1},
    {TForm1::Button5,    "Button5",    Kind::Button,    TForm1::Panel4, Align::None,   8,   7,   75,  25,  "&Options",         "Options.",                                 0,                      2},
    {TForm1::Panel5,     "Panel5",     Kind::Panel,     TForm1::Panel1, Align::Right,  0,   0,   234, 0,   nullptr,           nullptr,                                    ui::kWhite,             -1},
    {TForm1::Panel6,     "Panel6",     Kind::Panel,     TForm1::Panel1, Align::Client, 0,   0,   0,   0,   nullptr,           nullptr,                                    ui::kWhite,             -1},
    {TForm1::Image1,     "Image1",     Kind::Picture,   TForm1::Panel6, Align::Left,   0,   0,   225, 63,  nullptr,           nullptr,                                    0,                      -1},
    {TForm1::Button8,    "Button8",    Kind::Button,    TForm1::Panel5, Align::None,   16,  19,  75,  25,  "&Wipe Free",       "Wipe the free space of a drive.",          0,                      0},
    {TForm1::Button9,    "Button9",    Kind::Button,    TForm1::Panel5, Align::None,   106, 19,  120, 25,  "Erase Recycle &Bin", "Erase the items in the Recycle Bin.",  0,                      1},
};
// clang-format on
// Button8 and Button9, the commands on a whole drive and on the whole bin,
// share the banner's right part: in a row, as high as the column's buttons
// and as far apart (15), centred in the banner. Under Erase the column has
// no room for a button at the window's smallest, and no described control
// moves.

const int kKindColumnWidth = 80;

}  // namespace

TForm1::TForm1() : Form(kForm, kControls, sizeof kControls / sizeof kControls[0]) {}

TForm1::~TForm1() {
    // A later main window in the same process must not be told hints
    // through this one.
    ui::app.onHint = nullptr;
    if (ui::app.MainForm() == this) ui::app.SetMainForm(nullptr);
}

void TForm1::Loaded() {
    HWND list = Item(ListView1);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(L"Path");
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<wchar_t*>(L"");
    column.cx = kKindColumnWidth;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

    // A batch adds or erases thousands of rows; the control follows each
    // row at once but repaints (and resizes its scroll bar) once a second:
    // turning a list view's painting back on costs about 13 ms under Wine,
    // as much as wiping fifty small files, and the window that runs the
    // batch shows its progress anyway.
    SetDeferredPaintInterval(1000);
    list_.onAppended = [this] {
        DeferPainting(ListView1);
        ListView_SetItemCountEx(Item(ListView1), static_cast<int>(list_.Count()),
                                LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    };
    list_.onRemoved = [this](size_t index) {
        DeferPainting(ListView1);
        ListView_DeleteItem(Item(ListView1), static_cast<int>(index));
    };


    SetStatusPanels(StatusBar1, {200, 0});
    SetStatusPanels(StatusBar2, {220, 50});
    SetStatusText(StatusBar2, 0, "Ready.");

    banner_.reset(LoadImageW(ui::app.Instance(), MAKEINTRESOURCEW(IDB_BANNER), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (banner_) SendMessageW(Item(Image1), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner_.get()));
    Relayout();  // setting a picture resizes its control to the picture
    FillBannerFromPicture();

    ui::app.onHint = [this](const std::string& hint) { ShowHint(hint); };

    RECT window;
    GetWindowRect(Handle(), &window);
    startSize_ = {window.right - window.left, window.bottom - window.top};
}

// The banner's picture is narrower than the window: the rest of the banner
// carries on its last column, as high as the picture is shown, so that the
// banner reads as one and its buttons stand on it.
void TForm1::FillBannerFromPicture() {
    BITMAP picture = {};
    if (!banner_ || !GetObjectW(banner_.get(), sizeof picture, &picture) || picture.bmWidth <= 0) return;
    RECT shown;
    GetClientRect(Item(Image1), &shown);
    const int height = shown.bottom - shown.top;
    if (height <= 0) return;
    // The column in 32-bit colour, whatever the screen's depth.
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 1;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    vx::UniqueGdiObject column(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    vx::UniqueMemoryDc from(CreateCompatibleDC(nullptr)), to(CreateCompatibleDC(nullptr));
    if (!column || !from || !to) return;
    {
        vx::SelectedObject source(from.get(), banner_.get()), target(to.get(), column.get());
        SetStretchBltMode(to.get(), HALFTONE);
        if (!StretchBlt(to.get(), 0, 0, 1, height, from.get(), picture.bmWidth - 1, 0, 1, picture.bmHeight, SRCCOPY))
            return;
    }
    bannerFill_.reset(CreatePatternBrush(static_cast<HBITMAP>(column.get())));
    for (int panel : {Panel6, Panel5}) SetPanelBrush(panel, static_cast<HBRUSH>(bannerFill_.get()));
}

void TForm1::Resized() { FitPathColumn(); }

void TForm1::FitPathColumn() {
    // The two columns fill the list's width: no horizontal scroll bar, and
    // the path column gives way to the vertical one when rows need it.
    HWND list = Item(ListView1);
    RECT rc;
    GetClientRect(list, &rc);
    int width = rc.right - rc.left - kKindColumnWidth;
    if (width < 0) width = 0;
    if (ListView_GetColumnWidth(list, 0) != width) ListView_SetColumnWidth(list, 0, width);
}

void TForm1::ShowHint(const std::string& hint) { SetStatusText(StatusBar2, 0, hint); }

void TForm1::FormCreate() {
    try {
        LoadSettings();
        DragAcceptFiles(Handle(), TRUE);
        std::string argument = vx::FirstArgument();
        if (vx::IsHandOffArgument(argument)) {
            // The block is taken, and the command in Explorer let go, before
            // the prompt, which may wait on the user for long; a refused
            // password releases it with nothing read.
            vx::HandOffReader block;
            if (block.Open(vx::HandOffBlockName(argument)) && AskPassword()) RunHandOff(block);
            ui::app.Terminate();
            return;
        }
        if (!AskPassword()) return;
        if (vx::IsFreeSpaceArgument(argument)) {
            WipeFreeSpace(vx::FreeSpaceFolder(argument));
            ui::app.Terminate();
            return;
        }
        if (vx::IsRecycleBinArgument(argument)) {
            EraseRecycleBin();
            ui::app.Terminate();
            return;
        }
        Show();
    } catch (...) {
        // A start that failed half-way is not shown; the program ends after
        // telling the user why.
        ui::app.ShowCurrentException();
        ui::app.Terminate();
    }
}

bool TForm1::FormClose() {
    SaveSettings();  // an error here keeps the window open
    return true;
}

void TForm1::Button6Click() {
    std::wstring help = vx::Wide(vx::ProgramFolder() + "VXHelp.chm");
    ShellExecuteW(nullptr, nullptr, help.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TForm1::Button7Click() { Close(); }

void TForm1::Command(int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
    case Button1: Button1Click(); break;
    case Button2: Button2Click(); break;
    case Button3: Button3Click(); break;
    case Button4: Button4Click(); break;
    case Button5: Button5Click(); break;
    case Button6: Button6Click(); break;
    case Button7: Button7Click(); break;
    case Button8: Button8Click(); break;
    case Button9: Button9Click(); break;
    default: break;
    }
}

LRESULT TForm1::Notify(const NMHDR& header) {
    if (header.idFrom != ListView1) return 0;
    if (header.code == NM_CLICK) {
        ListView1Click();
    } else if (header.code == LVN_GETDISPINFOW) {
        auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
        if ((info.item.mask & LVIF_TEXT) && info.item.iItem >= 0 &&
            static_cast<size_t>(info.item.iItem) < list_.Count() && info.item.cchTextMax > 0) {
            const vx::Row& row = list_.At(static_cast<size_t>(info.item.iItem));
            std::string text = info.item.iSubItem == 0 ? row.path : row.Word();
            vx::CopyCut(vx::Wide(text), info.item.pszText, static_cast<size_t>(info.item.cchTextMax));
        }
    }
    return 0;
}

bool TForm1::Dispatch(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_DROPFILES:
        // Some systems deliver a drop to a disabled window: while a question,
        // a batch, a run or the Options window has it disabled, a drop adds
        // nothing, or it would be erased without being asked for.
        if (!IsWindowEnabled(Handle()))
            DragFinish(reinterpret_cast<HDROP>(wp));
        else
            AddDroppedItems(reinterpret_cast<HDROP>(wp));
        result = 0;
        return true;
    case WM_GETMINMAXINFO:
        if (startSize_.cx > 0) {
            reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {startSize_.cx, startSize_.cy};
            result = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}
