#include "registration.h"

#include <oleauto.h>

#include <vector>

#include "common/win_handles.h"
#include "identifiers.h"
#include "registry_entries.h"

namespace vx {
namespace {

using Removal = RegistryEntry::Removal;

// Every entry under HKEY_CLASSES_ROOT first, then the approval under
// HKEY_LOCAL_MACHINE.
std::vector<RegistryEntry> ExtensionEntries() {
    const std::wstring clsid = kMenuExtClsidText;
    const std::wstring progId = kMenuExtProgId;
    const std::wstring independentProgId = kMenuExtIndependentProgId;
    const std::wstring classKey = L"CLSID\\" + clsid;
    const std::wstring name = kMenuExtClassName;
    return {
        {HKEY_CLASSES_ROOT, progId, L"", name, Removal::Key},
        {HKEY_CLASSES_ROOT, progId + L"\\CLSID", L"", clsid, Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, independentProgId, L"", name, Removal::Key},
        {HKEY_CLASSES_ROOT, independentProgId + L"\\CLSID", L"", clsid, Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, independentProgId + L"\\CurVer", L"", progId, Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, classKey, L"", name, Removal::Key, true},
        {HKEY_CLASSES_ROOT, classKey + L"\\ProgID", L"", progId, Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, classKey + L"\\VersionIndependentProgID", L"", independentProgId, Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"", kModulePathData, Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment", Removal::WithKeyAbove},
        {HKEY_CLASSES_ROOT, classKey + L"\\TypeLib", L"", kMenuExtLibidText, Removal::WithKeyAbove},
        // The command on the menu of every file, and of every folder.
        {HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\VXMenuExt", L"", clsid, Removal::Key, false, true},
        {HKEY_CLASSES_ROOT, L"Directory\\shellex\\ContextMenuHandlers\\VXMenuExt", L"", clsid, Removal::Key, false,
         true},
        // Where Explorer loads approved extensions only.
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", clsid,
         L"ShellExt for Vornimax", Removal::Value, false, true},
    };
}

// From the DLL itself, or else from a .tlb file of the same name beside it.
HRESULT LoadOwnTypeLibrary(const std::wstring& modulePath, ComPtr<ITypeLib>& library, std::wstring& loadedFrom) {
    HRESULT result = LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, library.put());
    if (SUCCEEDED(result)) {
        loadedFrom = modulePath;
        return result;
    }
    std::wstring tlb = modulePath;
    size_t name = tlb.find_last_of(L"\\:");
    size_t dot = tlb.rfind(L'.');
    if (dot != std::wstring::npos && (name == std::wstring::npos || dot > name)) tlb.resize(dot);
    tlb += L".tlb";
    result = LoadTypeLibEx(tlb.c_str(), REGKIND_NONE, library.put());
    if (SUCCEEDED(result)) loadedFrom = tlb;
    return result;
}

HRESULT RegisterTypeLibrary(const std::wstring& modulePath) {
    ComPtr<ITypeLib> library;
    std::wstring loadedFrom;
    HRESULT result = LoadOwnTypeLibrary(modulePath, library, loadedFrom);
    if (FAILED(result)) return result;
    std::wstring helpFolder = modulePath.substr(0, modulePath.find_last_of(L"\\:") + 1);
    if (helpFolder.size() > 3 && helpFolder.back() == L'\\') helpFolder.pop_back();
    return RegisterTypeLib(library.get(), &loadedFrom[0], helpFolder.empty() ? nullptr : &helpFolder[0]);
}

void UnregisterTypeLibrary(const std::wstring& modulePath) {
    ComPtr<ITypeLib> library;
    std::wstring loadedFrom;
    if (FAILED(LoadOwnTypeLibrary(modulePath, library, loadedFrom))) return;
    TLIBATTR* attributes = nullptr;
    if (FAILED(library->GetLibAttr(&attributes))) return;
    TLIBATTR copy = *attributes;
    library->ReleaseTLibAttr(attributes);
    // Looked up, not imported: its absence must not keep the DLL from loading.
    HMODULE automation = GetModuleHandleW(L"oleaut32.dll");
    if (!automation) return;
    using UnRegisterFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
    auto unregister = reinterpret_cast<UnRegisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(automation, "UnRegisterTypeLib")));
    if (unregister) unregister(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
}

}  // namespace

HRESULT RegisterExtension(const std::wstring& modulePath) {
    HRESULT result = RegisterEntries(ExtensionEntries(), modulePath);
    if (FAILED(result)) return result;
    return RegisterTypeLibrary(modulePath);
}

void UnregisterExtension(const std::wstring& modulePath) {
    UnregisterEntries(ExtensionEntries());
    UnregisterTypeLibrary(modulePath);
}

}  // namespace vx
