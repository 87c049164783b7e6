// Text inside the programs is UTF-8 in std::string; the system is called
// with UTF-16. This is the one place where the two meet.
#pragma once

#include <cstddef>
#include <string>

namespace vx {

// UTF-8 to UTF-16. False, with `wide` empty, when the text is not valid
// UTF-8: a path is never changed into another by a replacement character.
bool TryWide(const std::string& utf8, std::wstring& wide);
// For texts that are not names of things (captions, messages): an invalid
// sequence shows as U+FFFD.
std::wstring Wide(const std::string& utf8);

// UTF-16 to UTF-8. False, with `utf8` empty, for a lone surrogate.
bool TryUtf8(const wchar_t* wide, size_t length, std::string& utf8);
bool TryUtf8(const std::wstring& wide, std::string& utf8);
// For texts that are not names of things: a lone surrogate shows as U+FFFD.
std::string Utf8(const wchar_t* wide, size_t length);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide);  // NUL-ended; nullptr gives ""

bool IsValidUtf8(const char* text, size_t length);

// Bytes in the system's ANSI code page (what an 8-bit program writes) to
// UTF-8; empty when they are not text of that code page, since a default
// character put in for a bad byte would make another path.
std::string AnsiToUtf8(const char* text, size_t length);

// The longest start of `text` that takes at most `units` UTF-16 code units,
// cut on a whole character.
std::string FitUtf16Units(const std::string& text, size_t units);

// Copies `text` into a buffer of `capacity` UTF-16 units with its NUL,
// cut on a whole character when it does not fit (a surrogate pair is never
// split). Nothing is written when capacity is 0.
void CopyCut(const std::wstring& text, wchar_t* buffer, size_t capacity);

// Fills the first "%s" of `format` with `name` and a second "%s", when
// there is one, with `tail`, as a wsprintf into a buffer of `size` UTF-16
// units would, cutting the name on a whole character when the text would
// not fit. The name is an argument, never part of the template.
std::string FormatWithName(const std::string& format, const std::string& name, size_t size,
                           const std::string& tail = std::string());

}  // namespace vx
