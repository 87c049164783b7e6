/*
 * Holds the program's one Application object and its message loops. Run gets each message and
 * passes it through DispatchOne, so that the active Form gets dialog keyboard handling. When the
 * queue is empty, Run calls Idle, which reports the hint under the pointer through onHint, and
 * then blocks in WaitMessage. ProcessMessages empties the queue without blocking and puts WM_QUIT
 * back for Run to see. Exceptions end in a message box titled with the application title.
 */
#include "application.h"

#include <exception>

#include "common/text.h"
#include "form.h"

namespace ui {

Application app;

std::string ExceptionBoxText(const std::string& message) {
    // Characters above '.' include letters and digits: "Disk full" becomes "Disk full.", while
    // "Done." and "Failed!" stay unchanged.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    return MessageBoxW(owner, vx::Wide(text).c_str(), vx::Wide(caption).c_str(), flags);
}

void Application::Initialize(HINSTANCE instance) { instance_ = instance; }

void Application::Terminate() { PostQuitMessage(0); }

void Application::DispatchOne(MSG& msg) {
    HWND active = GetActiveWindow();
    // IsDialogMessageW is only given forms built by Form; when it handles Tab, Enter or Esc, it
    // consumes the message.
    if (active && Form::FromHandle(active) && IsDialogMessageW(active, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Application::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave the quit request for the loop that owns it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchOne(msg);
    }
}

void Application::Run() {
    if (showMainForm && mainForm_) mainForm_->Show();
    MSG msg;
    for (;;) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            DispatchOne(msg);
        } else {
            Idle();
            WaitMessage();
        }
    }
}

void Application::Idle() {
    POINT pt;
    HWND under = nullptr;
    if (GetCursorPos(&pt)) under = WindowFromPoint(pt);
    DWORD pid = 0;
    if (under) GetWindowThreadProcessId(under, &pid);
    if (pid != GetCurrentProcessId()) under = nullptr;
    // An unchanged window skips the lookup, and an unchanged text skips the callback; hintKnown_
    // makes the first call report, even an empty hint.
    if (hintKnown_ && under == lastHintWindow_) return;
    lastHintWindow_ = under;
    std::string hint = under ? Form::HintAt(under) : std::string();
    if (hintKnown_ && hint == lastHint_) return;
    hintKnown_ = true;
    lastHint_ = hint;
    if (onHint) onHint(hint);
}

void Application::ShowException(const std::string& message) {
    HWND owner = GetActiveWindow();
    ShowMessageBox(owner, ExceptionBoxText(message), title_, MB_OK | MB_ICONERROR);
}

void Application::ShowCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown error");
    }
}

}  // namespace ui
