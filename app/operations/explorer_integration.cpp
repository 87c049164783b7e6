#include "explorer_integration.h"

#include <windows.h>

#include <vector>

#include "common/path_parts.h"
#include "common/registry_value.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {

const char kShellMenuKey[] = "Software\\Quillory\\ShellMenuExt";
const char kExtensionDll[] = "VXMEx.dll";

bool ApplyExplorerIntegration(bool enable, const std::string& caption, const std::string& programPath) {
    {
        UniqueKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kShellMenuKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
            return false;
        // The extension copes with whatever it finds, so a failed write
        // changes nothing here.
        if (enable) WriteRegistryText(key.get(), L"MainPath", Wide(programPath));
        WriteRegistryText(key.get(), L"MenuCap", enable ? Wide(caption) : std::wstring());
    }
    // By full path, never searched for: only the DLL beside the program may
    // register itself.
    std::string dll = FolderPart(programPath) + kExtensionDll;
    std::wstring widePath;
    if (!TryWide(dll, widePath)) return false;
    UniqueLibrary library(LoadLibraryW(widePath.c_str()));
    if (!library) return false;
    using Export = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);
    auto install = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(library.get(), "DllInstall")));
    if (!install) return false;
    HRESULT result = install(enable ? TRUE : FALSE, L"user");
    // Left loaded on purpose until the program ends: whatever the
    // registration set up in this process must not lose its code.
    library.release();
    return SUCCEEDED(result);
}

std::string SetupMenuCaption() {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(kShellMenuKey).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return "";
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegistryValue(key.get(), L"MenuCap", type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return "";
    return Utf8(RegistryText(data));
}

std::string ProgramPath() { return ModulePath(); }

}  // namespace vx
