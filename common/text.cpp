#include "text.h"

#include <windows.h>

#include <climits>

namespace vx {
namespace {

bool Convert(UINT codePage, DWORD flags, const char* text, size_t length, std::wstring& wide) {
    wide.clear();
    if (length == 0) return true;
    if (length > INT_MAX) return false;
    int size = static_cast<int>(length);
    int needed = MultiByteToWideChar(codePage, flags, text, size, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<size_t>(needed));
    if (MultiByteToWideChar(codePage, flags, text, size, &wide[0], needed) != needed) {
        wide.clear();
        return false;
    }
    return true;
}

bool Convert(DWORD flags, const wchar_t* wide, size_t length, std::string& utf8) {
    utf8.clear();
    if (length == 0) return true;
    if (length > INT_MAX) return false;
    int size = static_cast<int>(length);
    int needed = WideCharToMultiByte(CP_UTF8, flags, wide, size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    utf8.resize(static_cast<size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, flags, wide, size, &utf8[0], needed, nullptr, nullptr) != needed) {
        utf8.clear();
        return false;
    }
    return true;
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Bytes of the UTF-8 sequence that starts with `lead`.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

}  // namespace

bool TryWide(const std::string& utf8, std::wstring& wide) {
    return Convert(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8.size(), wide);
}

std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    Convert(CP_UTF8, 0, utf8.data(), utf8.size(), wide);
    return wide;
}

bool TryUtf8(const wchar_t* wide, size_t length, std::string& utf8) {
    return Convert(WC_ERR_INVALID_CHARS, wide, length, utf8);
}

bool TryUtf8(const std::wstring& wide, std::string& utf8) { return TryUtf8(wide.data(), wide.size(), utf8); }

std::string Utf8(const wchar_t* wide, size_t length) {
    std::string utf8;
    Convert(0, wide, length, utf8);
    return utf8;
}

std::string Utf8(const std::wstring& wide) { return Utf8(wide.data(), wide.size()); }

std::string Utf8(const wchar_t* wide) { return wide ? Utf8(wide, wcslen(wide)) : std::string(); }

bool IsValidUtf8(const char* text, size_t length) {
    if (length == 0) return true;
    if (length > INT_MAX) return false;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0) > 0;
}

std::string AnsiToUtf8(const char* text, size_t length) {
    std::wstring wide;
    std::string utf8;
    if (!Convert(CP_ACP, MB_ERR_INVALID_CHARS, text, length, wide) || !TryUtf8(wide, utf8)) return std::string();
    return utf8;
}

std::string FitUtf16Units(const std::string& text, size_t units) {
    size_t used = 0, cut = 0;
    while (cut < text.size()) {
        size_t step = SequenceLength(static_cast<unsigned char>(text[cut]));
        size_t cost = step == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
        if (used + cost > units || cut + step > text.size()) break;
        used += cost;
        cut += step;
    }
    return text.substr(0, cut);
}

void CopyCut(const std::wstring& text, wchar_t* buffer, size_t capacity) {
    if (capacity == 0) return;
    size_t length = text.size() < capacity ? text.size() : capacity - 1;
    if (length < text.size() && length > 0 && IsHighSurrogate(text[length - 1])) --length;
    text.copy(buffer, length);
    buffer[length] = L'\0';
}

std::string FormatWithName(const std::string& format, const std::string& name, size_t size,
                           const std::string& tail) {
    size_t first = format.find("%s");
    if (first == std::string::npos) return format;
    size_t second = format.find("%s", first + 2);
    std::string before = format.substr(0, first);
    std::string between = second == std::string::npos ? format.substr(first + 2)
                                                       : format.substr(first + 2, second - first - 2);
    std::string after = second == std::string::npos ? std::string() : tail + format.substr(second + 2);
    size_t fixed = Wide(before).size() + Wide(between).size() + Wide(after).size();
    size_t room = size > fixed + 1 ? size - fixed - 1 : 0;
    return before + FitUtf16Units(name, room) + between + after;
}

}  // namespace vx
