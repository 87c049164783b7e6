// Registration and unregistration of VXMEx.dll in the real (Wine) registry:
// every entry read back with its type, registering again, what unregistration
// leaves, and the roll-back when a write fails.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "shellext/identifiers.h"
#include "shellext/registry_entries.h"
#include "shellext_support.h"

using namespace vxtest;

namespace {

const std::wstring kClsid = vx::kMenuExtClsidText;
const std::wstring kClassKey = L"CLSID\\" + kClsid;
const std::wstring kLibraryKey = std::wstring(L"TypeLib\\") + vx::kMenuExtLibidText;
const std::wstring kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

struct Expected {
    HKEY root;
    std::wstring key;
    const wchar_t* name;  // nullptr: the default value
    std::wstring text;
};

std::vector<Expected> ExpectedEntries(const std::wstring& dll) {
    std::wstring folder = dll.substr(0, dll.rfind(L'\\'));
    return {
        {HKEY_CLASSES_ROOT, L"VXMExt.VXMenuExt.1", nullptr, L"VXMenuExt Class"},
        {HKEY_CLASSES_ROOT, L"VXMExt.VXMenuExt.1\\CLSID", nullptr, kClsid},
        {HKEY_CLASSES_ROOT, L"VXMExt.VXMenuExt", nullptr, L"VXMenuExt Class"},
        {HKEY_CLASSES_ROOT, L"VXMExt.VXMenuExt\\CLSID", nullptr, kClsid},
        {HKEY_CLASSES_ROOT, L"VXMExt.VXMenuExt\\CurVer", nullptr, L"VXMExt.VXMenuExt.1"},
        {HKEY_CLASSES_ROOT, kClassKey, nullptr, L"VXMenuExt Class"},
        {HKEY_CLASSES_ROOT, kClassKey + L"\\ProgID", nullptr, L"VXMExt.VXMenuExt.1"},
        {HKEY_CLASSES_ROOT, kClassKey + L"\\VersionIndependentProgID", nullptr, L"VXMExt.VXMenuExt"},
        {HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", nullptr, dll},
        {HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {HKEY_CLASSES_ROOT, kClassKey + L"\\TypeLib", nullptr, vx::kMenuExtLibidText},
        {HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\VXMenuExt", nullptr, kClsid},
        {HKEY_CLASSES_ROOT, L"Directory\\shellex\\ContextMenuHandlers\\VXMenuExt", nullptr, kClsid},
        {HKEY_LOCAL_MACHINE, kApproved, kClsid.c_str(), L"ShellExt for Vornimax"},
        // The type library's registration.
        {HKEY_CLASSES_ROOT, kLibraryKey + L"\\1.0", nullptr, L"VXMExt 1.0 Type Library"},
        {HKEY_CLASSES_ROOT, kLibraryKey + L"\\1.0\\0\\" + (sizeof(void*) == 8 ? L"win64" : L"win32"), nullptr, dll},
        {HKEY_CLASSES_ROOT, kLibraryKey + L"\\1.0\\HELPDIR", nullptr, folder},
    };
}

struct Stored {
    bool found = false;
    DWORD type = REG_NONE;
    std::wstring bytes;  // as stored, NUL included
};

Stored Read(HKEY root, const std::wstring& key, const wchar_t* name) {
    Stored value;
    vx::UniqueKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) return value;
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegQueryValueExW(opened.get(), name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
        return value;
    value.found = true;
    value.bytes.assign(data, size / sizeof(wchar_t));
    return value;
}

// Every place registration writes to, as text.
std::string Snapshot() {
    std::string all;
    for (const wchar_t* key : {L"VXMExt.VXMenuExt.1", L"VXMExt.VXMenuExt", L"*\\shellex", L"Directory\\shellex"})
        all += RegistryTree(HKEY_CLASSES_ROOT, key);
    all += RegistryTree(HKEY_CLASSES_ROOT, kClassKey);
    all += RegistryTree(HKEY_CLASSES_ROOT, kLibraryKey);
    all += RegistryTree(HKEY_LOCAL_MACHINE, kApproved);
    return all;
}

void SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    vx::UniqueKey created;
    RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, created.put(), nullptr);
    RegSetValueExW(created.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void DeleteKey(HKEY root, const std::wstring& key) {
    RegDeleteTreeW(root, key.c_str());
    RegDeleteKeyW(root, key.c_str());
}

// Another program's handler for every file and its approval, which our
// unregistration must leave alone.
struct ForeignEntries {
    ForeignEntries() {
        SetText(HKEY_CLASSES_ROOT, kForeignHandler, nullptr, kForeignClsid);
        SetText(HKEY_LOCAL_MACHINE, kApproved, kForeignClsid, L"Another extension");
    }
    ~ForeignEntries() {
        DeleteKey(HKEY_CLASSES_ROOT, kForeignHandler);
        vx::UniqueKey approved;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApproved.c_str(), 0, KEY_SET_VALUE, approved.put()) == ERROR_SUCCESS)
            RegDeleteValueW(approved.get(), kForeignClsid);
    }
    static constexpr const wchar_t* kForeignHandler = L"*\\shellex\\ContextMenuHandlers\\VXTestForeign";
    static constexpr const wchar_t* kForeignClsid = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
};

}  // namespace

TEST(ExtensionRegistration, WritesEveryEntryAsATextWithItsNulAtTheDllsOwnPath) {
    CallExport(ExtensionDll(), "DllUnregisterServer");
    // From a copy elsewhere: the entries name the DLL that registered itself.
    TempDir dir;
    std::wstring copy = vx::Wide(dir / "VXMEx.dll");
    ASSERT_TRUE(CopyFileW(ExtensionDll().c_str(), copy.c_str(), FALSE));
    {
        RegisteredExtension registered(copy);
        ASSERT_EQ(registered.result(), S_OK);
        for (const Expected& e : ExpectedEntries(copy)) {
            Stored stored = Read(e.root, e.key, e.name);
            std::string where = vx::Utf8(e.key) + " " + (e.name ? vx::Utf8(e.name) : "(default)");
            EXPECT_TRUE(stored.found) << where;
            EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ)) << where;
            EXPECT_EQ(stored.bytes, e.text + L'\0') << where;
        }
    }
    for (const Expected& e : ExpectedEntries(copy)) EXPECT_FALSE(Read(e.root, e.key, e.name).found) << vx::Utf8(e.key);
}

TEST(ExtensionRegistration, RegisteringAgainRebuildsTheClassKeyAndEqualsRegisteringOnce) {
    CallExport(ExtensionDll(), "DllUnregisterServer");
    RegisteredExtension once;
    ASSERT_EQ(once.result(), S_OK);
    std::string registeredOnce = Snapshot();
    SetText(HKEY_CLASSES_ROOT, kClassKey + L"\\Stale", nullptr, L"left by an older registration");
    SetText(HKEY_CLASSES_ROOT, kClassKey, L"Stale", L"old");
    EXPECT_EQ(CallExport(ExtensionDll(), "DllRegisterServer"), S_OK);
    EXPECT_EQ(Snapshot(), registeredOnce);
    EXPECT_FALSE(Read(HKEY_CLASSES_ROOT, kClassKey + L"\\Stale", nullptr).found);
}

TEST(ExtensionRegistration, UnregisteringRemovesOnlyItsOwnEntriesAndKeysItLeftEmpty) {
    CallExport(ExtensionDll(), "DllUnregisterServer");
    for (bool withForeign : {false, true}) {
        std::unique_ptr<ForeignEntries> foreign;
        if (withForeign) foreign = std::make_unique<ForeignEntries>();
        std::string before = Snapshot();
        ASSERT_EQ(CallExport(ExtensionDll(), "DllRegisterServer"), S_OK);
        EXPECT_NE(Snapshot(), before);
        EXPECT_EQ(CallExport(ExtensionDll(), "DllUnregisterServer"), S_OK);
        EXPECT_EQ(Snapshot(), before) << withForeign;
        if (withForeign) {
            EXPECT_TRUE(Read(HKEY_CLASSES_ROOT, ForeignEntries::kForeignHandler, nullptr).found);
            EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, kApproved, ForeignEntries::kForeignClsid).found);
        }
        // HKCR\*, HKCR\Directory and HKCR\CLSID stay in every case.
        for (const wchar_t* kept : {L"*", L"Directory", L"CLSID"})
            EXPECT_NE(RegistryTree(HKEY_CLASSES_ROOT, kept), "") << vx::Utf8(kept);
    }
}

TEST(ExtensionRegistration, UnregisteringWhatIsNotRegisteredSucceedsAndChangesNothing) {
    CallExport(ExtensionDll(), "DllUnregisterServer");
    std::string before = Snapshot();
    EXPECT_EQ(CallExport(ExtensionDll(), "DllUnregisterServer"), S_OK);
    EXPECT_EQ(Snapshot(), before);
}

TEST(ExtensionRegistration, AFailedWriteRemovesTheEntriesOfItsRootAndKeepsTheRootsDone) {
    const std::wstring base = L"Software\\VXRegistrationTest";
    using Removal = vx::RegistryEntry::Removal;
    // A key name beyond the registry's 255 characters cannot be created.
    const std::wstring tooLong = base + L"\\" + std::wstring(300, L'x');
    std::vector<vx::RegistryEntry> entries = {
        {HKEY_CURRENT_USER, base + L"\\Done", L"", L"first root", Removal::Key},
        {HKEY_CURRENT_USER, base + L"\\Done\\Path", L"", vx::kModulePathData, Removal::WithKeyAbove},
        {HKEY_LOCAL_MACHINE, base + L"\\Written", L"", L"second root", Removal::Key, false, true},
        {HKEY_LOCAL_MACHINE, tooLong, L"", L"fails", Removal::Key, false, true},
        {HKEY_LOCAL_MACHINE, base + L"\\NotReached", L"", L"never", Removal::Key, false, true},
    };
    HRESULT result = vx::RegisterEntries(entries, L"C:\\dir\\VXMEx.dll");
    EXPECT_TRUE(FAILED(result));
    EXPECT_EQ(Read(HKEY_CURRENT_USER, base + L"\\Done", nullptr).bytes, std::wstring(L"first root") + L'\0');
    EXPECT_EQ(Read(HKEY_CURRENT_USER, base + L"\\Done\\Path", nullptr).bytes,
              std::wstring(L"C:\\dir\\VXMEx.dll") + L'\0');
    EXPECT_EQ(RegistryTree(HKEY_LOCAL_MACHINE, base), "");  // emptied, and its key with it

    vx::UnregisterEntries(entries);
    EXPECT_EQ(RegistryTree(HKEY_CURRENT_USER, base), vx::Utf8(base) + "\n");  // no pruning asked for
    DeleteKey(HKEY_CURRENT_USER, base);
    DeleteKey(HKEY_LOCAL_MACHINE, base);
}
