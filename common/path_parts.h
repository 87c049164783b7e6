// Paths as the programs handle them: UTF-8 text in the ordinary form the
// user sees ("C:\dir\name", "\\server\share\dir"), turned into the "\\?\"
// form only at the call into the file system, so that no length limit and
// none of the classic name rules (devices, trailing dots and blanks) apply.
#pragma once

#include <windows.h>

#include <string>

namespace vx {

// Text after the last "\" or ":"; the whole path when it has neither.
std::string FileNamePart(const std::string& path);

// Text up to and including the last "\" or ":"; empty when it has neither.
std::string FolderPart(const std::string& path);

// Whether `path` may name an item to erase: a drive letter with its "\"
// ("C:\...") or a share ("\\server\share\..."), then names that are not
// empty, "." or "..", and hold none of the characters that Windows names
// cannot hold ("/", ":", "*", "?", "\"", "<", ">", "|", controls). A folder's
// path may end in "\". Device and "\\?\" paths are not items.
bool IsAbsoluteItemPath(const std::string& path);

// Whether `path` is the root of a drive ("Q:\") or of a share
// ("\\server\share", with or without its last "\"): an item that stands for
// everything on that volume.
bool IsRootPath(const std::string& path);

// The "\\?\" form of an absolute path ("\\?\UNC\server\share\..." for a
// share); a path in that form already is kept. False when the path is not
// absolute or not valid UTF-8.
bool TrySystemPath(const std::string& path, std::wstring& system);

// Full path of a loaded module (nullptr: the program), however long; empty
// when it cannot be had or has no UTF-8 form.
std::string ModulePath(HMODULE module = nullptr);

// Folder of the running program's executable, with its trailing backslash.
std::string ProgramFolder();

}  // namespace vx
