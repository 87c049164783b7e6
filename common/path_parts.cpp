#include "path_parts.h"

#include <vector>

#include "text.h"

namespace vx {
namespace {

// Index just past the last separator, or 0 when there is none. In UTF-8 no
// byte of a longer character is a "\" or a ":".
size_t NamePartStart(const std::string& path) {
    size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? 0 : last + 1;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsNameCharacter(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && std::string("/:*?\"<>|").find(c) == std::string::npos;
}

// How many names, separated by single backslashes, follow `start`, each a
// real name; the text may end with one backslash. -1 when one is not.
int CountNames(const std::string& path, size_t start) {
    int count = 0;
    for (size_t begin = start;;) {
        size_t end = path.find('\\', begin);
        std::string name = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (name.empty()) return end == std::string::npos && count > 0 ? count : -1;  // a trailing "\"
        if (name == "." || name == "..") return -1;
        for (char c : name)
            if (!IsNameCharacter(c)) return -1;
        ++count;
        if (end == std::string::npos) return count;
        begin = end + 1;
    }
}

}  // namespace

std::string FileNamePart(const std::string& path) { return path.substr(NamePartStart(path)); }

std::string FolderPart(const std::string& path) { return path.substr(0, NamePartStart(path)); }

bool IsAbsoluteItemPath(const std::string& path) {
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\')
        return path.size() == 3 || CountNames(path, 3) > 0;
    // "\\server\share" and below; "\\?\" and "\\.\" are not servers.
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return false;
    std::string host = path.substr(2, path.find('\\', 2) - 2);
    if (host == "?" || host == ".") return false;
    return CountNames(path, 2) >= 2;
}

bool IsRootPath(const std::string& path) {
    if (!IsAbsoluteItemPath(path)) return false;
    return path[0] == '\\' ? CountNames(path, 2) == 2 : path.size() == 3;
}

bool TrySystemPath(const std::string& path, std::wstring& system) {
    std::wstring wide;
    if (!TryWide(path, wide)) return false;
    if (wide.compare(0, 4, L"\\\\?\\") == 0) {
        system = std::move(wide);
        return true;
    }
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') {
        system = L"\\\\?\\" + wide;
        return true;
    }
    if (wide.size() > 2 && wide[0] == L'\\' && wide[1] == L'\\' && wide[2] != L'?' && wide[2] != L'.') {
        system = L"\\\\?\\UNC\\" + wide.substr(2);
        return true;
    }
    return false;
}

std::string ModulePath(HMODULE module) {
    // The length is only known once it fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            // A name that is not whole UTF-16 has no UTF-8 form: no path at
            // all rather than another one.
            std::string path;
            return TryUtf8(buffer.data(), length, path) ? path : std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramFolder() { return FolderPart(ModulePath()); }

}  // namespace vx
