#include "explorer_integration.h"

#include <windows.h>

#include "path_parts.h"
#include "win_handles.h"

namespace vx {

const char kShellMenuKey[] = "Software\\Quillory\\ShellMenuExt";
const char kExtensionDll[] = "VXMEx.dll";

namespace {

void SetText(HKEY key, const char* name, const std::string& text) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

}  // namespace

bool ApplyExplorerIntegration(bool enable, const std::string& caption, const std::string& programPath) {
    if (enable) {
        UniqueKey key;
        if (RegCreateKeyA(HKEY_CURRENT_USER, kShellMenuKey, key.put()) != ERROR_SUCCESS) return false;
        // The extension copes with whatever it finds, so a failed write
        // changes nothing here.
        SetText(key.get(), "MainPath", programPath);
        SetText(key.get(), "MenuCap", caption);
    }
    // By full path, never searched for: only the DLL beside the program may
    // register itself.
    std::string dll = FolderPart(programPath) + kExtensionDll;
    UniqueLibrary library(LoadLibraryA(dll.c_str()));
    if (!library) return false;
    using Export = HRESULT(STDAPICALLTYPE*)();
    auto call = reinterpret_cast<Export>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), enable ? "DllRegisterServer" : "DllUnregisterServer")));
    if (!call) return false;
    call();
    // Left loaded on purpose until the program ends: whatever the
    // registration set up in this process must not lose its code.
    library.release();
    return true;
}

std::string ProgramPath() {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, length);
}

}  // namespace vx
