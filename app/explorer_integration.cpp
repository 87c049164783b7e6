#include "explorer_integration.h"

#include <windows.h>

#include "common/path_parts.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace vx {

const char kShellMenuKey[] = "Software\\Quillory\\ShellMenuExt";
const char kExtensionDll[] = "VXMEx.dll";

namespace {

void SetText(HKEY key, const wchar_t* name, const std::string& text) {
    std::wstring wide = Wide(text);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

bool ApplyExplorerIntegration(bool enable, const std::string& caption, const std::string& programPath) {
    if (enable) {
        UniqueKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kShellMenuKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
            return false;
        // The extension copes with whatever it finds, so a failed write
        // changes nothing here.
        SetText(key.get(), L"MainPath", programPath);
        SetText(key.get(), L"MenuCap", caption);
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
