#include "path_parts.h"

#include <windows.h>

namespace vx {
namespace {

// Index just past the last separator, or 0 when there is none.
size_t NamePartStart(const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '\\' || c == ':') {
            start = i + 1;
        } else if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
            ++i;  // skip the trail byte
        }
    }
    return start;
}

}  // namespace

std::string FileNamePart(const std::string& path) { return path.substr(NamePartStart(path)); }

std::string FolderPart(const std::string& path) { return path.substr(0, NamePartStart(path)); }

std::string ProgramFolder() {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return FolderPart(std::string(buffer, length));
}

}  // namespace vx
