// The Explorer integration switch: tells the extension DLL beside the program
// where the program is and what its menu command says, then has the DLL
// register or unregister itself. Every failure is silent.
#pragma once

#include <string>

namespace vx {

// Key shared with the extension, under HKEY_CURRENT_USER; the extension
// reads MainPath and MenuCap from it.
extern const char kShellMenuKey[];

// The extension's file name, looked for in the program's own folder only.
extern const char kExtensionDll[];

// On: writes MainPath = programPath and MenuCap = caption, then calls the
// DllRegisterServer of the VXMEx.dll in programPath's folder. Off: calls
// its DllUnregisterServer and leaves both values alone. True when the
// export was found and called; the library then stays loaded for the rest
// of the process.
bool ApplyExplorerIntegration(bool enable, const std::string& caption, const std::string& programPath);

// Full path of the running program's executable.
std::string ProgramPath();

}  // namespace vx
