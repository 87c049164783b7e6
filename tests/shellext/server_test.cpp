// VXMEx.dll as a COM server, loaded by its full path: what it exports and
// imports, the resources it carries, its class factory, the module lock count
// and the handler's interfaces.
#include <windows.h>

#include <gtest/gtest.h>
#include <oleauto.h>
#include <shlobj.h>

#include <algorithm>
#include <set>

#include "common/text.h"
#include "shellext/identifiers.h"
#include "shellext_support.h"

using namespace vxtest;

namespace {

// The DLL loaded into this process, and its exports.
class LoadedExtension {
public:
    LoadedExtension() : library_(LoadLibraryW(ExtensionDll().c_str())) {}
    HMODULE module() const { return library_.get(); }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
        using Function = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        return reinterpret_cast<Function>(Export("DllGetClassObject"))(clsid, riid, ppv);
    }
    HRESULT CanUnloadNow() const {
        using Function = HRESULT(STDAPICALLTYPE*)();
        return reinterpret_cast<Function>(Export("DllCanUnloadNow"))();
    }
    vx::ComPtr<IClassFactory> Factory() const {
        vx::ComPtr<IClassFactory> factory;
        GetClassObject(vx::kMenuExtClsid, IID_IClassFactory, factory.put_void());
        return factory;
    }

private:
    void* Export(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(library_.get(), name)); }
    vx::UniqueLibrary library_;
};

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry) {
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

template <typename T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// An object that aggregates the handler and counts its own references.
struct Outer : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    ULONG references = 1;
};

}  // namespace

TEST(ExtensionServer, ExportsItsEntryPointsByNameAndImportsSystemDllsOnly) {
    LoadedExtension dll;
    ASSERT_NE(dll.module(), nullptr);

    const IMAGE_DATA_DIRECTORY& exportsEntry = Directory(dll.module(), IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(exportsEntry.VirtualAddress, 0u);
    auto* exports = At<IMAGE_EXPORT_DIRECTORY>(dll.module(), exportsEntry.VirtualAddress);
    EXPECT_STREQ(At<char>(dll.module(), exports->Name), "VXMExt.DLL");
    EXPECT_EQ(exports->NumberOfFunctions, 5u);  // nothing by ordinal only
    std::set<std::string> names;
    auto* nameTable = At<DWORD>(dll.module(), exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(At<char>(dll.module(), nameTable[i]));
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                            "DllRegisterServer", "DllUnregisterServer"}));

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const IMAGE_DATA_DIRECTORY& importsEntry = Directory(dll.module(), IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(dll.module(), importsEntry.VirtualAddress); import->Name;
         ++import) {
        std::string name = At<char>(dll.module(), import->Name);
        std::wstring inSystem = std::wstring(system) + L"\\" + vx::Wide(name);
        EXPECT_NE(GetFileAttributesW(inSystem.c_str()), INVALID_FILE_ATTRIBUTES) << name;
    }
}

TEST(ExtensionServer, CarriesItsNameTheMenuBitmapAndASelfRegisteringVersionBlock) {
    LoadedExtension dll;
    ASSERT_NE(dll.module(), nullptr);
    wchar_t name[32] = {};
    LoadStringW(dll.module(), 100, name, 32);
    EXPECT_STREQ(name, L"VXMExt");

    // 13 x 13 at 4 bits per pixel with the standard 16 colours, on white.
    HRSRC found = FindResourceW(dll.module(), MAKEINTRESOURCEW(204), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
    ASSERT_NE(found, nullptr);
    auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(dll.module(), found)));
    EXPECT_EQ(header->biWidth, 13);
    EXPECT_EQ(header->biHeight, 13);
    EXPECT_EQ(header->biBitCount, 4);
    EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
    auto* palette = reinterpret_cast<const RGBQUAD*>(header + 1);
    const COLORREF standard[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                                   0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(RGB(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue), standard[i]) << i;
    auto* pixels = reinterpret_cast<const BYTE*>(palette + 16);
    const int stride = 8;
    for (int row : {0, 12}) {
        EXPECT_EQ(pixels[row * stride] >> 4, 15) << row;      // left column
        EXPECT_EQ(pixels[row * stride + 6] >> 4, 15) << row;  // right column
    }
    vx::UniqueGdiObject loaded(LoadBitmapW(dll.module(), MAKEINTRESOURCEW(204)));
    EXPECT_TRUE(loaded);

    std::wstring path = ExtensionDll();
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"FileDescription", L"VXMExt Module"},
        {L"ProductName", L"VXMExt Module"},
        {L"InternalName", L"VXMExt"},
        {L"OriginalFilename", L"VXMExt.DLL"},
        {L"FileVersion", L"1, 0, 0, 1"},
        {L"ProductVersion", L"1, 0, 0, 1"},
        {L"OLESelfRegister", L""},
    };
    for (const auto& s : strings) {
        wchar_t* value = nullptr;
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << vx::Utf8(s.name);
        EXPECT_EQ(std::wstring(value, wcsnlen(value, length)), s.value) << vx::Utf8(s.name);
    }
}

TEST(ExtensionServer, ItsTypeLibraryDescribesTheClassAndItsInterfaceForThisPlatform) {
    vx::ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(ExtensionDll().c_str(), REGKIND_NONE, library.put()), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, vx::kMenuExtLibid));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->lcid, 0u);
    EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    library->ReleaseTLibAttr(attributes);

    auto documentation = [](auto* holder, MEMBERID member) {
        BSTR name = nullptr, doc = nullptr;
        holder->GetDocumentation(member, &name, &doc, nullptr, nullptr);
        std::pair<std::wstring, std::wstring> texts(name ? name : L"", doc ? doc : L"");
        SysFreeString(name);
        SysFreeString(doc);
        return texts;
    };
    EXPECT_EQ(documentation(library.get(), -1),
              std::make_pair(std::wstring(L"VXMEXTLib"), std::wstring(L"VXMExt 1.0 Type Library")));

    vx::ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(vx::kMenuExtClsid, coclass.put()), S_OK);
    TYPEATTR* classAttributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&classAttributes), S_OK);
    EXPECT_EQ(classAttributes->typekind, TKIND_COCLASS);
    EXPECT_TRUE(classAttributes->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(classAttributes->cImplTypes, 1);
    coclass->ReleaseTypeAttr(classAttributes);
    EXPECT_EQ(documentation(coclass.get(), -1),
              std::make_pair(std::wstring(L"VXMenuExt"), std::wstring(L"VXMenuExt Class")));
    INT implementation = 0;
    coclass->GetImplTypeFlags(0, &implementation);
    EXPECT_TRUE(implementation & IMPLTYPEFLAG_FDEFAULT);

    vx::ComPtr<ITypeInfo> ownInterface;
    ASSERT_EQ(library->GetTypeInfoOfGuid(vx::kMenuExtIid, ownInterface.put()), S_OK);
    TYPEATTR* interfaceAttributes = nullptr;
    ASSERT_EQ(ownInterface->GetTypeAttr(&interfaceAttributes), S_OK);
    EXPECT_EQ(interfaceAttributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(interfaceAttributes->cFuncs, 0);
    EXPECT_FALSE(interfaceAttributes->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
    ownInterface->ReleaseTypeAttr(interfaceAttributes);
    EXPECT_EQ(documentation(ownInterface.get(), -1),
              std::make_pair(std::wstring(L"IVXMenuExt"), std::wstring(L"IVXMenuExt Interface")));
}

TEST(ExtensionServer, GetClassObjectServesOnlyTheHandlerClass) {
    LoadedExtension dll;
    ASSERT_NE(dll.module(), nullptr);
    EXPECT_EQ(dll.GetClassObject(vx::kMenuExtClsid, IID_IClassFactory, nullptr), E_POINTER);
    const struct {
        const CLSID* clsid;
        const IID* iid;
        HRESULT result;
    } cases[] = {
        {&vx::kMenuExtClsid, &IID_IClassFactory, S_OK},
        {&vx::kMenuExtClsid, &IID_IUnknown, S_OK},
        {&vx::kMenuExtClsid, &IID_IDispatch, E_NOINTERFACE},
        {&vx::kMenuExtIid, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_ShellLink, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(dll.GetClassObject(*c.clsid, *c.iid, &object), c.result);
        EXPECT_EQ(object != nullptr, c.result == S_OK);
        if (object) static_cast<IUnknown*>(object)->Release();
    }
    // One factory for the process.
    EXPECT_EQ(dll.Factory().get(), dll.Factory().get());
}

TEST(ExtensionServer, CanUnloadOnlyWhileNoObjectFactoryReferenceOrServerLockIsOutstanding) {
    LoadedExtension dll;
    ASSERT_NE(dll.module(), nullptr);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);

    vx::ComPtr<IClassFactory> factory = dll.Factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);  // a client holds the factory
    vx::ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
    factory.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);  // the object lives
    object.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);

    factory = dll.Factory();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);  // the server lock
    factory = dll.Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

TEST(ExtensionServer, TheHandlerAnswersForItsThreeInterfacesOnly) {
    LoadedExtension dll;
    vx::ComPtr<IClassFactory> factory = dll.Factory();
    ASSERT_TRUE(factory);
    vx::ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
    for (const IID* iid : {&IID_IUnknown, &vx::kMenuExtIid, &IID_IShellExtInit, &IID_IContextMenu}) {
        vx::ComPtr<IUnknown> answer, identity;
        ASSERT_EQ(object->QueryInterface(*iid, answer.put_void()), S_OK);
        ASSERT_EQ(answer->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        EXPECT_EQ(identity.get(), object.get());
    }
    for (const IID* iid :
         {&IID_IDispatch, &IID_IContextMenu2, &IID_IContextMenu3, &IID_IPersist, &IID_IClassFactory, &IID_IMarshal}) {
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(*iid, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }
    vx::ComPtr<IContextMenu> direct;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, direct.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(direct);
}

TEST(ExtensionServer, AnAggregatedHandlerDelegatesToItsOuterObject) {
    LoadedExtension dll;
    vx::ComPtr<IClassFactory> factory = dll.Factory();
    ASSERT_TRUE(factory);
    Outer outer;
    vx::ComPtr<IUnknown> refused;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IContextMenu, refused.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(refused);

    vx::ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    factory.reset();
    IContextMenu* menu = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    EXPECT_EQ(outer.references, 2u);  // the interface's reference is the outer object's
    IUnknown* identity = nullptr;
    menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    menu->Release();
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    inner.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}
