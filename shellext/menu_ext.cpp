#include "menu_ext.h"

#include <shellapi.h>

#include <new>
#include <vector>

#include "common/dropped_paths.h"
#include "common/handoff_block.h"
#include "common/text.h"
#include "menu_settings.h"
#include "module.h"
#include "resource.h"

namespace vx {
namespace {

// Explorer asks with these flags for the menu of an item the user
// right-clicked; a default-only or verbs-only request (a double click, a
// shortcut's menu) gets no command.
bool MayAddCommand(UINT flags) {
    return (flags & 0x0F) == 0 || (flags & CMF_EXPLORE) != 0 || (flags & CMF_NODEFAULT) != 0;
}

// The verb as the caller gave it, a command offset or a name, from the
// wide field where the caller says it filled that.
const void* Verb(const CMINVOKECOMMANDINFO& info) {
    if (info.cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info.fMask & CMIC_MASK_UNICODE) != 0)
        return reinterpret_cast<const CMINVOKECOMMANDINFOEX&>(info).lpVerbW;
    return info.lpVerb;
}

class StorageMedium {
public:
    STGMEDIUM* put() { return &medium_; }
    const STGMEDIUM& get() const { return medium_; }
    ~StorageMedium() { ReleaseStgMedium(&medium_); }

private:
    STGMEDIUM medium_ = {};
};

}  // namespace

VXMenuExt::VXMenuExt(IUnknown* outer)
    : controllingUnknown_(outer ? outer : &ownUnknown_),
      menuBitmap_(LoadBitmapW(ModuleInstance(), MAKEINTRESOURCEW(IDB_MENU))) {
    // Read once for each menu, so that a change in the main program shows
    // from the next menu on.
    MenuSettings settings = ReadMenuSettings();
    mainPath_ = std::move(settings.mainPath);
    menuCaption_ = std::move(settings.caption);
    LockModule();  // last: a constructor that throws never ran the destructor
}

VXMenuExt::~VXMenuExt() { UnlockModule(); }

HRESULT VXMenuExt::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    try {
        auto* object = new VXMenuExt(outer);
        // Held across the question, so that a refused interface frees it.
        object->ownUnknown_.AddRef();
        HRESULT result = object->ownUnknown_.QueryInterface(riid, ppv);
        object->ownUnknown_.Release();
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDMETHODIMP VXMenuExt::OwnUnknown::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    struct InterfaceEntry {
        const IID* iid;
        IUnknown* (*get)(VXMenuExt*);
    };
    static const InterfaceEntry kInterfaces[] = {
        {&kMenuExtIid, [](VXMenuExt* o) -> IUnknown* { return static_cast<IVXMenuExt*>(o); }},
        {&IID_IShellExtInit, [](VXMenuExt* o) -> IUnknown* { return static_cast<IShellExtInit*>(o); }},
        {&IID_IContextMenu, [](VXMenuExt* o) -> IUnknown* { return static_cast<IContextMenu*>(o); }},
    };
    IUnknown* found = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
    for (const InterfaceEntry& entry : kInterfaces)
        if (!found && IsEqualIID(riid, *entry.iid)) found = entry.get(owner_);
    *ppv = found;
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

// Objects live in one apartment; the count is interlocked all the same, as it
// costs nothing here.
STDMETHODIMP_(ULONG) VXMenuExt::OwnUnknown::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&owner_->references_));
}

STDMETHODIMP_(ULONG) VXMenuExt::OwnUnknown::Release() {
    LONG count = InterlockedDecrement(&owner_->references_);
    if (count == 0) delete owner_;
    return static_cast<ULONG>(count);
}

STDMETHODIMP VXMenuExt::QueryInterface(REFIID riid, void** ppv) {
    return controllingUnknown_->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) VXMenuExt::AddRef() { return controllingUnknown_->AddRef(); }
STDMETHODIMP_(ULONG) VXMenuExt::Release() { return controllingUnknown_->Release(); }

STDMETHODIMP VXMenuExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    try {
        selectedPaths_.clear();
        if (!data) return E_FAIL;
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        StorageMedium medium;
        if (FAILED(data->GetData(&format, medium.put()))) return E_FAIL;
        if (medium.get().tymed != TYMED_HGLOBAL || !medium.get().hGlobal) return E_FAIL;
        selectedPaths_ = DroppedPaths(medium.get().hGlobal);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDMETHODIMP VXMenuExt::QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT, UINT flags) {
    if (menuCaption_.empty() || !MayAddCommand(flags)) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    if (!InsertMenuW(menu, indexMenu, MF_BYPOSITION | MF_STRING, idCmdFirst, menuCaption_.c_str()))
        return HRESULT_FROM_WIN32(GetLastError());
    // The same picture checked and unchecked: it always shows.
    auto bitmap = static_cast<HBITMAP>(menuBitmap_.get());
    SetMenuItemBitmaps(menu, indexMenu, MF_BYPOSITION, bitmap, bitmap);
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
}

STDMETHODIMP VXMenuExt::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info) return E_INVALIDARG;
    const void* verb = Verb(*info);
    if (!IS_INTRESOURCE(verb)) return S_OK;  // a verb by name: none is ours
    // The one command added has offset 0; any other was never offered, and
    // must not start an erase.
    if (LOWORD(reinterpret_cast<UINT_PTR>(verb)) != 0) return E_INVALIDARG;
    try {
        HandOffToMainProgram(mainPath_, selectedPaths_);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// No help text and no canonical verb: nothing is written.
STDMETHODIMP VXMenuExt::GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) { return S_OK; }

}  // namespace vx
