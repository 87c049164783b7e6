// VXMEx.dll's entry point and its four exports (named in VXMEx.def). Nothing
// but an HRESULT ever leaves an export: the DLL runs inside Explorer.
#include <windows.h>

#include <objbase.h>
#include <olectl.h>

#include <string>

#include "common/path_parts.h"
#include "common/text.h"
#include "module.h"
#include "registration.h"

namespace {

bool OwnPath(std::wstring& path) { return vx::TryWide(vx::ModulePath(vx::ModuleInstance()), path) && !path.empty(); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) return vx::extensionApp.Startup(instance) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) vx::extensionApp.Shutdown(reserved != nullptr);
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    try {
        return vx::GetClassObject(clsid, riid, ppv);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDAPI DllCanUnloadNow() { return vx::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    try {
        std::wstring path;
        if (!OwnPath(path)) return E_UNEXPECTED;
        return vx::RegisterExtension(path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDAPI DllUnregisterServer() {
    try {
        std::wstring path;
        OwnPath(path);  // without it, only the type library stays registered
        vx::UnregisterExtension(path);
    } catch (...) {
    }
    return S_OK;
}
