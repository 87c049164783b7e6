// VXMEx.dll's entry point and its exports (named in VXMEx.def). Nothing but
// an HRESULT ever leaves an export: the DLL runs inside Explorer.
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
        return vx::RegisterExtension(path, vx::RegistrationScope::Machine);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDAPI DllUnregisterServer() {
    try {
        std::wstring path;
        if (!OwnPath(path)) return E_UNEXPECTED;
        return vx::UnregisterExtension(path, vx::RegistrationScope::Machine);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The registration of the current user alone, as "regsvr32 /n /i:user"
// asks for it: what the Options switch uses, since it runs without
// administrator rights.
STDAPI DllInstall(BOOL install, PCWSTR commandLine) {
    try {
        if (!commandLine || CompareStringOrdinal(commandLine, -1, L"user", -1, TRUE) != CSTR_EQUAL)
            return E_INVALIDARG;
        std::wstring path;
        if (!OwnPath(path)) return E_UNEXPECTED;
        return vx::InstallForUser(install != FALSE, path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
