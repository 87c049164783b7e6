// What VXErase reads and writes: lines on the standard output and error,
// a question answered on the standard input, a progress line on a console,
// and whether Ctrl+C or Ctrl+Break came.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vx::cli {

class Console {
public:
    virtual ~Console() = default;
    // A line on the standard output, or on the standard error.
    virtual void Out(const std::string& line) = 0;
    virtual void Err(const std::string& line) = 0;
    // Shows `prompt` on the standard error and reads one line of the
    // standard input, without its end; a `secret` one is not echoed on a
    // console. False at the end of the input and once stopped.
    virtual bool Ask(const std::string& prompt, bool secret, std::string& answer) = 0;
    // Rewrites the progress line; a console shows it, a file or a pipe
    // gets none.
    virtual void Progress(const std::string& text) = 0;
    // Ctrl+C or Ctrl+Break came.
    virtual bool Stopped() const = 0;
};

// One of the standard handles: a console gets UTF-16 through
// WriteConsoleW, a file or a pipe UTF-8.
class OutputStream {
public:
    explicit OutputStream(DWORD which);
    bool IsConsole() const { return console_; }
    void Write(const std::string& text) const;
    // Columns of the console's window; 0 when it is no console.
    int Width() const;

private:
    HANDLE handle_;
    bool console_ = false;
};

// The process's own standard handles.
class SystemConsole : public Console {
public:
    SystemConsole();
    ~SystemConsole() override;
    void Out(const std::string& line) override;
    void Err(const std::string& line) override;
    bool Ask(const std::string& prompt, bool secret, std::string& answer) override;
    void Progress(const std::string& text) override;
    bool Stopped() const override;

private:
    void ClearProgress();

    OutputStream out_;
    OutputStream err_;
    size_t progressShown_ = 0;  // characters of the progress line on the screen
    uint64_t progressAt_ = 0;   // when it was last drawn
};

// One line of a file or pipe, read a byte at a time so that what follows
// stays for the next reader, without its end ("\n" or "\r\n") and a UTF-8
// byte-order mark; 8-bit text of the system's code page becomes UTF-8.
// False at the end of the input with nothing read.
bool ReadLineFrom(HANDLE input, std::string& line);

}  // namespace vx::cli
