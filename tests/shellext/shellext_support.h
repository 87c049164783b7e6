// A small context-menu host for the tests: it loads the real VXMEx.dll the way
// the Options switch and Explorer do, takes selections from the shell's own
// folder objects, and reads back what ends up in the registry.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "common/win_handles.h"
#include "test_support.h"

namespace vxtest {

// The DLL as the build puts it, beside VXMain.exe.
std::wstring ExtensionDll();

// Loads a DLL by its full path, calls one of its HRESULT exports without
// arguments and lets the DLL go again; E_NOTIMPL when it cannot.
HRESULT CallExport(const std::wstring& dll, const char* name);
// DllInstall(install, "user") of that DLL, as the Options switch calls it.
HRESULT CallInstallForUser(const std::wstring& dll, bool install);

// Registered while it lives, as the Options switch registers it; nothing of
// it is left when it goes.
class RegisteredExtension {
public:
    explicit RegisteredExtension(std::wstring dll = ExtensionDll());
    ~RegisteredExtension();
    RegisteredExtension(const RegisteredExtension&) = delete;
    RegisteredExtension& operator=(const RegisteredExtension&) = delete;
    HRESULT result() const { return result_; }

private:
    std::wstring dll_;
    HRESULT result_;
};

// The two values the main program leaves for the handler; the key is gone
// before and after.
class ShellMenuValues {
public:
    ShellMenuValues();
    ~ShellMenuValues();
    ShellMenuValues(const ShellMenuValues&) = delete;
    ShellMenuValues& operator=(const ShellMenuValues&) = delete;
    void Set(const wchar_t* name, const std::wstring& text);
    static void Remove();
};

// Items of one folder as the shell hands them to a handler: the folder's
// identifier list and the selection's CF_HDROP data object.
class ShellSelection {
public:
    ShellSelection(const std::string& folder, const std::vector<std::string>& names);
    ~ShellSelection();
    ShellSelection(const ShellSelection&) = delete;
    ShellSelection& operator=(const ShellSelection&) = delete;
    PCIDLIST_ABSOLUTE folder() const { return folder_; }
    IDataObject* data() const { return data_.get(); }

private:
    PIDLIST_ABSOLUTE folder_ = nullptr;
    vx::ComPtr<IDataObject> data_;
};

// A data object of our own: a hand-made CF_HDROP of `paths` (in 8-bit text
// when `wide` is false, as older shells made it), or, with `withDrop` false,
// no file paths at all (as for items outside the file system). For what the
// shell cannot be made to produce.
vx::ComPtr<IDataObject> MakeDropData(const std::vector<std::wstring>& paths, bool withDrop = true, bool wide = true);

// The default text of a key of the classes as Windows merges them: the
// user's (HKEY_CURRENT_USER\\Software\\Classes) before the machine's; ""
// when neither has it.
std::wstring ClassesText(const std::wstring& key);

// The class's server in the current user's own hive, where DllInstall
// with "user" registers it; "" when there is none.
std::wstring UsersOwnServer();

// The CLSID registered as the context-menu handler VXMenuExt for `type`
// ("*", "Directory" or "Drive"), the user's before the machine's; false when there
// is none.
bool RegisteredHandler(const wchar_t* type, CLSID& clsid);

// The handler registered for `type`, created through COM as Explorer does
// and initialised with the selection and the class key of `type`;
// `initialize` receives Initialize's result.
vx::ComPtr<IContextMenu> CreateHandler(const wchar_t* type, PCIDLIST_ABSOLUTE folder, IDataObject* data,
                                       HRESULT* initialize = nullptr);

// The command on a file's menu as the user's Explorer shows it (the
// handler created through COM, its libraries let go afterwards), or
// "<no command>".
std::wstring FileCommand();

struct MenuItem {
    UINT id = 0;
    std::wstring text;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
};
MenuItem ItemAt(HMENU menu, int position);
int ItemCount(HMENU menu);

// Keys and values below `key`, as text, to compare the registry before and
// after; "" when the key is missing.
std::string RegistryTree(HKEY root, const std::wstring& key);
// Everything the extension's registration writes, as text.
std::string Registration();

}  // namespace vxtest
