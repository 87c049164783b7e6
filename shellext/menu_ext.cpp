#include "menu_ext.h"

#include <shellapi.h>

#include <cwchar>
#include <new>

#include "common/handoff_block.h"
#include "common/text.h"
#include "module.h"
#include "resource.h"

namespace vx {
namespace {

// The longest texts the handler takes from the registry, NUL included.
constexpr size_t kMainPathCapacity = 1000;
constexpr size_t kMenuCaptionCapacity = 600;

// A value read as text whatever its type: empty when it is missing or does
// not fit `capacity` units with its NUL, and cut at its first NUL.
std::wstring ReadText(HKEY key, const wchar_t* name, size_t capacity) {
    std::wstring buffer(capacity, L'\0');
    DWORD size = static_cast<DWORD>(capacity * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer[0]), &size) != ERROR_SUCCESS)
        return {};
    size_t length = wcsnlen(buffer.c_str(), size / sizeof(wchar_t));
    if (length >= capacity) return {};
    buffer.resize(length);
    return buffer;
}

// Explorer asks with these flags for the menu of an item the user
// right-clicked; a default-only or verbs-only request (a double click, a
// shortcut's menu) gets no command.
bool MayAddCommand(UINT flags) {
    return (flags & 0x0F) == 0 || (flags & CMF_EXPLORE) != 0 || (flags & CMF_NODEFAULT) != 0;
}

// The verb as the caller gave it: a command offset, or a name.
bool VerbIsName(const CMINVOKECOMMANDINFO& info) {
    if (info.cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info.fMask & CMIC_MASK_UNICODE) != 0) {
        const auto& wide = reinterpret_cast<const CMINVOKECOMMANDINFOEX&>(info);
        return !IS_INTRESOURCE(wide.lpVerbW);
    }
    return !IS_INTRESOURCE(info.lpVerb);
}

UINT CommandOffset(const CMINVOKECOMMANDINFO& info) {
    if (info.cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info.fMask & CMIC_MASK_UNICODE) != 0)
        return LOWORD(reinterpret_cast<const CMINVOKECOMMANDINFOEX&>(info).lpVerbW);
    return LOWORD(info.lpVerb);
}

// The paths of a CF_HDROP block: a DROPFILES header, then NUL-ended paths
// from pFiles on, up to an empty one. Walked once, and within the block only:
// DragQueryFile looks for path i from the start of the list every time, which
// makes a large selection cost the square of its size. Every path is taken
// whole; one that is not valid text stays an empty entry, and one that runs
// past the block's end is not taken: a path cut short could name a folder
// above the one selected.
template <typename Char>
std::vector<std::string> PathList(const Char* text, size_t units, std::string (*convert)(const Char*, size_t)) {
    std::vector<std::string> paths;
    for (size_t at = 0; at < units && text[at] != 0;) {
        size_t length = 0;
        while (at + length < units && text[at + length] != 0) ++length;
        if (at + length == units) break;
        paths.push_back(convert(text + at, length));
        at += length + 1;
    }
    return paths;
}

std::string WidePath(const wchar_t* text, size_t length) {
    std::string path;
    TryUtf8(text, length, path);
    return path;
}

std::string AnsiPath(const char* text, size_t length) { return AnsiToUtf8(text, length); }

class LockedGlobal {
public:
    explicit LockedGlobal(HGLOBAL global) : global_(global), data_(static_cast<const BYTE*>(GlobalLock(global))) {}
    ~LockedGlobal() {
        if (data_) GlobalUnlock(global_);
    }
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    const BYTE* data() const { return data_; }
    SIZE_T size() const { return data_ ? GlobalSize(global_) : 0; }

private:
    HGLOBAL global_;
    const BYTE* data_;
};

std::vector<std::string> DroppedPaths(HGLOBAL drop) {
    LockedGlobal block(drop);
    SIZE_T size = block.size();
    if (size < sizeof(DROPFILES)) return {};
    const auto* header = reinterpret_cast<const DROPFILES*>(block.data());
    if (header->pFiles < sizeof(DROPFILES) || header->pFiles >= size) return {};
    const BYTE* list = block.data() + header->pFiles;
    size_t bytes = size - header->pFiles;
    if (header->fWide) return PathList(reinterpret_cast<const wchar_t*>(list), bytes / sizeof(wchar_t), &WidePath);
    return PathList(reinterpret_cast<const char*>(list), bytes, &AnsiPath);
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
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellMenuKeyW, 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
        if (!TryUtf8(ReadText(key.get(), L"MainPath", kMainPathCapacity), mainPath_)) mainPath_.clear();
        menuCaption_ = ReadText(key.get(), L"MenuCap", kMenuCaptionCapacity);
    }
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
        selectedPaths_.clear();
        return E_OUTOFMEMORY;
    } catch (...) {
        selectedPaths_.clear();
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
    if (VerbIsName(*info)) return S_OK;
    // The one command added has offset 0; any other was never offered, and
    // must not start an erase.
    if (CommandOffset(*info) != 0) return E_INVALIDARG;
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
