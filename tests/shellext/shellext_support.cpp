#include "shellext_support.h"

#include <shellapi.h>

#include <cstring>
#include <optional>
#include <sstream>

#include "common/text.h"
#include "shellext/identifiers.h"

namespace vxtest {

std::wstring ExtensionDll() { return vx::Wide(BuildPath("app/VXMEx.dll")); }

namespace {

template <typename... Arguments>
HRESULT CallLoaded(const std::wstring& dll, const char* name, Arguments... arguments) {
    vx::UniqueLibrary library(LoadLibraryW(dll.c_str()));
    if (!library) return E_NOTIMPL;
    using Export = HRESULT(STDAPICALLTYPE*)(Arguments...);
    auto call = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(library.get(), name)));
    return call ? call(arguments...) : E_NOTIMPL;
}

}  // namespace

HRESULT CallExport(const std::wstring& dll, const char* name) { return CallLoaded(dll, name); }

HRESULT CallInstallForUser(const std::wstring& dll, bool install) {
    return CallLoaded<BOOL, PCWSTR>(dll, "DllInstall", install ? TRUE : FALSE, L"user");
}

RegisteredExtension::RegisteredExtension(std::wstring dll)
    : dll_(std::move(dll)), result_(CallExport(dll_, "DllRegisterServer")) {}

RegisteredExtension::~RegisteredExtension() { CallExport(dll_, "DllUnregisterServer"); }

ShellMenuValues::ShellMenuValues() { Remove(); }
ShellMenuValues::~ShellMenuValues() { Remove(); }

void ShellMenuValues::Set(const wchar_t* name, const std::wstring& text) {
    vx::UniqueKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, vx::kShellMenuKeyW, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void ShellMenuValues::Remove() {
    RegDeleteTreeW(HKEY_CURRENT_USER, vx::kShellMenuKeyW);
    RegDeleteKeyW(HKEY_CURRENT_USER, vx::kShellMenuKeyW);
}

ShellSelection::ShellSelection(const std::string& folder, const std::vector<std::string>& names) {
    vx::ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.put()))) return;
    std::wstring folderName = vx::Wide(folder);
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, &folderName[0], nullptr,
                                         reinterpret_cast<PIDLIST_RELATIVE*>(&folder_), nullptr)))
        return;
    vx::ComPtr<IShellFolder> shellFolder;
    if (FAILED(desktop->BindToObject(folder_, nullptr, IID_IShellFolder, shellFolder.put_void()))) return;
    std::vector<PITEMID_CHILD> children;
    for (const std::string& name : names) {
        std::wstring wide = vx::Wide(name);
        PIDLIST_RELATIVE child = nullptr;
        if (SUCCEEDED(shellFolder->ParseDisplayName(nullptr, nullptr, &wide[0], nullptr, &child, nullptr)))
            children.push_back(static_cast<PITEMID_CHILD>(child));
    }
    if (children.size() == names.size())
        shellFolder->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()),
                                   const_cast<PCUITEMID_CHILD_ARRAY>(children.data()), IID_IDataObject, nullptr,
                                   data_.put_void());
    for (PITEMID_CHILD child : children) CoTaskMemFree(child);
}

ShellSelection::~ShellSelection() { CoTaskMemFree(folder_); }

namespace {

class DropData final : public IDataObject {
public:
    DropData(const std::vector<std::wstring>& paths, bool withDrop, bool wide)
        : paths_(paths), withDrop_(withDrop), wide_(wide) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *ppv = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG count = --references_;
        if (count == 0) delete this;
        return count;
    }

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!withDrop_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        std::string list;
        for (const std::wstring& path : paths_) {
            if (wide_)
                list.append(reinterpret_cast<const char*>(path.c_str()), (path.size() + 1) * sizeof(wchar_t));
            else
                list.append(std::string(path.begin(), path.end()) + '\0');  // ASCII only
        }
        list.append(wide_ ? sizeof(wchar_t) : 1, '\0');
        HGLOBAL global = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
        auto* drop = static_cast<DROPFILES*>(GlobalLock(global));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = wide_;
        std::memcpy(drop + 1, list.data(), list.size());
        GlobalUnlock(global);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = global;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    ~DropData() = default;
    ULONG references_ = 1;
    std::vector<std::wstring> paths_;
    bool withDrop_;
    bool wide_;
};

}  // namespace

vx::ComPtr<IDataObject> MakeDropData(const std::vector<std::wstring>& paths, bool withDrop, bool wide) {
    return vx::ComPtr<IDataObject>(new DropData(paths, withDrop, wide));
}

namespace {

// The default text of `key` under `root`; nullopt when it has none.
std::optional<std::wstring> DefaultText(HKEY root, const std::wstring& key) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

}  // namespace

std::wstring ClassesText(const std::wstring& key) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (auto text = DefaultText(root, L"Software\\Classes\\" + key)) return *text;
    return L"";
}

std::wstring UsersOwnServer() {
    std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32";
    return DefaultText(HKEY_CURRENT_USER, key).value_or(L"");
}

bool RegisteredHandler(const wchar_t* type, CLSID& clsid) {
    std::wstring text = ClassesText(std::wstring(type) + L"\\shellex\\ContextMenuHandlers\\VXMenuExt");
    return !text.empty() && SUCCEEDED(CLSIDFromString(&text[0], &clsid));
}

namespace {

// COM under Wine looks for classes among the machine's only; a class of the
// user's own is shown to it for the one creation, as Windows would find it.
class UserClassShown {
public:
    explicit UserClassShown(const std::wstring& clsid) : key_(L"Software\\Classes\\CLSID\\" + clsid) {
        vx::UniqueKey user, machine;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, user.put()) != ERROR_SUCCESS) return;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, machine.put()) == ERROR_SUCCESS) return;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, machine.put(),
                            nullptr) != ERROR_SUCCESS)
            return;
        shown_ = true;
        RegCopyTreeW(user.get(), nullptr, machine.get());
    }
    ~UserClassShown() {
        if (!shown_) return;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str());
    }
    UserClassShown(const UserClassShown&) = delete;
    UserClassShown& operator=(const UserClassShown&) = delete;

private:
    std::wstring key_;
    bool shown_ = false;
};

}  // namespace

vx::ComPtr<IContextMenu> CreateHandler(const wchar_t* type, PCIDLIST_ABSOLUTE folder, IDataObject* data,
                                       HRESULT* initialize) {
    CLSID clsid;
    vx::ComPtr<IShellExtInit> init;
    vx::ComPtr<IContextMenu> menu;
    if (!RegisteredHandler(type, clsid)) return menu;
    wchar_t clsidText[64] = {};
    StringFromGUID2(clsid, clsidText, 64);
    {
        UserClassShown shown(clsidText);
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.put_void())))
            return menu;
    }
    // The key of the class the handler was found under, as Explorer gives it.
    vx::UniqueKey classKey;
    RegOpenKeyExW(HKEY_CLASSES_ROOT, type, 0, KEY_READ, classKey.put());
    HRESULT result = init->Initialize(folder, data, classKey.get());
    if (initialize) *initialize = result;
    init->QueryInterface(IID_IContextMenu, menu.put_void());
    return menu;
}

std::wstring FileCommand() {
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "a");
    std::wstring caption = L"<no command>";
    {
        ShellSelection shell(dir.path(), {"a.txt"});
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", shell.folder(), shell.data());
        vx::UniqueMenu menu(CreatePopupMenu());
        if (handler && handler->QueryContextMenu(menu.get(), 0, 1, 2, CMF_NORMAL) == MAKE_HRESULT(0, 0, 1))
            caption = ItemAt(menu.get(), 0).text;
    }
    CoFreeUnusedLibrariesEx(0, 0);
    return caption;
}

MenuItem ItemAt(HMENU menu, int position) {
    MenuItem item;
    wchar_t text[1024] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_CHECKMARKS;
    info.dwTypeData = text;
    info.cch = 1023;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) return item;
    item.id = info.wID;
    item.text = text;
    item.checked = info.hbmpChecked;
    item.unchecked = info.hbmpUnchecked;
    return item;
}

int ItemCount(HMENU menu) { return GetMenuItemCount(menu); }

namespace {

void DumpKey(HKEY key, const std::wstring& path, std::ostringstream& out) {
    out << vx::Utf8(path) << "\n";
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        BYTE data[8192];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out << "  " << vx::Utf8(name) << " type " << type << " = "
            << std::string(reinterpret_cast<const char*>(data), size) << "\n";
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    for (const std::wstring& name : subkeys) {
        vx::UniqueKey sub;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, sub.put()) == ERROR_SUCCESS)
            DumpKey(sub.get(), path + L"\\" + name, out);
    }
}

}  // namespace

std::string RegistryTree(HKEY root, const std::wstring& key) {
    vx::UniqueKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) return "";
    std::ostringstream out;
    DumpKey(opened.get(), key, out);
    return out.str();
}

// Everything the extension's registration writes, as text: its keys under
// HKEY_CLASSES_ROOT and the Approved list it adds its class to.
std::string Registration() {
    const std::wstring clsid = vx::kMenuExtClsidText;
    std::string all;
    for (const std::wstring& key :
         {std::wstring(vx::kMenuExtProgId), std::wstring(vx::kMenuExtIndependentProgId), L"CLSID\\" + clsid,
          std::wstring(L"TypeLib\\") + vx::kMenuExtLibidText, std::wstring(L"*\\shellex\\ContextMenuHandlers"),
          std::wstring(L"Directory\\shellex\\ContextMenuHandlers"),
          std::wstring(L"Drive\\shellex\\ContextMenuHandlers"),
          std::wstring(L"CLSID\\") + vx::kRecycleBinClsidText + L"\\shellex\\ContextMenuHandlers"})
        all += RegistryTree(HKEY_CLASSES_ROOT, key);
    return all + RegistryTree(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved");
}

}  // namespace vxtest
