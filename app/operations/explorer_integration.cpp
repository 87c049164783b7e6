#include "explorer_integration.h"

#include <windows.h>

#include "common/path_parts.h"
#include "common/registry_value.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {

const char kShellMenuKey[] = "Software\\Quillory\\ShellMenuExt";
const char kExtensionDll[] = "VXMEx.dll";

bool ApplyExplorerIntegration(bool enable, const std::string& caption, const std::string& programPath) {
    if (enable) {
        UniqueKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kShellMenuKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
            return false;
        // The extension copes with whatever it finds, so a failed write
        // changes nothing here.
        WriteRegistryText(key.get(), L"MainPath", Wide(programPath));
        WriteRegistryText(key.get(), L"MenuCap", Wide(caption));
    }
    // By full path, never searched for: only the DLL beside the program may
    // register itself.
    std::string dll = FolderPart(programPath) + kExtensionDll;
    std::wstring widePath;
    if (!TryWide(dll, widePath)) return false;
    UniqueLibrary library(LoadLibraryW(widePath.c_str()));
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

std::string ProgramPath() { return ModulePath(); }

}  // namespace vx
