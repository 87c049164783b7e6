/*
 * Builds Win32 windows from tables. Create registers the panel and form classes and creates the
 * top-level window with this Form in its creation data. It then creates one control per
 * ControlSpec, fixes the tab order through z-order, docks the controls by Align and positions the
 * window. WindowProc finds the Form through GWLP_USERDATA and passes messages to HandleMessage,
 * which offers each one to the virtual Dispatch first. handles_ runs parallel to controls_, so an
 * id maps to its window by index. Deferred controls collect their changes in deferred_, and one
 * form timer repaints them together.
 */
#include "form.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "application.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace ui {
namespace {

const wchar_t kPanelClass[] = L"VXPanel";
// The property that holds a panel's own background brush.
const wchar_t kPanelBrush[] = L"VXPanelBrush";

// A panel paints its own background: the property brush when one is set, else a system colour
// chosen by kWhite. The flags come from GWLP_USERDATA, which CreateControls fills with the
// ControlSpec flags.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: {
        auto flags = static_cast<unsigned>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        RECT rc;
        GetClientRect(hwnd, &rc);
        HDC dc = reinterpret_cast<HDC>(wp);
        auto brush = static_cast<HBRUSH>(GetPropW(hwnd, kPanelBrush));
        // Puts the brush origin at the panel's client origin, so a pattern brush starts at its top
        // left corner.
        if (brush) SetBrushOrgEx(dc, 0, 0, nullptr);
        FillRect(dc, &rc, brush ? brush : GetSysColorBrush((flags & kWhite) ? COLOR_WINDOW : COLOR_BTNFACE));
        if (flags & kRaised) DrawEdge(dc, &rc, BDR_RAISEDOUTER, BF_RECT);
        return 1;
    }
    case WM_NCDESTROY:
        // Only the property is removed; the brush itself stays with whoever set it.
        RemovePropW(hwnd, kPanelBrush);
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_DRAWITEM:
        // Controls inside a panel report to the form that owns them.
        return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Returns at once when the class already exists for this instance. All panels share one
// registration, and so do all forms with the same className; the first registration's procedure
// and brush are the ones used.
void RegisterClassOnce(const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(app.Instance(), name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = app.Instance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.hIcon = LoadIconW(app.Instance(), MAKEINTRESOURCEW(1));
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc)) throw std::runtime_error("Cannot register the window class");
}

// State passed through EnumThreadWindows in ShowModal: the modal form to leave alone, and the
// windows DisableOne turned off, so that only those are enabled again afterwards.
struct Disabled {
    HWND except;
    std::vector<HWND> windows;
};

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lp) {
    auto* state = reinterpret_cast<Disabled*>(lp);
    // Windows that are hidden or already disabled are not recorded, so ShowModal does not enable a
    // window that was off before it began.
    if (hwnd != state->except && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        state->windows.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

std::string WindowText(HWND hwnd) {
    // The length may change between the two calls; a text cut by that is
    // still whole characters, which is all a reader of a control can ask.
    int length = GetWindowTextLengthW(hwnd);
    // A zero or negative length gives an empty string without calling GetWindowTextW.
    if (length <= 0) return std::string();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The buffer has room for the terminator; the resize keeps only the characters actually
    // copied.
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, &text[0], length + 1)));
    return vx::Utf8(text);
}

HFONT DefaultFont(bool bold) {
    // One font per weight, created on the first call for that weight and returned by every later
    // call.
    static HFONT fonts[2] = {};
    HFONT& font = fonts[bold ? 1 : 0];
    if (!font) {
        // A negative height asks for a character height of 11 logical units rather than a cell
        // height.
        font = CreateFontW(-11, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           L"Tahoma");
    }
    return font;
}

// The ControlSpecs are copied; the handles stay null until CreateControls fills them.
Form::Form(const FormSpec& spec, const ControlSpec* controls, size_t count)
    : spec_(spec), controls_(controls, controls + count), handles_(count, nullptr) {}

Form::~Form() {
    // Destroying the window delivers WM_NCDESTROY, which cuts the window's link to this object
    // before the object is gone.
    if (hwnd_) DestroyWindow(hwnd_);
}

Form* Form::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    // A window counts as a Form only while its procedure is Form::WindowProc. For any other
    // window, GWLP_USERDATA may hold something else; panels, for example, keep flags there.
    if (GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&Form::WindowProc)) return nullptr;
    return reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Walks from the window up through its parents, stopping below the root, and returns the first
// non-empty control hint found. A window outside any Form gives an empty string. A form without
// such a control gives the form's own hint, or an empty string when it has none.
std::string Form::HintAt(HWND hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    Form* form = FromHandle(root);
    if (!form) return {};
    for (HWND w = hwnd; w && w != root; w = GetParent(w)) {
        for (size_t i = 0; i < form->handles_.size(); ++i) {
            if (form->handles_[i] == w && form->controls_[i].hint && *form->controls_[i].hint)
                return form->controls_[i].hint;
        }
    }
    return form->spec_.hint ? form->spec_.hint : "";
}

const ControlSpec* Form::Spec(int id) const {
    // Linear search; when two specs share an id, the first one wins.
    for (const auto& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

HWND Form::Item(int id) const {
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].id == id) return handles_[i];
    return nullptr;
}

void Form::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void Form::Create(HWND owner) {
    // The panel class is registered before any form's controls can use it.
    RegisterClassOnce(kPanelClass, PanelProc, nullptr);
    std::wstring className = vx::Wide(spec_.className);
    RegisterClassOnce(className.c_str(), &Form::WindowProc, GetSysColorBrush(COLOR_BTNFACE));

    RECT rc = {0, 0, spec_.width, spec_.height};
    // Grows the rectangle from client size to outer size for this style and extended style, adding
    // room for the caption and borders.
    if (spec_.clientSize) AdjustWindowRectEx(&rc, spec_.style, FALSE, spec_.exStyle);
    // WS_VISIBLE is masked off, so the window appears only after its controls, layout and position
    // are ready. hwnd_ is set by WindowProc during WM_NCCREATE, which is why the return value goes
    // unused.
    CreateWindowExW(spec_.exStyle, className.c_str(), vx::Wide(spec_.caption).c_str(), spec_.style & ~WS_VISIBLE,
                    CW_USEDEFAULT, CW_USEDEFAULT, rc.right - rc.left, rc.bottom - rc.top, owner, nullptr,
                    app.Instance(), this);
    if (!hwnd_) throw std::runtime_error("Cannot create the window");
    CreateControls();
    ArrangeTabOrder();
    Relayout();
    Place();
    Loaded();
    // An exception from FormCreate is shown and the window stays; failures before this point are
    // thrown to the caller.
    try {
        FormCreate();
    } catch (...) {
        app.ShowCurrentException();
    }
}

// Centers the window on the screen, or, for MainFormCenter, on the main form when that is another
// visible form. Example: a 400x300 window on a 1920x1080 screen goes to (760, 390).
void Form::Place() {
    RECT rc;
    GetWindowRect(hwnd_, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Designed keeps the position that CW_USEDEFAULT gave at creation.
    if (spec_.position == Position::Designed) return;
    if (spec_.position == Position::MainFormCenter) {
        Form* main = app.MainForm();
        if (main && main != this && main->hwnd_ && IsWindowVisible(main->hwnd_)) GetWindowRect(main->hwnd_, &area);
    }
    int x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - h) / 2;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::CreateControls() {
    for (size_t i = 0; i < controls_.size(); ++i) {
        const ControlSpec& c = controls_[i];
        // A parent panel must come earlier in the table, because its handle in handles_ is set
        // only once it has been created.
        HWND parent = c.parent ? Item(c.parent) : hwnd_;
        const wchar_t* cls = L"STATIC";
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD ex = 0;
        bool focusable = false;
        switch (c.kind) {
        case Kind::Panel:
            cls = kPanelClass;
            style |= WS_CLIPCHILDREN;
            // WS_EX_CONTROLPARENT lets dialog navigation step into the panel's children.
            ex |= WS_EX_CONTROLPARENT;
            break;
        case Kind::Button:
            cls = L"BUTTON";
            // kDefault chooses the default-button look; DM_GETDEFID in HandleMessage reports which
            // button that is.
            style |= (c.flags & kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            focusable = true;
            break;
        case Kind::CheckBox:
            cls = L"BUTTON";
            style |= BS_AUTOCHECKBOX;
            focusable = true;
            break;
        case Kind::Label:
            // kRightAligned takes precedence over kWordWrap; with neither flag set, the label does
            // not wrap.
            style |= (c.flags & kRightAligned) ? SS_RIGHT : (c.flags & kWordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP;
            if (c.flags & kNoPrefix) style |= SS_NOPREFIX;
            break;
        case Kind::Edit:
            cls = L"EDIT";
            style |= ES_AUTOHSCROLL;
            if (c.flags & kPassword) style |= ES_PASSWORD;
            if (c.flags & kFlat) style |= WS_BORDER;
            focusable = true;
            break;
        case Kind::ListView:
            cls = WC_LISTVIEWW;
            // Rows live in a model of their own; the control only shows them.
            style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA | LVS_NOSORTHEADER;
            if (c.flags & kFlat) ex |= WS_EX_STATICEDGE;
            focusable = true;
            break;
        case Kind::StatusBar:
            cls = STATUSCLASSNAMEW;
            style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
            if (c.flags & kSizeGrip) style |= SBARS_SIZEGRIP;
            break;
        case Kind::ProgressBar:
            cls = PROGRESS_CLASSW;
            style |= PBS_SMOOTH;
            break;
        case Kind::Animation:
            cls = ANIMATE_CLASSW;
            style |= ACS_TRANSPARENT | ACS_CENTER;
            break;
        case Kind::Picture:
            style |= (c.flags & kIcon) ? SS_ICON : SS_BITMAP;
            break;
        case Kind::Tabs:
            cls = WC_TABCONTROLW;
            focusable = true;
            break;
        }
        // Only focusable kinds get WS_TABSTOP, and only when tabOrder is not negative.
        if (focusable && c.tabOrder >= 0) style |= WS_TABSTOP;
        if (!(c.flags & kHidden)) style |= WS_VISIBLE;
        // The id is passed as the child id, which WM_COMMAND carries back in LOWORD(wp).
        HWND h = CreateWindowExW(ex, cls, vx::Wide(c.text ? c.text : "").c_str(), style, c.left, c.top, c.width, c.height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), app.Instance(), nullptr);
        if (!h) throw std::runtime_error(std::string("Cannot create the control ") + c.name);
        handles_[i] = h;
        // PanelProc reads kWhite and kRaised from here.
        if (c.kind == Kind::Panel) SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(c.flags));
        // No edit of these forms has a length limit of its own.
        if (c.kind == Kind::Edit) SendMessageW(h, EM_LIMITTEXT, 0, 0);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultFont((c.flags & kBold) != 0)), FALSE);
        // Sized after WM_SETFONT, so the measurement uses the control's final font.
        if (c.kind == Kind::Label && (c.flags & kAutoSize)) AutoSizeLabel(c.id);
    }
}

void Form::ArrangeTabOrder() {
    // The tab key follows the z-order of siblings, so put each parent's
    // children into their tab order.
    std::vector<size_t> order(controls_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Controls with no tab order sort as 1000, after the rest, and stable_sort keeps equal orders
    // in table order. Example: tab orders 2, -1 and 0 are placed as 0, then 2, then -1.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        int ta = controls_[a].tabOrder < 0 ? 1000 : controls_[a].tabOrder;
        int tb = controls_[b].tabOrder < 0 ? 1000 : controls_[b].tabOrder;
        return ta < tb;
    });
    // Each parent's first control goes to the top of its siblings, and each later one goes right
    // after the one before it, so siblings end up in tab order.
    std::vector<std::pair<int, HWND>> last;  // parent id -> previous sibling
    for (size_t i : order) {
        int parent = controls_[i].parent;
        auto it = std::find_if(last.begin(), last.end(), [parent](const auto& p) { return p.first == parent; });
        HWND after = it == last.end() ? HWND_TOP : it->second;
        SetWindowPos(handles_[i], after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (it == last.end())
            last.emplace_back(parent, handles_[i]);
        else
            it->second = handles_[i];
    }
}

void Form::Relayout() {
    // WM_SIZE can arrive during CreateWindowExW, before CreateControls, and the last handle is set
    // only when all controls exist. A form with no controls is never laid out, and Resized is not
    // called for it.
    if (!hwnd_ || handles_.empty() || !handles_.back()) return;
    RECT area;
    GetClientRect(hwnd_, &area);
    // borderWidth is taken off every side, so a value of 4 shrinks the area by 8 in each
    // direction.
    InflateRect(&area, -spec_.borderWidth, -spec_.borderWidth);
    LayoutChildren(0, area);
    Resized();
}

void Form::LayoutChildren(int parent, RECT area) {
    // All Top controls of this parent, in table order, take strips off the remaining area; then
    // come Bottom, Left and Right, and Client controls get what is left. Align::None is not in
    // this list, so such controls keep their design position. Example: in a 400x300 area, a
    // 30-high Top control gets (0,0)-(400,30), a 20-high Bottom control gets (0,280)-(400,300),
    // and a Client control gets (0,30)-(400,280).
    static const Align kOrder[] = {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client};
    for (Align align : kOrder) {
        for (size_t i = 0; i < controls_.size(); ++i) {
            const ControlSpec& c = controls_[i];
            if (c.parent != parent || c.align != align) continue;
            RECT r = area;
            switch (align) {
            // The clamps keep a strip from passing the opposite edge, so when the area is too
            // small a control gets whatever is left, possibly nothing.
            case Align::Top: r.bottom = std::min(area.bottom, area.top + c.height); area.top = r.bottom; break;
            case Align::Bottom: r.top = std::max(area.top, area.bottom - c.height); area.bottom = r.top; break;
            case Align::Left: r.right = std::min(area.right, area.left + c.width); area.left = r.right; break;
            case Align::Right: r.left = std::max(area.left, area.right - c.width); area.right = r.left; break;
            // A Client control takes the whole remaining area without shrinking it, so several
            // Client controls of one parent overlap.
            default: break;
            }
            SetWindowPos(handles_[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            // A status bar paints its size grip and dividers where they
            // belong only when painted whole.
            if (c.kind == Kind::StatusBar) InvalidateRect(handles_[i], nullptr, TRUE);
        }
    }
    // Each panel's children are laid out from the panel's new client rectangle, after the panel
    // itself has been placed; a raised panel keeps its one-pixel bevel free.
    for (size_t i = 0; i < controls_.size(); ++i) {
        const ControlSpec& c = controls_[i];
        if (c.parent != parent || c.kind != Kind::Panel) continue;
        RECT inner;
        GetClientRect(handles_[i], &inner);
        if (c.flags & kRaised) InflateRect(&inner, -1, -1);
        LayoutChildren(c.id, inner);
        InvalidateRect(handles_[i], nullptr, TRUE);
    }
}

// Resizes a label to the single-line size of its text in its current font; the label's position
// stays where it is.
void Form::AutoSizeLabel(int id) {
    HWND h = Item(id);
    if (!h) return;
    std::wstring text = vx::Wide(WindowText(h));
    // Measured on a memory context of the program's own: a count that
    // changes once per file should not cost a window context each time.
    static HDC measure = CreateCompatibleDC(nullptr);
    RECT rc = {0, 0, 0, 0};
    {
        vx::SelectedObject font(measure, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
        const ControlSpec* c = Spec(id);
        UINT format = DT_CALCRECT | DT_SINGLELINE | ((c->flags & kNoPrefix) ? DT_NOPREFIX : 0);
        // An empty text is measured as one space, so the label keeps the height of a line instead
        // of shrinking to nothing.
        if (text.empty()) text = L" ";
        DrawTextW(measure, text.c_str(), static_cast<int>(text.size()), &rc, format);
    }
    RECT now;
    GetClientRect(h, &now);
    // When the size is already right, SetWindowPos is skipped.
    if (now.right == rc.right && now.bottom == rc.bottom) return;
    SetWindowPos(h, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Show() {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
}

void Form::Close() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

// Runs a nested loop until modalResult_ becomes nonzero, through a button's modalResult,
// SetModalResult or WM_CLOSE. Windows of this thread that were visible and enabled are disabled
// first, and only those are enabled again at the end. On return the form is hidden, not destroyed.
int Form::ShowModal() {
    modalResult_ = 0;
    modal_ = true;
    Disabled disabled{hwnd_, {}};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled));
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    MSG msg;
    while (modalResult_ == 0) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            app.Idle();
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The quit is posted again for the outer loop, and it counts as a cancel.
            PostQuitMessage(static_cast<int>(msg.wParam));
            modalResult_ = IDCANCEL;
            break;
        }
        app.DispatchOne(msg);
    }
    // Enable the others before hiding, so that activation returns to them.
    for (HWND h : disabled.windows)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    ShowWindow(hwnd_, SW_HIDE);
    modal_ = false;
    return modalResult_;
}

void Form::SetText(int id, const std::string& text) {
    // Set at once, this text replaces one that waited for the next paint.
    if (Deferred* d = FindDeferred(id)) d->hasText = false;
    SetWindowTextW(Item(id), vx::Wide(text).c_str());
    const ControlSpec* c = Spec(id);
    // Auto-size labels follow their new text.
    if (c && c->kind == Kind::Label && (c->flags & kAutoSize)) AutoSizeLabel(id);
}

void Form::ShowText(int id, const std::string& text) {
    DeferPainting(id);
    Deferred* d = FindDeferred(id);
    // DeferPainting refuses hidden controls and forms without a window; such controls take the
    // text at once.
    if (!d) {
        SetText(id, text);
        return;
    }
    d->hasText = true;
    d->text = text;
}

std::string Form::Text(int id) const {
    // Text that is waiting is returned first, so a reader sees the latest value before the control
    // shows it.
    if (const Deferred* d = FindDeferred(id))
        if (d->hasText) return d->text;
    HWND h = Item(id);
    return WindowText(h);
}

void Form::SetVisible(int id, bool visible) {
    // A control whose painting waits is brought up to date and painted
    // first, so that hiding it sticks.
    PaintNow(id);
    ShowWindow(Item(id), visible ? SW_SHOWNA : SW_HIDE);
}

bool Form::Checked(int id) const { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Form::SetChecked(int id, bool checked) {
    SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Form::SetPanelBrush(int id, HBRUSH brush) {
    HWND panel = Item(id);
    if (brush)
        SetPropW(panel, kPanelBrush, brush);
    else
        RemovePropW(panel, kPanelBrush);
    InvalidateRect(panel, nullptr, TRUE);
}

// SB_SETPARTS takes right edges, not widths: widths 100, 150 and 80 give edges 100, 250 and -1,
// where -1 runs to the bar's end. An empty list sends zero parts.
void Form::SetStatusPanels(int id, const std::vector<int>& widths) {
    std::vector<int> edges;
    int edge = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        edge += widths[i];
        edges.push_back(i + 1 == widths.size() ? -1 : edge);
    }
    SendMessageW(Item(id), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void Form::SetStatusText(int id, int panel, const std::string& text) {
    SendMessageW(Item(id), SB_SETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(vx::Wide(text).c_str()));
}

std::string Form::StatusText(int id, int panel) const {
    HWND h = Item(id);
    // LOWORD is the length in characters; the buffer gets one more for the terminator and is then
    // cut back to the length.
    auto length = LOWORD(SendMessageW(h, SB_GETTEXTLENGTHW, static_cast<WPARAM>(panel), 0));
    std::wstring text(length + 1u, L'\0');
    SendMessageW(h, SB_GETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(length);
    return vx::Utf8(text);
}

void Form::SetProgressRange(int id, int maximum) {
    // Waiting text and steps are applied under the old range, before the range changes.
    ApplyDeferred(id);
    SendMessageW(Item(id), PBM_SETRANGE32, 0, maximum);
}

void Form::SetProgressPosition(int id, int position) {
    // An absolute position drops the steps that were still waiting.
    if (Deferred* d = FindDeferred(id)) d->steps = 0;
    SendMessageW(Item(id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int Form::ProgressPosition(int id) const {
    HWND h = Item(id);
    int position = static_cast<int>(SendMessageW(h, PBM_GETPOS, 0, 0));
    const Deferred* d = FindDeferred(id);
    if (!d || d->steps == 0) return position;
    // Steps that wait for the next paint count, up to the bar's end.
    int maximum = static_cast<int>(SendMessageW(h, PBM_GETRANGE, FALSE, 0));
    return position + d->steps < maximum ? position + d->steps : maximum;
}

void Form::StepProgress(int id) {
    // Steps are counted while painting is deferred; a bar that cannot be deferred moves one step
    // at once.
    DeferPainting(id);
    if (Deferred* d = FindDeferred(id)) {
        ++d->steps;
        return;
    }
    SendMessageW(Item(id), PBM_DELTAPOS, 1, 0);
}

namespace {

const UINT_PTR kDeferredPaintTimer = 0x7650;

}  // namespace

// A returned pointer stays valid only until deferred_ grows or loses an entry.
Form::Deferred* Form::FindDeferred(int id) {
    for (Deferred& d : deferred_)
        if (d.id == id) return &d;
    return nullptr;
}

const Form::Deferred* Form::FindDeferred(int id) const { return const_cast<Form*>(this)->FindDeferred(id); }

// Turns the control's redrawing off and registers it. The first entry starts the form's timer, so
// one timer serves all deferred controls; a control that is already deferred is left as it is.
void Form::DeferPainting(int id) {
    if (FindDeferred(id)) return;
    HWND control = Item(id);
    // A hidden control paints nothing anyway, and turning its painting back
    // on would show it.
    if (!control || !hwnd_ || !(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE)) return;
    SendMessageW(control, WM_SETREDRAW, FALSE, 0);
    if (deferred_.empty()) SetTimer(hwnd_, kDeferredPaintTimer, deferredPaintMs_, nullptr);
    Deferred added;
    added.id = id;
    deferred_.push_back(added);
}

// Puts the waiting text and steps into the control while its redrawing is still off; the entry
// stays in deferred_.
void Form::ApplyDeferred(int id) {
    Deferred* d = FindDeferred(id);
    if (!d) return;
    if (d->hasText) {
        std::string text = std::move(d->text);
        d->hasText = false;
        SetText(id, text);
    }
    if (d->steps > 0) {
        SendMessageW(Item(id), PBM_DELTAPOS, static_cast<WPARAM>(d->steps), 0);
        d->steps = 0;
    }
}

// Stops the timer and paints every waiting control. PaintNow erases one entry per pass, so the
// loop ends when the list is empty; the next DeferPainting starts the timer again.
void Form::PaintDeferred() {
    if (deferred_.empty()) return;
    if (hwnd_) KillTimer(hwnd_, kDeferredPaintTimer);
    while (!deferred_.empty()) PaintNow(deferred_.back().id);
}

// Applies the changes and removes the entry, then turns redrawing back on and invalidates, so the
// control paints everything in one go.
void Form::PaintNow(int id) {
    Deferred* d = FindDeferred(id);
    if (!d) return;
    ApplyDeferred(id);
    // The index comes from the pointer; d is not used after the erase.
    deferred_.erase(deferred_.begin() + (d - deferred_.data()));
    HWND control = Item(id);
    if (!control) return;
    SendMessageW(control, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control, nullptr, TRUE);
}

OwnerDisabled::OwnerDisabled(HWND owner)
    : owner_(owner), wasEnabled_(owner && IsWindowEnabled(owner)), focus_(GetFocus()) {
    if (!owner_) return;
    if (focus_ && !IsChild(owner_, focus_)) focus_ = nullptr;
    EnableWindow(owner_, FALSE);
}

OwnerDisabled::~OwnerDisabled() { Restore(); }

void OwnerDisabled::Restore() {
    if (!owner_ || restored_) return;
    restored_ = true;
    if (!IsWindow(owner_) || !wasEnabled_) return;  // under a modal window it stays off
    EnableWindow(owner_, TRUE);
    // A hidden owner gets its enabled state back but is not activated.
    if (!IsWindowVisible(owner_)) return;
    SetActiveWindow(owner_);
    if (focus_ && IsWindow(focus_) && IsWindowVisible(focus_) && IsWindowEnabled(focus_)) SetFocus(focus_);
}

LRESULT CALLBACK Form::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Form* self;
    // WM_NCCREATE brings the Form pointer from CreateWindowExW's last argument. Storing it here
    // lets the later creation messages reach the object; anything that arrives before a pointer is
    // stored goes to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    // The link is cut in both directions, and the handles, the remembered focus and the waiting
    // paints are dropped, so the Form can be created again without touching dead windows.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->lastFocus_ = nullptr;
        self->deferred_.clear();
        std::fill(self->handles_.begin(), self->handles_.end(), nullptr);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    // Nothing may escape into the system's dispatcher: an exception out of a
    // handler is shown in the exception box and the program goes on.
    try {
        return self->HandleMessage(msg, wp, lp);
    } catch (...) {
        app.ShowCurrentException();
        return 0;
    }
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    // A derived form sees each message first and can replace any of the handling below.
    if (Dispatch(msg, wp, lp, result)) return result;
    switch (msg) {
    case WM_SIZE:
        Relayout();
        return 0;
    case WM_ACTIVATE:
        // The keyboard stays where the user left it, as in a dialog.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        } else if (!HIWORD(wp)) {
            bool usable = lastFocus_ && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_) &&
                          IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_);
            // Falls back to the first tab stop, and then to the form itself.
            HWND target = usable ? lastFocus_ : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
            SetFocus(target ? target : hwnd_);
        }
        return 0;
    case DM_GETDEFID:
        // This lets IsDialogMessageW find the default button for Enter: the first control flagged
        // kDefault.
        for (const auto& c : controls_)
            if (c.flags & kDefault) return MAKELRESULT(c.id, DC_HASDEFID);
        return 0;
    case WM_COMMAND: {
        int id = LOWORD(wp);
        int code = HIWORD(wp);
        if (lp == 0 && id == IDCANCEL) {  // Esc
            for (const auto& c : controls_)
                if (c.flags & kCancel) SendMessageW(Item(c.id), BM_CLICK, 0, 0);
            return 0;
        }
        if (lp == 0 && id == IDOK) return 0;  // Enter with no default button
        const ControlSpec* c = Spec(id);
        // The modal result is set before Command runs, so Command can still change it.
        if (c && c->modalResult && code == BN_CLICKED) SetModalResult(c->modalResult);
        Command(id, code);
        return 0;
    }
    case WM_NOTIFY:
        return Notify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_TIMER:
        // Timers other than the deferred-paint timer go to the default handling.
        if (wp != kDeferredPaintTimer) return DefWindowProcW(hwnd_, msg, wp, lp);
        PaintDeferred();
        return 0;
    case WM_CLOSE:
        // A modal form only records IDCANCEL, unless a result is already set, and ShowModal then
        // ends and hides it. A modeless form asks FormClose, then hides; closing the main form
        // posts the quit. The window is not destroyed either way.
        if (modal_) {
            if (!modalResult_) modalResult_ = IDCANCEL;
        } else if (FormClose()) {
            ShowWindow(hwnd_, SW_HIDE);
            if (app.MainForm() == this) app.Terminate();
        }
        return 0;
    default:
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

}  // namespace ui
