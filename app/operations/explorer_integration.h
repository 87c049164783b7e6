// The Explorer integration switch, for the current user alone and without
// administrator rights: tells the extension where the program is and what
// its menu command says (an empty caption: no command), and has the DLL
// beside the program register itself for this user where the machine has
// no registration of it. Every failure is silent.
#pragma once

#include <string>

namespace vx {

// Key shared with the extension: the user's MainPath and MenuCap under
// HKEY_CURRENT_USER, the setup program's under HKEY_LOCAL_MACHINE. The
// extension takes the user's where there are any.
extern const char kShellMenuKey[];

// The extension's file name, looked for in the program's own folder only.
extern const char kExtensionDll[];

// On: writes MainPath = programPath and MenuCap = caption, then calls
// DllInstall(TRUE, "user") of the VXMEx.dll in programPath's folder. Off:
// writes an empty MenuCap (the machine's stays for other users), then calls
// DllInstall(FALSE, "user"). True when the export was found and succeeded;
// the library then stays loaded for the rest of the process.
bool ApplyExplorerIntegration(bool enable, const std::string& caption, const std::string& programPath);

// The caption the setup program left for all users; empty when it left the
// command off or there is no setup.
std::string SetupMenuCaption();

// Full path of the running program's executable.
std::string ProgramPath();

}  // namespace vx
