// The application object: title, main form, the message loop and its idle
// work (hints), and the exception box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ui {

class Form;

// The exception box's text: the message with "." appended when it is not
// empty and its last character sorts after ".".
std::string ExceptionBoxText(const std::string& message);

// A message box with UTF-8 texts; returns the button chosen.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags);

class Application {
public:
    void Initialize(HINSTANCE instance);
    HINSTANCE Instance() const { return instance_; }

    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }

    void SetMainForm(Form* form) { mainForm_ = form; }
    Form* MainForm() const { return mainForm_; }

    // When false, Run does not make the main form visible by itself.
    bool showMainForm = true;

    // Runs the message loop until Terminate's quit request arrives.
    void Run();
    // Posts the quit request; the loop ends when it reaches it.
    void Terminate();

    // Handles every pending message, then returns. Long operations call it
    // between their steps so that windows repaint and Cancel buttons work.
    void ProcessMessages();
    // One message through the keyboard navigation of the active form.
    void DispatchOne(MSG& msg);
    // Work done whenever the queue runs empty.
    void Idle();

    // Shows the exception box, owned by the active window of the program.
    void ShowException(const std::string& message);
    // Called from a catch block: shows what was caught.
    void ShowCurrentException();

    // Receives the hint of the control under the pointer when it changes.
    std::function<void(const std::string&)> onHint;

private:
    HINSTANCE instance_ = nullptr;
    std::string title_;
    Form* mainForm_ = nullptr;
    HWND lastHintWindow_ = nullptr;
    std::string lastHint_;
    bool hintKnown_ = false;
};

// The program's one application object.
extern Application app;

// Lets the messages through at most once an interval, for operations that
// report every small step: under Wine a look at the queue costs more than
// wiping a small file, and 50 ms keeps a window alive and answers Cancel
// sooner than anyone notices. The first call always looks.
class ThrottledPump {
public:
    explicit ThrottledPump(DWORD intervalMs = 50) : interval_(intervalMs), last_(GetTickCount() - intervalMs) {}
    void Pump() {
        DWORD now = GetTickCount();
        if (now - last_ < interval_) return;
        last_ = now;
        app.ProcessMessages();
    }

private:
    DWORD interval_;
    DWORD last_;
};

}  // namespace ui
