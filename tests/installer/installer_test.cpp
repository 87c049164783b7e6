// The x64 setup program as an administrator runs it silently: what it puts
// in place, what an upgrade keeps, what the uninstaller leaves, and how both
// refuse to touch a copy that is in use.
#include <windows.h>

#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win_handles.h"
#include "settings_fixture.h"
#include "shellext/identifiers.h"
#include "tests/shellext/shellext_support.h"

using namespace vxtest;

namespace {

const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornimax";
const char* const kProgramFiles[] = {"VXMain.exe", "VXMEx.dll", "VXUnReg.exe", "VXErase.exe", "VXHelp.chm"};
const char* const kBuiltFiles[] = {"app/VXMain.exe", "app/VXMEx.dll", "unreg/VXUnReg.exe", "erase/VXErase.exe",
                                    "app/VXHelp.chm"};

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
    CoTaskMemFree(path);
    return result;
}

// Where the x64 setup puts the programs: the 64-bit Program Files.
std::wstring InstallFolder() { return KnownFolder(FOLDERID_ProgramFiles) + L"\\Vornimax"; }
std::wstring Installed(const char* name) { return InstallFolder() + L"\\" + vx::Wide(name); }
std::wstring Shortcut() { return KnownFolder(FOLDERID_CommonPrograms) + L"\\Vornimax.lnk"; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Bytes(const std::wstring& path) { return ReadFileBytes(vx::Utf8(path)); }

// A text value, or "<missing>".
std::wstring Text(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t text[2048];
    DWORD size = sizeof text;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return text;
}

std::string Setting(const char* group, const char* name) {
    StoredValue v = ReadStored(std::string(kSettingsKeyPath) + "\\" + group, name);
    return v.found ? v.bytes : "<missing>";
}

DWORD RunProgram(const std::wstring& commandLine, DWORD milliseconds = 60000) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return static_cast<DWORD>(-2);
    vx::UniqueHandle process(info.hProcess), thread(info.hThread);
    if (WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

DWORD Install() { return RunProgram(L"\"" + vx::Wide(BuildPath(VX_SETUP)) + L"\" /S"); }

bool EntryExists() { return !RegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey).empty(); }

// The quiet uninstall command of the entry, as Windows runs it: the
// uninstaller hands over to a copy of itself and returns at once, so the
// test waits for the copy's work.
void Uninstall() {
    std::wstring command = Text(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
    ASSERT_NE(command, L"<missing>");
    EXPECT_EQ(RunProgram(command), 0u);
    EXPECT_TRUE(WaitUntil([] { return !EntryExists() && !Exists(InstallFolder()); }, 30000));
}

// What Explorer would show for a file, from the installed DLL, which is let
// go afterwards so that it is not in use when the copy is removed.
std::wstring CommandCaption() {
    std::wstring caption = FileCommand();
    EXPECT_EQ(GetModuleHandleW(Installed("VXMEx.dll").c_str()), nullptr);
    return caption;
}

std::wstring ShortcutTarget() {
    vx::ComPtr<IShellLinkW> link;
    vx::ComPtr<IPersistFile> file;
    wchar_t target[MAX_PATH] = {};
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   link.put_void())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())) &&
        SUCCEEDED(file->Load(Shortcut().c_str(), STGM_READ)))
        link->GetPath(target, MAX_PATH, nullptr, 0);
    return target;
}

// The manifest the system reads before it starts the setup program.
std::string SetupManifest() {
    vx::UniqueLibrary setup(
        LoadLibraryExW(vx::Wide(BuildPath(VX_SETUP)).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    HRSRC found = setup ? FindResourceW(setup.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
    HGLOBAL loaded = found ? LoadResource(setup.get(), found) : nullptr;
    if (!loaded) return "";
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(setup.get(), found));
}

// Each test starts and ends with nothing installed and no settings.
class Setup : public testing::Test {
protected:
    void SetUp() override {
        Clean();
        registrationBefore = Registration();
    }
    void TearDown() override { Clean(); }
    static void Clean() {
        if (EntryExists()) Uninstall();
        // A run that broke off may have left them.
        CallExport(ExtensionDll(), "DllUnregisterServer");
        if (!UsersOwnServer().empty()) CallInstallForUser(UsersOwnServer(), false);
        DeleteSettingsKeys();
        ASSERT_FALSE(Exists(InstallFolder()));
    }
    std::string registrationBefore;
};

}  // namespace

TEST_F(Setup, ASilentInstallPutsTheFilesTheShortcutTheEntryAndTheExplorerCommandInPlace) {
    EXPECT_NE(SetupManifest().find("requireAdministrator"), std::string::npos);
    ASSERT_EQ(Install(), 0u);

    for (size_t i = 0; i < std::size(kProgramFiles); ++i)
        EXPECT_EQ(Bytes(Installed(kProgramFiles[i])), ReadFileBytes(BuildPath(kBuiltFiles[i]))) << kProgramFiles[i];
    EXPECT_TRUE(Exists(Installed("uninstall.exe")));
    EXPECT_EQ(ShortcutTarget(), Installed("VXMain.exe"));

    const std::wstring folder = InstallFolder();
    struct {
        const wchar_t* name;
        std::wstring text;
    } entry[] = {
        {L"DisplayName", L"Vornimax"},
        {L"DisplayVersion", vx::Wide(VX_VERSION)},
        {L"Publisher", L"Quillory Software"},
        {L"DisplayIcon", folder + L"\\VXMain.exe,0"},
        {L"InstallLocation", folder},
        {L"UninstallString", L"\"" + folder + L"\\uninstall.exe\""},
        {L"QuietUninstallString", L"\"" + folder + L"\\uninstall.exe\" /S"},
    };
    for (const auto& e : entry) EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kUninstallKey, e.name), e.text) << e.name;
    DWORD sizeKb = 0, size = sizeof sizeKb;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), L"EstimatedSize", RRF_RT_REG_DWORD, nullptr,
                           &sizeKb, &size),
              ERROR_SUCCESS);
    EXPECT_GE(sizeKb, Bytes(Installed("VXMain.exe")).size() / 1024);

    // The Explorer command for every user; nothing in the hive of the
    // account that ran the setup.
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, vx::Wide(kShellMenuKeyPath), L"MainPath"), Installed("VXMain.exe"));
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, vx::Wide(kShellMenuKeyPath), L"MenuCap"), L"&Delete by Vornimax");
    EXPECT_EQ(Setting("Explorer", "Enable"), "<missing>");
    EXPECT_FALSE(ReadStored(kShellMenuKeyPath, "MenuCap").found);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32", nullptr),
              Installed("VXMEx.dll"));
    EXPECT_EQ(CommandCaption(), L"&Delete by Vornimax");
}

TEST_F(Setup, AnUpgradeKeepsTheUsersChoicesAndTheEarlierSetupsChoice) {
    ASSERT_EQ(Install(), 0u);
    // Changed in Options after the first install.
    StoreSettings("1", "secret", "1", "&Shred it");
    WriteSz(kShellMenuKeyPath, "MenuCap", "&Shred it");
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Setting("Password", "Enable"), Sz("1"));
    EXPECT_EQ(Setting("Password", "ThePassword"), Sz("secret"));
    EXPECT_EQ(Setting("Explorer", "MenuCaption"), Sz("&Shred it"));
    EXPECT_EQ(CommandCaption(), L"&Shred it");

    // Switched off in Options: off for this user after an upgrade too.
    WriteSz(kShellMenuKeyPath, "MenuCap", "");
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(CommandCaption(), L"<no command>");
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, vx::Wide(kShellMenuKeyPath), L"MenuCap"), L"&Delete by Vornimax");

    // Left out by the setup before: an upgrade leaves it out as well.
    DeleteSettingsKeys();
    ASSERT_EQ(CallExport(Installed("VXMEx.dll"), "DllUnregisterServer"), S_OK);
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Registration(), registrationBefore);
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, vx::Wide(kShellMenuKeyPath), L"MenuCap"), L"<missing>");
    EXPECT_TRUE(Exists(Installed("VXMEx.dll")));
}

TEST_F(Setup, ASilentUninstallLeavesNothingButTheSettings) {
    ASSERT_EQ(Install(), 0u);
    StoreSettings("1", "secret", nullptr, "&Shred it");
    Uninstall();
    EXPECT_FALSE(Exists(InstallFolder()));
    EXPECT_FALSE(Exists(Shortcut()));
    EXPECT_FALSE(EntryExists());
    EXPECT_EQ(Registration(), registrationBefore);
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, vx::Wide(kShellMenuKeyPath), L"MenuCap"), L"<missing>");
    EXPECT_EQ(Setting("Password", "Enable"), Sz("1"));
    EXPECT_EQ(Setting("Password", "ThePassword"), Sz("secret"));
    EXPECT_EQ(Setting("Explorer", "MenuCaption"), Sz("&Shred it"));
}

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// The files of the installed folder that are none of the copy's.
std::vector<std::wstring> SetAside() {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    vx::UniqueFind find(FindFirstFileW((InstallFolder() + L"\\*").c_str(), &entry));
    if (!find) return found;
    do {
        std::string name = vx::Utf8(entry.cFileName);
        bool ours = name == "." || name == ".." || name == "uninstall.exe";
        for (const char* file : kProgramFiles) ours = ours || name == file;
        if (!ours) found.push_back(InstallFolder() + L"\\" + entry.cFileName);
    } while (FindNextFileW(find.get(), &entry));
    return found;
}

// The names queued for deletion at the next restart, in the system's form.
std::vector<std::wstring> PendingDeletions() {
    std::vector<std::wstring> names;
    std::vector<wchar_t> data(65536);
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                     nullptr, data.data(), &size) != ERROR_SUCCESS)
        return names;
    // Pairs of source and target; an empty target deletes.
    std::vector<std::wstring> texts;
    for (const wchar_t* p = data.data(); p < data.data() + size / sizeof(wchar_t); p += wcslen(p) + 1)
        texts.push_back(p);
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        if (texts[i + 1].empty()) names.push_back(texts[i]);
    return names;
}

// Plays Explorer after the command was used: the installed DLL stays loaded.
struct HeldDll {
    HeldDll()
        : loaded(CreateEventW(nullptr, TRUE, FALSE, L"VXTestDllHeld")),
          holder(Quoted(BuildPath("tests/installer/dll_holder.exe")) + " " + Quoted(vx::Utf8(Installed("VXMEx.dll"))) +
                 " VXTestDllHeld") {}
    bool held() { return WaitForSingleObject(loaded.get(), 10000) == WAIT_OBJECT_0; }
    vx::UniqueHandle loaded;
    Process holder;
};

}  // namespace

// VXMain running, or the DLL opened by a program that does not share its
// deletion (a scanner, a backup), so that it cannot even be set aside.
TEST_F(Setup, WhileTheCopyIsInUseNeitherSetupNorUninstallChangesItOrQueuesAnythingForTheRestart) {
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> hold;
    } holders[] = {
        {"VXMain running",
         [] {
             auto main = std::make_shared<Process>(vx::Utf8(Installed("VXMain.exe")));
             EXPECT_NE(FindTopWindow(main->id(), "TForm1", "Vornimax"), nullptr);
             return std::shared_ptr<void>(main);
         }},
        {"VXErase waiting for the answer to its question",
         [] {
             struct Waiting {
                 TempDir dir;
                 vx::UniqueHandle input, answer;
                 PROCESS_INFORMATION info = {};
                 ~Waiting() {
                     TerminateProcess(info.hProcess, 1);
                     WaitForSingleObject(info.hProcess, 5000);
                     CloseHandle(info.hThread);
                     CloseHandle(info.hProcess);
                 }
             };
             auto waiting = std::make_shared<Waiting>();
             WriteFileBytes(waiting->dir / "asked.txt", "asked about");
             SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
             EXPECT_TRUE(CreatePipe(waiting->input.put(), waiting->answer.put(), &inherit, 0));
             SetHandleInformation(waiting->answer.get(), HANDLE_FLAG_INHERIT, 0);
             STARTUPINFOW startup = {};
             startup.cb = sizeof startup;
             startup.dwFlags = STARTF_USESTDHANDLES;
             startup.hStdInput = waiting->input.get();
             startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
             startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
             std::wstring line = L"\"" + Installed("VXErase.exe") + L"\" \"" + vx::Wide(waiting->dir / "asked.txt") + L"\"";
             EXPECT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &waiting->info));
             return std::shared_ptr<void>(waiting);
         }},
        {"VXMEx.dll held open",
         [] {
             auto file = std::make_shared<vx::UniqueFile>(CreateFileW(Installed("VXMEx.dll").c_str(), GENERIC_READ,
                                                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                                      nullptr));
             EXPECT_TRUE(*file);
             return std::shared_ptr<void>(file);
         }},
    };
    ASSERT_EQ(Install(), 0u);
    const std::wstring uninstallInPlace =  // runs in place so that its exit code is its own
        L"\"" + Installed("uninstall.exe") + L"\" /S _?=" + InstallFolder();
    std::string files;
    for (const char* name : kProgramFiles) files += Bytes(Installed(name));
    const std::string entry = RegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    const std::string registration = Registration();
    const std::vector<std::wstring> pending = PendingDeletions();
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        {
            std::shared_ptr<void> held = holder.hold();
            EXPECT_EQ(Install(), 2u);  // the silent answer to "in use" is Cancel
            EXPECT_EQ(RunProgram(uninstallInPlace), 2u);
        }
        std::string now;
        for (const char* name : kProgramFiles) now += Bytes(Installed(name));
        EXPECT_TRUE(now == files) << "the installed files changed";
        EXPECT_EQ(RegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey), entry);
        EXPECT_EQ(Registration(), registration);
        EXPECT_EQ(PendingDeletions(), pending);
    }
}

TEST_F(Setup, WithExplorerHoldingTheDllASilentUpgradeAndUninstallSetItAsideForTheRestart) {
    ASSERT_EQ(Install(), 0u);
    auto explorer = std::make_unique<HeldDll>();
    ASSERT_TRUE(explorer->held());

    ASSERT_EQ(Install(), 0u);
    std::vector<std::wstring> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);
    std::vector<std::wstring> pending = PendingDeletions();
    EXPECT_NE(std::find(pending.begin(), pending.end(), L"\\??\\" + aside[0]), pending.end());
    EXPECT_EQ(Bytes(Installed("VXMEx.dll")), ReadFileBytes(BuildPath("app/VXMEx.dll")));
    EXPECT_EQ(ClassesText(std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32"),
              Installed("VXMEx.dll"));
    EXPECT_EQ(CommandCaption(), L"&Delete by Vornimax");

    // Explorer now holds the new copy, and the uninstaller finds it so.
    explorer.reset();
    DeleteFileW(aside[0].c_str());
    explorer = std::make_unique<HeldDll>();
    ASSERT_TRUE(explorer->held());
    std::wstring command = Text(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
    EXPECT_EQ(RunProgram(command), 0u);
    EXPECT_TRUE(WaitUntil([] { return !EntryExists(); }, 30000));
    EXPECT_EQ(Registration(), registrationBefore);
    EXPECT_FALSE(Exists(Installed("VXMEx.dll")));
    aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);
    pending = PendingDeletions();
    EXPECT_NE(std::find(pending.begin(), pending.end(), L"\\??\\" + aside[0]), pending.end());

    explorer.reset();  // as the restart would
    DeleteFileW(aside[0].c_str());
    RemoveDirectoryW(InstallFolder().c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations");
}

namespace {

// The message box of the setup program that names `text`, waited for.
HWND WaitForQuestion(DWORD setupId, const std::string& text) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND window : VisibleWindows(setupId))
            if (MessageBoxText(window).find(text) != std::string::npos) found = window;
        return found != nullptr;
    });
    return found;
}

// Clicks a button of the wizard and waits until the wizard has handled it.
void Press(HWND wizard, int id) {
    Click(FindChild(wizard, id));
    RoundTrip(wizard);
}

}  // namespace

TEST_F(Setup, InteractivelyTheSetupNamesTheFileInUseAndRetryGoesOnOnceItIsFree) {
    ASSERT_EQ(Install(), 0u);
    auto main = std::make_unique<Process>(vx::Utf8(Installed("VXMain.exe")));
    ASSERT_NE(FindTopWindow(main->id(), "TForm1", "Vornimax"), nullptr);

    Process setup("\"" + BuildPath(VX_SETUP) + "\"");
    HWND wizard = FindTopWindow(setup.id(), "#32770", nullptr);  // the only window so far
    ASSERT_NE(wizard, nullptr);
    Press(wizard, IDOK);  // Next: the folder
    Press(wizard, IDOK);  // Install: the components as they are

    const std::string inUse = vx::Utf8(Installed("VXMain.exe")) + " is in use.";
    HWND question = WaitForQuestion(setup.id(), inUse);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(FindChild(question, IDRETRY), nullptr);
    EXPECT_NE(FindChild(question, IDCANCEL), nullptr);
    EXPECT_EQ(FindChild(question, IDIGNORE), nullptr);

    Click(FindChild(question, IDRETRY));  // still in use: asked again
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    question = WaitForQuestion(setup.id(), inUse);
    ASSERT_NE(question, nullptr);

    main.reset();
    Click(FindChild(question, IDRETRY));
    ASSERT_TRUE(WaitUntil([&] { return WindowText(FindChild(wizard, IDOK)) == "&Finish"; }, 30000));
    Press(wizard, IDOK);
    EXPECT_EQ(setup.WaitExit(), 0u);
    EXPECT_EQ(Bytes(Installed("VXMain.exe")), ReadFileBytes(BuildPath("app/VXMain.exe")));
    EXPECT_EQ(CommandCaption(), L"&Delete by Vornimax");
}

TEST_F(Setup, UninstallTakesAwayTheCommandThisUserTurnedOnForThemselves) {
    ASSERT_EQ(Install(), 0u);
    // Left off for all users (as by a setup without it), on in Options for
    // this user alone.
    ASSERT_EQ(CallExport(Installed("VXMEx.dll"), "DllUnregisterServer"), S_OK);
    ASSERT_EQ(CallInstallForUser(Installed("VXMEx.dll"), true), S_OK);
    ASSERT_EQ(UsersOwnServer(), Installed("VXMEx.dll"));
    Uninstall();
    EXPECT_EQ(UsersOwnServer(), L"");
    for (const wchar_t* type : {L"*", L"Directory", L"Drive"})
        EXPECT_EQ(RegistryTree(HKEY_CURRENT_USER,
                               L"Software\\Classes\\" + std::wstring(type) + L"\\shellex\\ContextMenuHandlers\\VXMenuExt"),
                  "")
            << vx::Utf8(type);
}

// COM takes a user's class before the machine's: the command of a copy
// this user turned on before the setup would decide what they see, and
// nothing at all once that copy is gone.
TEST_F(Setup, AnotherCopysCommandThatThisUserTurnedOnNeverHidesTheInstalledOne) {
    TempDir zip;
    const std::wstring copy = vx::Wide(zip / "VXMEx.dll");
    ASSERT_TRUE(CopyFileW(ExtensionDll().c_str(), copy.c_str(), FALSE));
    struct TurnedOff {
        std::wstring dll;
        ~TurnedOff() { CallInstallForUser(dll, false); }
    } turnedOff{copy};
    ASSERT_EQ(CallInstallForUser(copy, true), S_OK);
    ASSERT_EQ(UsersOwnServer(), copy);

    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(UsersOwnServer(), L"");
    EXPECT_EQ(ClassesText(std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32"),
              Installed("VXMEx.dll"));
    EXPECT_EQ(CommandCaption(), L"&Delete by Vornimax");
}

// The DLL that no longer loads cannot be asked to take its registrations
// away: the uninstaller keeps everything a second run needs, and that run,
// once the DLL loads again, finishes.
TEST_F(Setup, AnUninstallThatCannotUnregisterKeepsWhatASecondRunNeeds) {
    ASSERT_EQ(Install(), 0u);
    const std::string dll = Bytes(Installed("VXMEx.dll"));
    WriteFileBytes(vx::Utf8(Installed("VXMEx.dll")), "not a DLL any more");
    const std::wstring uninstallInPlace =  // runs in place so that its exit code is its own
        L"\"" + Installed("uninstall.exe") + L"\" /S _?=" + InstallFolder();
    EXPECT_NE(RunProgram(uninstallInPlace), 0u);
    for (const char* name : {"VXMain.exe", "VXUnReg.exe", "VXMEx.dll", "uninstall.exe"})
        EXPECT_TRUE(Exists(Installed(name))) << name;
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(Exists(Shortcut()));
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, L"Software\\Quillory\\ShellMenuExt", L"MainPath"), Installed("VXMain.exe"));
    EXPECT_EQ(ClassesText(std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32"),
              Installed("VXMEx.dll"));

    WriteFileBytes(vx::Utf8(Installed("VXMEx.dll")), dll);
    Uninstall();
    EXPECT_EQ(ClassesText(std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32"), L"");
    EXPECT_FALSE(Exists(Shortcut()));
}

// A volatile key takes no lasting subkeys: with the class's ProgID key
// volatile, the machine's registration fails there as it does where the
// registry refuses it. The switch for the installing user must not then
// register the command for that user alone.
TEST_F(Setup, AMachineRegistrationThatFailsLeavesNoCommandForTheInstallingUserAlone) {
    const std::wstring classKey = std::wstring(L"Software\\Classes\\") + vx::kMenuExtProgId;
    struct VolatileKey {
        std::wstring path;
        ~VolatileKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()); }
    } volatileKey{classKey};
    {
        vx::UniqueKey key;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, key.put(), &disposition),
                  ERROR_SUCCESS);
        ASSERT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
        vx::UniqueKey lasting;
        ASSERT_EQ(RegCreateKeyExW(key.get(), L"CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, lasting.put(), nullptr),
                  static_cast<LONG>(ERROR_CHILD_MUST_BE_VOLATILE));
    }
    ASSERT_EQ(Install(), 0u);
    EXPECT_TRUE(Exists(Installed("VXMain.exe")));
    EXPECT_EQ(UsersOwnServer(), L"");
    EXPECT_EQ(ClassesText(std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32"), L"");
}
