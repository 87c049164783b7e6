#include "console.h"

#include <atomic>

#include "common/text.h"

namespace vx::cli {
namespace {

// The progress line is drawn at most this often.
const uint64_t kProgressIntervalMs = 250;

std::atomic<bool> stopRequested{false};

// The file in progress is finished and nothing more is started: the erase
// looks at Stopped() between files and the wipe between its writes.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stopRequested = true;
    return TRUE;
}

bool IsConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::string Trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

OutputStream::OutputStream(DWORD which) : handle_(GetStdHandle(which)), console_(IsConsoleHandle(handle_)) {}

void OutputStream::Write(const std::string& text) const {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD written = 0;
    if (console_) {
        std::wstring wide = Wide(text);
        WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int OutputStream::Width() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console_ || !GetConsoleScreenBufferInfo(handle_, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool ReadLineFrom(HANDLE input, std::string& line) {
    line.clear();
    bool any = false;
    char byte = 0;
    DWORD read = 0;
    while (ReadFile(input, &byte, 1, &read, nullptr) && read == 1) {
        any = true;
        if (byte == '\n') break;
        line += byte;
    }
    line = Trimmed(line);
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (!IsValidUtf8(line.data(), line.size())) line = AnsiToUtf8(line.data(), line.size());
    return any;
}

SystemConsole::SystemConsole() : out_(STD_OUTPUT_HANDLE), err_(STD_ERROR_HANDLE) {
    // A program started in a process group of its own begins with Ctrl+C
    // ignored: it is taken again, as Ctrl+Break is.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

SystemConsole::~SystemConsole() {
    ClearProgress();
    SetConsoleCtrlHandler(OnControl, FALSE);
}

void SystemConsole::Out(const std::string& line) {
    ClearProgress();
    out_.Write(line + "\r\n");
}

void SystemConsole::Err(const std::string& line) {
    ClearProgress();
    err_.Write(line + "\r\n");
}

bool SystemConsole::Ask(const std::string& prompt, bool secret, std::string& answer) {
    ClearProgress();
    err_.Write(prompt);
    answer.clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsoleHandle(input)) {
        // Nothing echoes what a file or pipe gives: the next line starts afresh.
        bool read = ReadLineFrom(input, answer);
        err_.Write("\r\n");
        return read && !Stopped();
    }
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    DWORD lineMode = ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT | (secret ? 0 : ENABLE_ECHO_INPUT);
    SetConsoleMode(input, lineMode);
    std::wstring typed;
    wchar_t buffer[256];
    DWORD read = 0;
    bool complete = false;
    while (!Stopped() && ReadConsoleW(input, buffer, 256, &read, nullptr) && read > 0) {
        typed.append(buffer, read);
        if (typed.back() == L'\n') {
            complete = true;
            break;
        }
    }
    SetConsoleMode(input, mode);
    // The Enter of a secret was not echoed: the next line starts afresh.
    if (secret) err_.Write("\r\n");
    answer = Trimmed(Utf8(typed));
    return (complete || !typed.empty()) && !Stopped();
}

void SystemConsole::Progress(const std::string& text) {
    if (!out_.IsConsole()) return;
    uint64_t now = GetTickCount64();
    if (progressShown_ > 0 && now - progressAt_ < kProgressIntervalMs) return;
    progressAt_ = now;
    // One line that never wraps, so that "\r" takes it back to its start.
    std::wstring wide = Wide(text);
    size_t width = static_cast<size_t>(out_.Width());
    if (width > 1 && wide.size() > width - 1) wide.resize(width - 1);
    size_t shown = wide.size();
    if (shown < progressShown_) wide.append(progressShown_ - shown, L' ');
    out_.Write("\r" + Utf8(wide));
    progressShown_ = shown > 0 ? shown : progressShown_;
}

bool SystemConsole::Stopped() const { return stopRequested; }

void SystemConsole::ClearProgress() {
    if (progressShown_ == 0) return;
    out_.Write("\r" + std::string(progressShown_, ' ') + "\r");
    progressShown_ = 0;
}

}  // namespace vx::cli
