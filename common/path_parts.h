// The two halves of a path at its last "\" or ":", found character by
// character in the ANSI code page so that the trail byte of a double-byte
// character is never taken for a separator.
#pragma once

#include <string>

namespace vx {

// Text after the last "\" or ":"; the whole path when it has neither.
std::string FileNamePart(const std::string& path);

// Text up to and including the last "\" or ":"; empty when it has neither.
std::string FolderPart(const std::string& path);

// Folder of the running program's executable, with its trailing backslash.
std::string ProgramFolder();

}  // namespace vx
