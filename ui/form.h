// A form: one top-level window whose controls come from a table, laid out
// by docking, with its messages routed to virtual handlers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui {

enum class Kind { Panel, Button, Label, Edit, CheckBox, ListView, StatusBar, ProgressBar, Animation, Picture, Tabs };
enum class Align { None, Top, Bottom, Left, Right, Client };

// Extra settings of a control that are not window styles.
enum Flags : unsigned {
    kBold = 1u << 0,         // bold font
    kWhite = 1u << 1,        // panel: white background
    kRaised = 1u << 2,       // panel: raised outer bevel, one pixel
    kAutoSize = 1u << 3,     // label: sized to its text whenever the text changes
    kNoPrefix = 1u << 4,     // label: "&" shown as itself
    kWordWrap = 1u << 5,     // label: text wraps inside the fixed size
    kDefault = 1u << 6,      // button: the default button (Enter)
    kCancel = 1u << 7,       // button: the cancel button (Esc)
    kHidden = 1u << 8,       // created invisible
    kPassword = 1u << 9,     // edit: shows "*" for every character
    kFlat = 1u << 10,        // edit, list: flat one-pixel border
    kSizeGrip = 1u << 11,    // status bar: size grip at its right end
    kIcon = 1u << 12,        // picture: shows an icon rather than a bitmap
    kRightAligned = 1u << 13,  // label: text against its right edge
};

struct ControlSpec {
    int id;            // command identifier, unique within the form
    const char* name;  // the designer's name
    Kind kind;
    int parent;        // id of the parent panel, 0 for the form itself
    Align align;
    int left, top, width, height;
    const char* text;
    const char* hint;  // shown in the status line; nullptr for none
    unsigned flags;
    int tabOrder;      // position among its siblings; -1: no tab stop
    int modalResult = 0;  // button: what a click sets as the form's modal result
};

enum class Position { Designed, DesktopCenter, MainFormCenter };

struct FormSpec {
    const char* className;
    const char* caption;
    DWORD style;
    DWORD exStyle;
    int width, height;  // outer size, or client size when clientSize is set
    bool clientSize;
    Position position;
    const char* hint;
    int borderWidth;    // inner margin kept free of docked controls
};

class Form {
public:
    Form(const FormSpec& spec, const ControlSpec* controls, size_t count);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Creates the window and its controls, owned by `owner` (which keeps it
    // above the owner) when one is given, then runs FormCreate.
    void Create(HWND owner = nullptr);
    // Destroys the window; the object may be created again.
    void Destroy();

    HWND Handle() const { return hwnd_; }
    HWND Item(int id) const;
    static Form* FromHandle(HWND hwnd);
    // The hint of a window or of its nearest enclosing control that has one.
    static std::string HintAt(HWND hwnd);

    void Show();
    void Close();
    // Shows the form modally, with every other window of the program
    // disabled, and returns the modal result.
    int ShowModal();
    void SetModalResult(int result) { modalResult_ = result; }
    int ModalResult() const { return modalResult_; }

    void SetText(int id, const std::string& text);
    // For a line that changes faster than anyone reads: the text the
    // control shows from its next paint (see DeferPainting). Text() has it
    // at once.
    void ShowText(int id, const std::string& text);
    std::string Text(int id) const;
    void SetVisible(int id, bool visible);
    bool Checked(int id) const;
    void SetChecked(int id, bool checked);
    // A panel's background from `brush` (kept by the caller while the panel
    // lives; a pattern brush starts at the panel's top left), in place of
    // its colour; nullptr gives the colour back.
    void SetPanelBrush(int id, HBRUSH brush);
    // Status bar panels: each width in pixels; the last runs to the edge.
    void SetStatusPanels(int id, const std::vector<int>& widths);
    void SetStatusText(int id, int panel, const std::string& text);
    std::string StatusText(int id, int panel) const;
    // Progress bar. Steps are taken and shown together, as DeferPainting
    // describes; ProgressPosition counts them at once.
    void SetProgressRange(int id, int maximum);
    void SetProgressPosition(int id, int position);
    int ProgressPosition(int id) const;
    void StepProgress(int id);
    // For a control whose contents change many times in a row (list rows
    // coming and going): each change takes effect at once, but the control
    // shows them together, at most every 250 ms (or as
    // SetDeferredPaintInterval says) and at once on PaintDeferred. A repaint
    // can cost more than the change itself.
    void DeferPainting(int id);
    void PaintDeferred();
    // Milliseconds between the repaints of deferred controls; a form whose
    // repaint is dear paints less often.
    void SetDeferredPaintInterval(UINT milliseconds) { deferredPaintMs_ = milliseconds; }

protected:
    // Design-time settings that a table cannot hold (columns, pictures,
    // status panels); runs after the controls exist, before FormCreate.
    virtual void Loaded() {}
    virtual void FormCreate() {}
    // Runs before a modeless form is closed; false keeps it open.
    virtual bool FormClose() { return true; }
    virtual void Command(int /*id*/, int /*code*/) {}
    virtual LRESULT Notify(const NMHDR& /*header*/) { return 0; }
    // First look at every message; return true when handled.
    virtual bool Dispatch(UINT /*msg*/, WPARAM /*wp*/, LPARAM /*lp*/, LRESULT& /*result*/) { return false; }
    // After the docking pass has placed the controls.
    virtual void Resized() {}

    const ControlSpec* Spec(int id) const;
    void Relayout();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    void CreateControls();
    void ArrangeTabOrder();
    void LayoutChildren(int parent, RECT area);
    void AutoSizeLabel(int id);
    void Place();

    FormSpec spec_;
    std::vector<ControlSpec> controls_;
    std::vector<HWND> handles_;  // parallel to controls_
    HWND hwnd_ = nullptr;
    int modalResult_ = 0;
    bool modal_ = false;
    // A control whose painting waits for the timer, and what it takes on
    // when it is painted.
    struct Deferred {
        int id;
        bool hasText = false;
        std::string text;
        int steps = 0;
    };
    Deferred* FindDeferred(int id);
    const Deferred* FindDeferred(int id) const;
    void ApplyDeferred(int id);
    void PaintNow(int id);

    std::vector<Deferred> deferred_;
    UINT deferredPaintMs_ = 250;  // a few times a second
    // The control that had the focus when the form was last deactivated;
    // it gets the focus back when the form is activated again.
    HWND lastFocus_ = nullptr;
};

// While it lives, a window that another one serves (a progress window, a
// question) keeps its owner from taking input: the owner is disabled, and
// on every way out its enabled state is put back as it was. An owner that
// comes back enabled is activated again, with the focus on the control
// that had it.
class OwnerDisabled {
public:
    explicit OwnerDisabled(HWND owner);
    ~OwnerDisabled();
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;
    // Gives the owner its state back now; called before the serving window
    // goes, so that the activation falls back to the owner.
    void Restore();

private:
    HWND owner_;
    bool wasEnabled_;
    HWND focus_;
    bool restored_ = false;
};

// The whole life of a window that serves `owner`: created owned by it, its
// global variable pointing at it meanwhile, the owner disabled (modal
// windows disable it themselves when shown), and on every way out the owner
// given back its state and focus before the window is destroyed.
template <typename T>
class Serving {
public:
    Serving(T*& variable, HWND owner, bool disableOwner = true)
        : variable_(variable), previous_(variable), owner_(disableOwner ? owner : nullptr) {
        form_.Create(owner);
        variable_ = &form_;
    }
    ~Serving() {
        owner_.Restore();
        form_.Destroy();
        variable_ = previous_;
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    T& operator*() { return form_; }
    T* operator->() { return &form_; }

private:
    T*& variable_;
    T* previous_;
    T form_;
    OwnerDisabled owner_;  // given back before the form goes, and once only
};

HFONT DefaultFont(bool bold = false);

// A window's text in UTF-8.
std::string WindowText(HWND hwnd);

}  // namespace ui
