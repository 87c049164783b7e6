// The handler as Explorer uses it: registered, found under the file and
// folder handler keys, created through COM, given the shell's own selection,
// asked for its menu item and invoked, with the main program (or a stand-in
// that reports the hand-off block) on the other side.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "import_slot.h"
#include "recycle_bin_fixture.h"
#include "shellext/identifiers.h"
#include "shellext/recycle_bin_selection.h"
#include "shellext_support.h"

using namespace vxtest;

namespace {

const std::wstring kCaption = L"&Delete by Vornimax";
const std::wstring kWipeCaption = L"Wipe &Free Space by Vornimax";
const HRESULT kOneCommand = MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
const HRESULT kTwoCommands = MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
// Where the shell lists drives: a drive root is an item of this folder.
const char kComputer[] = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// A menu as Explorer has it when it asks handlers: some items already there.
struct HostMenu {
    HostMenu() {
        AppendMenuW(menu.get(), MF_STRING, 1, L"one");
        AppendMenuW(menu.get(), MF_STRING, 2, L"two");
        AppendMenuW(menu.get(), MF_STRING, 3, L"three");
    }
    vx::UniqueMenu menu{CreatePopupMenu()};
};

bool BlockExists(const char* name) {
    vx::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, vx::Wide(name).c_str()));
    return static_cast<bool>(mapping);
}

// The hand-off's stand-in for VXMain (tests/handoff_writer.exe), made the
// program the handler starts; it reports the block it was handed.
class StandIn {
public:
    explicit StandIn(ShellMenuValues& values, const char* mode = "report") : report_(dir_ / "report.txt") {
        values.Set(L"MainPath", vx::Wide(BuildPath("tests/handoff_writer.exe")));
        SetEnvironmentVariableW(L"VX_STANDIN", vx::Wide(mode).c_str());
        SetEnvironmentVariableW(L"VX_STANDIN_REPORT", vx::Wide(report_).c_str());
    }
    ~StandIn() {
        SetEnvironmentVariableW(L"VX_STANDIN", nullptr);
        SetEnvironmentVariableW(L"VX_STANDIN_REPORT", nullptr);
    }
    // The records the stand-in found, after the argument, size, flag and
    // count lines.
    std::vector<std::string> Records() {
        std::vector<std::string> lines = Lines();
        if (lines.size() < 4) return {"short report"};
        return std::vector<std::string>(lines.begin() + 4, lines.end());
    }
    // The argument the stand-in was started with, when that is all it
    // reports (the free-space wipe's switch).
    std::string Argument() {
        std::vector<std::string> lines = Lines();
        return lines.size() == 1 ? lines[0] : "report of " + std::to_string(lines.size()) + " lines";
    }

private:
    std::vector<std::string> Lines() {
        // The stand-in renames its finished report into place, and holds it
        // open a moment longer: until then it cannot be opened, and reads as
        // empty.
        std::string text;
        if (!WaitUntil([&] { return !(text = ReadFileBytes(report_)).empty(); })) return {"no report"};
        DeleteFileW(vx::Wide(report_).c_str());
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempDir dir_;
    std::string report_;
};

const char kVerb[] = "VornimaxErase";
const char kWipeVerb[] = "VornimaxWipeFreeSpace";

// DllCanUnloadNow of the DLL as COM loaded it into this process.
HRESULT CanUnloadNow() {
    using Function = HRESULT(STDAPICALLTYPE*)();
    HMODULE dll = GetModuleHandleW(ExtensionDll().c_str());
    auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    return function ? function() : E_UNEXPECTED;
}

// The reference to Explorer's process that the shell hands its extensions
// (SHGetInstanceExplorer), counting who holds it.
class CountedProcessReference final : public IUnknown {
public:
    CountedProcessReference() { SHSetInstanceExplorer(this); }
    ~CountedProcessReference() { SHSetInstanceExplorer(nullptr); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&references_)); }
    LONG References() { return InterlockedCompareExchange(&references_, 0, 0); }

private:
    LONG references_ = 1;
};

HRESULT InvokeOffset(IContextMenu* handler, UINT offset) {
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.nShow = SW_SHOWNORMAL;
    return handler->InvokeCommand(&info);
}

}  // namespace

TEST(ContextMenuHost, TheCommandIsAddedForFilesFoldersAndDrivesWhereExplorerAsksAndOnlyForTheMenusItBelongsTo) {
    RegisteredExtension registered;
    ASSERT_EQ(registered.result(), S_OK);
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    TempDir dir, stick;
    WriteFileBytes(dir / "a.txt", "a");
    MakeFolder(dir / "sub");
    DosDevice drive("q:", stick.path());
    // A drive root gets the wipe of its free space as well, right after.
    const struct {
        const wchar_t* type;
        std::string folder;
        std::string item;
        bool wipe;
    } selections[] = {{L"*", dir.path(), "a.txt", false},
                      {L"Directory", dir.path(), "sub", false},
                      {L"Drive", kComputer, drive.root(), true}};
    const struct {
        UINT flags;
        UINT first, last;
        bool added;
    } cases[] = {
        {0x00, 100, 200, true},
        {CMF_EXPLORE, 100, 200, true},
        {CMF_NODEFAULT, 100, 200, true},
        {CMF_EXPLORE | CMF_NOVERBS, 100, 200, true},
        {CMF_EXTENDEDVERBS, 100, 200, true},
        {0x00, 100, 100, true},  // room for exactly one: the erase alone
        {0x00, 100, 101, true},  // for exactly two
        {CMF_DEFAULTONLY, 100, 200, false},
        {CMF_EXPLORE | CMF_DEFAULTONLY, 100, 200, false},  // a double click in an Explorer window
        {CMF_NODEFAULT | CMF_DEFAULTONLY, 100, 200, false},
        {CMF_VERBSONLY, 100, 200, false},
        {CMF_EXPLORE | CMF_VERBSONLY, 100, 200, false},
        {CMF_NOVERBS, 100, 200, false},
        {CMF_OPTIMIZEFORINVOKE, 100, 200, false},
        {CMF_EXPLORE | CMF_OPTIMIZEFORINVOKE, 100, 200, false},
        {0x00, 100, 99, false},  // no identifier left
        {CMF_EXPLORE, 200, 100, false},
    };
    for (const auto& selection : selections) {
        ShellSelection shell(selection.folder, {selection.item});
        ASSERT_NE(shell.data(), nullptr) << selection.item;
        for (const auto& c : cases) {
            SCOPED_TRACE(vx::Utf8(selection.type) + " flags " + std::to_string(c.flags) + " ids " +
                         std::to_string(c.first) + ".." + std::to_string(c.last));
            HRESULT initialized = E_FAIL;
            vx::ComPtr<IContextMenu> handler =
                CreateHandler(selection.type, shell.folder(), shell.data(), &initialized);
            ASSERT_TRUE(handler);
            EXPECT_EQ(initialized, S_OK);
            HostMenu host;
            HRESULT result = handler->QueryContextMenu(host.menu.get(), 1, c.first, c.last, c.flags);
            if (!c.added) {
                EXPECT_EQ(result, S_OK);
                EXPECT_EQ(ItemCount(host.menu.get()), 3);
                continue;
            }
            const bool wipe = selection.wipe && c.last > c.first;
            EXPECT_EQ(result, wipe ? kTwoCommands : kOneCommand);
            ASSERT_EQ(ItemCount(host.menu.get()), wipe ? 5 : 4);
            const std::wstring captions[] = {kCaption, kWipeCaption};
            for (int offset = 0; offset < (wipe ? 2 : 1); ++offset) {
                MenuItem item = ItemAt(host.menu.get(), 1 + offset);
                EXPECT_EQ(item.id, c.first + offset);
                EXPECT_EQ(item.text, captions[offset]);
                EXPECT_NE(item.checked, nullptr);  // the picture shows whether checked or not
                EXPECT_EQ(item.checked, item.unchecked);
            }
            EXPECT_EQ(ItemAt(host.menu.get(), 0).text, L"one");
            EXPECT_EQ(ItemAt(host.menu.get(), wipe ? 3 : 2).text, L"two");
        }
    }
}

TEST(ContextMenuHost, TheCaptionShowsAsTypedInAnyScriptAndAtAnyLengthAndAnEmptyOneAddsNothing) {
    RegisteredExtension registered;
    ASSERT_EQ(registered.result(), S_OK);
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "a");
    ShellSelection shell(dir.path(), {"a.txt"});
    ASSERT_NE(shell.data(), nullptr);
    const struct {
        bool stored;
        std::wstring caption;
        bool shown;
    } cases[] = {
        {true, kCaption, true},
        {true, L"&L\u00f6schen \u00b7 \u0423\u0434\u0430\u043b\u0438\u0442\u044c \u00b7 \u6d88\u53bb \U0001F5D1", true},
        {true, std::wstring(599, L'w'), true},
        {true, std::wstring(1000, L'w'), true},  // the Options window sets no limit
        {true, L"", false},
        {false, L"", false},  // never written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.size());
        ShellMenuValues values;
        if (c.stored) values.Set(L"MenuCap", c.caption);
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", shell.folder(), shell.data());
        ASSERT_TRUE(handler);
        HostMenu host;
        HRESULT result = handler->QueryContextMenu(host.menu.get(), 0, 7, 8, CMF_NORMAL);
        EXPECT_EQ(result, c.shown ? kOneCommand : S_OK);
        EXPECT_EQ(ItemCount(host.menu.get()), c.shown ? 4 : 3);
        if (c.shown) {
            EXPECT_EQ(ItemAt(host.menu.get(), 0).text, c.caption);
            EXPECT_EQ(ItemAt(host.menu.get(), 0).id, 7u);
        }
    }
}

TEST(ContextMenuHost, TheCommandHandsTheWholeSelectionOverInTheShellsOrderAsUtf8) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    StandIn standIn(values);
    TempDir dir;
    const std::vector<std::string> names = {"b b.txt", "a.txt",
                                            "\xC3\x9C"
                                            "ber \xE5\x90\x8D\xE5\x89\x8D.txt",
                                            "sub"};
    for (size_t i = 0; i + 1 < names.size(); ++i) WriteFileBytes(dir / names[i], "x");
    MakeFolder(dir / "sub");
    ShellSelection shell(dir.path(), names);
    ASSERT_NE(shell.data(), nullptr);
    vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", shell.folder(), shell.data());
    ASSERT_TRUE(handler);
    HostMenu host;
    ASSERT_EQ(handler->QueryContextMenu(host.menu.get(), 0, 1, 2, CMF_NORMAL), kOneCommand);
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(dir / name);
    EXPECT_EQ(standIn.Records(), expected);
}

TEST(ContextMenuHost, APathThatDoesNotFitARecordOrIsNotValidTextTravelsAsAnEmptyRecord) {
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values);
    const std::wstring longest = L"C:\\" + std::wstring(996, L'x');        // 999 bytes: fits with its NUL
    const std::wstring tooLong = L"C:\\" + std::wstring(997, L'x');        // 1000 bytes
    const std::wstring wideLong = L"C:\\" + std::wstring(400, L'\u540d');  // 403 characters, 1203 bytes
    const std::wstring pastOldLimit = L"C:\\" + std::wstring(300, L'y');   // beyond 260 characters
    vx::ComPtr<IDataObject> data =
        MakeDropData({L"C:\\a.txt", longest, tooLong, wideLong, L"C:\\\xD800.txt", pastOldLimit});
    vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", nullptr, data.get());
    ASSERT_TRUE(handler);
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    EXPECT_EQ(standIn.Records(),
              (std::vector<std::string>{"C:\\a.txt", vx::Utf8(longest), "", "", "", vx::Utf8(pastOldLimit)}));
}

TEST(ContextMenuHost, InitializeWantsFilePathsAndASecondSelectionReplacesTheFirst) {
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values);
    HRESULT initialized = S_OK;
    vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", nullptr, nullptr, &initialized);
    ASSERT_TRUE(handler);
    EXPECT_EQ(initialized, E_FAIL);
    vx::ComPtr<IShellExtInit> init;
    ASSERT_EQ(handler->QueryInterface(IID_IShellExtInit, init.put_void()), S_OK);
    EXPECT_EQ(init->Initialize(nullptr, MakeDropData({}, false).get(), nullptr), E_FAIL);

    EXPECT_EQ(init->Initialize(nullptr, MakeDropData({L"C:\\first"}, true, false).get(), nullptr), S_OK);
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    EXPECT_EQ(standIn.Records(), std::vector<std::string>{"C:\\first"});  // an 8-bit list is read too

    EXPECT_EQ(init->Initialize(nullptr, MakeDropData({L"C:\\second", L"C:\\third\\"}).get(), nullptr), S_OK);
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    EXPECT_EQ(standIn.Records(), (std::vector<std::string>{"C:\\second", "C:\\third\\"}));

    // A refused selection leaves nothing of the one before.
    EXPECT_EQ(init->Initialize(nullptr, MakeDropData({}, false).get(), nullptr), E_FAIL);
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    EXPECT_EQ(standIn.Records(), std::vector<std::string>{});
}

TEST(ContextMenuHost, InvokeCommandAnswersOnlyItsOwnOffsetsAndCanonicalVerbsForWhatIsSelected) {
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values);
    const std::wstring wideVerb = vx::Wide(kVerb);
    const std::vector<std::wstring> file = {L"C:\\a.txt"}, drive = {L"Q:\\"};
    enum class Started { Nothing, Erase, Wipe };
    const struct {
        std::vector<std::wstring> selection;
        const char* verb;      // the 8-bit verb, or nullptr for `offset`
        const wchar_t* wide;   // with CMIC_MASK_UNICODE when given
        UINT offset;
        Started started;
    } cases[] = {
        {file, nullptr, nullptr, 0, Started::Erase},
        {file, kVerb, nullptr, 0, Started::Erase},
        {file, "vornimaxerase", nullptr, 0, Started::Erase},
        {file, kVerb, wideVerb.c_str(), 0, Started::Erase},
        {file, nullptr, L"VORNIMAXERASE", 0, Started::Erase},
        {drive, nullptr, nullptr, 0, Started::Erase},  // the drive's contents, behind VXMain's question
        {drive, nullptr, nullptr, 1, Started::Wipe},
        {drive, kWipeVerb, nullptr, 0, Started::Wipe},
        {drive, nullptr, L"vornimaxwipefreespace", 0, Started::Wipe},
        // Other handlers' commands in the same menu.
        {file, nullptr, nullptr, 1, Started::Nothing},
        {drive, nullptr, nullptr, 2, Started::Nothing},
        {file, "open", nullptr, 0, Started::Nothing},
        {file, nullptr, L"open", 0, Started::Nothing},  // the wide verb is the one meant
        {file, "VornimaxEraseAll", nullptr, 0, Started::Nothing},
        {file, "Vornimax", nullptr, 0, Started::Nothing},
        {file, "", nullptr, 0, Started::Nothing},
        // The wipe is only there for exactly one drive root.
        {file, kWipeVerb, nullptr, 0, Started::Nothing},
        {{L"C:\\folder\\"}, kWipeVerb, nullptr, 0, Started::Nothing},
        {{L"Q:\\", L"R:\\"}, kWipeVerb, nullptr, 0, Started::Nothing},
        {{L"\\\\server\\share\\"}, nullptr, nullptr, 1, Started::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vx::Utf8(c.selection[0]) + " / " + (c.verb ? c.verb : "offset") + " / " +
                     (c.wide ? vx::Utf8(c.wide) : "-") + " / " + std::to_string(c.offset));
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", nullptr, MakeDropData(c.selection).get());
        ASSERT_TRUE(handler);
        CMINVOKECOMMANDINFOEX info = {};
        info.cbSize = sizeof info;
        info.lpVerb = c.verb ? c.verb : MAKEINTRESOURCEA(c.offset);
        if (c.wide) {
            info.fMask = CMIC_MASK_UNICODE;
            info.lpVerbW = c.wide;
        }
        info.nShow = SW_SHOWNORMAL;
        EXPECT_EQ(handler->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info)),
                  c.started != Started::Nothing ? S_OK : E_INVALIDARG);
        handler.reset();
        if (c.started == Started::Erase) {
            EXPECT_EQ(standIn.Records(), std::vector<std::string>{vx::Utf8(c.selection[0])});
        } else if (c.started == Started::Wipe) {
            // Without a trailing backslash, which would escape the quote of
            // a quoted argument.
            EXPECT_EQ(standIn.Argument(), "-QMWQ:");
        }
        if (c.started != Started::Nothing) {
            EXPECT_TRUE(WaitUntil([] { return CanUnloadNow() == S_OK; }));
        } else {
            EXPECT_EQ(CanUnloadNow(), S_OK);  // no hand-off thread was started
        }
    }
    vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", nullptr, MakeDropData({L"C:\\a.txt"}).get());
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->InvokeCommand(nullptr), E_INVALIDARG);
}

TEST(ContextMenuHost, GetCommandStringNamesAndDescribesItsOwnCommandsOnlyWithinTheCallersBuffer) {
    RegisteredExtension registered;
    vx::ComPtr<IContextMenu> onFile = CreateHandler(L"*", nullptr, MakeDropData({L"C:\\a.txt"}).get());
    vx::ComPtr<IContextMenu> onDrive = CreateHandler(L"Drive", nullptr, MakeDropData({L"Q:\\"}).get());
    ASSERT_TRUE(onFile);
    ASSERT_TRUE(onDrive);
    const std::wstring verb = vx::Wide(kVerb);
    const std::wstring help = L"Erases the selected files and folders so that they cannot be recovered.";
    const std::wstring wipeVerb = vx::Wide(kWipeVerb);
    const std::wstring wipeHelp =
        L"Overwrites the free space of the selected drive, so that files deleted from it cannot be recovered.";
    const HRESULT tooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    const struct {
        bool drive;
        UINT_PTR id;
        UINT type;
        UINT cchMax;
        HRESULT result;
        bool written;
        std::wstring text;
    } cases[] = {
        {false, 0, GCS_VERBA, 64, S_OK, true, verb},
        {false, 0, GCS_VERBW, 64, S_OK, true, verb},
        {false, 0, GCS_VERBW, static_cast<UINT>(verb.size() + 1), S_OK, true, verb},  // exactly with its NUL
        {false, 0, GCS_VERBA, static_cast<UINT>(verb.size()), tooSmall, true, L""},    // never cut short
        {false, 0, GCS_HELPTEXTA, 200, S_OK, true, help},
        {false, 0, GCS_HELPTEXTW, 200, S_OK, true, help},
        {false, 0, GCS_HELPTEXTW, 10, tooSmall, true, L""},
        {false, 0, GCS_VERBA, 0, E_INVALIDARG, false, L""},
        {false, 0, GCS_VALIDATEA, 0, S_OK, false, L""},
        {false, 0, GCS_VALIDATEW, 0, S_OK, false, L""},
        // Identifiers of other handlers, and requests we have no answer for.
        {false, 1, GCS_VALIDATEA, 0, S_FALSE, false, L""},
        {false, 1, GCS_VALIDATEW, 0, S_FALSE, false, L""},
        {false, 1, GCS_VERBW, 64, E_INVALIDARG, false, L""},
        {false, 7, GCS_HELPTEXTA, 64, E_INVALIDARG, false, L""},
        {false, 0, GCS_VERBICONW, 64, E_INVALIDARG, false, L""},
        // The wipe's, on a drive root only; the erase's stays.
        {true, 1, GCS_VERBW, 64, S_OK, true, wipeVerb},
        {true, 1, GCS_VERBA, 64, S_OK, true, wipeVerb},
        {true, 1, GCS_HELPTEXTW, 200, S_OK, true, wipeHelp},
        {true, 1, GCS_HELPTEXTA, 200, S_OK, true, wipeHelp},
        {true, 1, GCS_VALIDATEW, 0, S_OK, false, L""},
        {true, 0, GCS_VERBW, 64, S_OK, true, verb},
        {true, 2, GCS_VALIDATEW, 0, S_FALSE, false, L""},
        {false, 7, GCS_VALIDATEA, 0, S_FALSE, false, L""},
        {true, 2, GCS_VERBA, 64, E_INVALIDARG, false, L""},
        {false, 1, GCS_HELPTEXTW, 200, E_INVALIDARG, false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive ? "drive" : "file") + " id " + std::to_string(c.id) + " type " + std::to_string(c.type) + " cchMax " +
                     std::to_string(c.cchMax));
        BYTE buffer[512];
        std::memset(buffer, '#', sizeof buffer);
        IContextMenu* handler = c.drive ? onDrive.get() : onFile.get();
        EXPECT_EQ(handler->GetCommandString(c.id, c.type, nullptr, reinterpret_cast<CHAR*>(buffer), c.cchMax),
                  c.result);
        const bool wide = (c.type & GCS_UNICODE) != 0;
        size_t used = c.written ? c.cchMax * (wide ? sizeof(wchar_t) : 1) : 0;
        if (c.written) {
            std::wstring text = wide ? std::wstring(reinterpret_cast<const wchar_t*>(buffer))
                                     : vx::Wide(reinterpret_cast<const char*>(buffer));
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(std::string(buffer + used, buffer + sizeof buffer), std::string(sizeof buffer - used, '#'));
    }
}

TEST(ContextMenuHost, InvokeCommandReturnsAtOnceWhileItsOwnThreadHoldsTheDllAndExplorerUntilTheHandOff) {
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values, "wait");  // opens the block only once released
    vx::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"VXStandInRelease"));
    // Lives on past the test: a thread that failed to let go still finds it.
    static CountedProcessReference explorer;
    {
        vx::ComPtr<IContextMenu> handler =
            CreateHandler(L"*", nullptr, MakeDropData({L"C:\\a.txt", L"C:\\b\\"}).get());
        ASSERT_TRUE(handler);
        EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    }
    // Back from InvokeCommand, and the handler gone, while the stand-in has
    // not yet acknowledged: the wait goes on on a thread of the DLL's own.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    EXPECT_GT(explorer.References(), 1);
    ASSERT_TRUE(WaitUntil([] { return BlockExists("VXMenuExt0"); }));
    SetEvent(release.get());
    EXPECT_EQ(standIn.Records(), (std::vector<std::string>{"C:\\a.txt", "C:\\b\\"}));
    EXPECT_TRUE(WaitUntil([] { return CanUnloadNow() == S_OK; }));
    EXPECT_TRUE(WaitUntil([] { return explorer.References() == 1; }));
    EXPECT_TRUE(WaitUntil([] { return !BlockExists("VXMenuExt0"); }));
}

TEST(ContextMenuHost, ACallerThatAsksForNoAsynchronousWorkGetsTheHandOffDoneBeforeInvokeCommandReturns) {
    // Such a caller (a script calling the verb) ends as soon as it is back:
    // by then VXMain must have the selection, and nothing of the DLL may be
    // left running.
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values, "wait");  // opens the block only once released
    vx::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"VXStandInRelease"));
    LONG released = 0;
    std::thread releaser([&] {
        if (WaitUntil([] { return BlockExists("VXMenuExt0"); })) InterlockedExchange(&released, 1);
        SetEvent(release.get());
    });
    {
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", nullptr, MakeDropData({L"C:\\a.txt"}).get());
        ASSERT_TRUE(handler);
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = CMIC_MASK_NOASYNC;
        info.lpVerb = MAKEINTRESOURCEA(0);
        info.nShow = SW_SHOWNORMAL;
        EXPECT_EQ(handler->InvokeCommand(&info), S_OK);
        // Back only once the stand-in was let go to open the block and
        // acknowledge it.
        EXPECT_EQ(InterlockedCompareExchange(&released, 0, 0), 1);
    }
    // No thread of the DLL's own is left to end with the caller.
    EXPECT_EQ(CanUnloadNow(), S_OK);
    releaser.join();
    EXPECT_EQ(standIn.Records(), std::vector<std::string>{"C:\\a.txt"});
}

TEST(ContextMenuHost, AHostThatLetsGoOfTheDllWhileTheHandOffWaitsLivesOnAndTheDllGoesWhenTheThreadEnds) {
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values, "wait");
    vx::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"VXStandInRelease"));
    const std::wstring dll = ExtensionDll();
    ASSERT_EQ(GetModuleHandleW(dll.c_str()), nullptr);
    // Loaded by the host itself, as Explorer does: every reference to it is
    // the host's until the command is chosen.
    HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr);
    {
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto getClassObject = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        vx::ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(vx::kMenuExtClsid, IID_IClassFactory, factory.put_void()), S_OK);
        vx::ComPtr<IShellExtInit> init;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, init.put_void()), S_OK);
        ASSERT_EQ(init->Initialize(nullptr, MakeDropData({L"C:\\a.txt"}).get(), nullptr), S_OK);
        vx::ComPtr<IContextMenu> handler;
        ASSERT_EQ(init->QueryInterface(IID_IContextMenu, handler.put_void()), S_OK);
        EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    }
    CoFreeUnusedLibrariesEx(0, 0);
    FreeLibrary(module);
    // Only the hand-off thread holds the DLL now, and runs on in it.
    EXPECT_EQ(GetModuleHandleW(dll.c_str()), module);
    ASSERT_TRUE(WaitUntil([] { return BlockExists("VXMenuExt0"); }));
    SetEvent(release.get());
    EXPECT_EQ(standIn.Records(), std::vector<std::string>{"C:\\a.txt"});
    EXPECT_TRUE(WaitUntil([&] { return GetModuleHandleW(dll.c_str()) == nullptr; }));
}

namespace {

// Fails the n-th InsertMenuW the DLL makes (counting from 1).
LONG insertsBeforeFailure = 0;
BOOL WINAPI FailingInsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    if (InterlockedDecrement(&insertsBeforeFailure) == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return InsertMenuW(menu, position, flags, id, text);
}

}  // namespace

// A menu that refuses an item (no memory for it) is the one fault here that
// cannot be made for real.
TEST(ContextMenuHost, AnItemTheMenuRefusesLeavesTheMenuAsItWasAndFails) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    vx::ComPtr<IContextMenu> handler = CreateHandler(L"Drive", nullptr, MakeDropData({L"Q:\\"}).get());
    ASSERT_TRUE(handler);
    for (LONG failing : {1, 2}) {
        SCOPED_TRACE(failing);
        HostMenu host;
        insertsBeforeFailure = failing;
        HRESULT result;
        {
            ImportSlot slot("InsertMenuW", reinterpret_cast<void*>(&FailingInsertMenu),
                            GetModuleHandleW(ExtensionDll().c_str()), "user32.dll");
            ASSERT_TRUE(slot.found());
            result = handler->QueryContextMenu(host.menu.get(), 1, 100, 200, CMF_NORMAL);
        }
        EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
        ASSERT_EQ(ItemCount(host.menu.get()), 3);
        const wchar_t* texts[] = {L"one", L"two", L"three"};
        for (int position = 0; position < 3; ++position)
            EXPECT_EQ(ItemAt(host.menu.get(), position).text, texts[position]);
    }
}

namespace {

// Windows may finish a launch after ShellExecuteEx has returned (handed on
// to another thread) unless SEE_MASK_NOASYNC asks it not to; Wine always
// finishes first. This stand-in does what Windows may do: without the flag
// it returns at once, without a process, and the launch goes on on a thread
// of its own; a launch whose calling thread ended before it was done counts
// as cut off, as Windows may drop it then.
LONG launchesDone = 0;
LONG launchesCutOff = 0;

BOOL RealShellExecuteEx(SHELLEXECUTEINFOW* info) {
    using Function = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32"), "ShellExecuteExW")))(info);
}

struct LaunchInFlight {
    std::wstring file, parameters;
    vx::UniqueHandle caller;
};

DWORD WINAPI FinishLaunch(void* parameter) {
    std::unique_ptr<LaunchInFlight> launch(static_cast<LaunchInFlight*>(parameter));
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = launch->file.c_str();
    info.lpParameters = launch->parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    RealShellExecuteEx(&info);
    if (WaitForSingleObject(launch->caller.get(), 0) == WAIT_OBJECT_0) InterlockedIncrement(&launchesCutOff);
    InterlockedIncrement(&launchesDone);
    return 0;
}

BOOL WINAPI LaunchMaybeLater(SHELLEXECUTEINFOW* info) {
    if (info->fMask & SEE_MASK_NOASYNC) {
        BOOL launched = RealShellExecuteEx(info);
        InterlockedIncrement(&launchesDone);
        return launched;
    }
    auto* launch = new LaunchInFlight{info->lpFile, info->lpParameters ? info->lpParameters : L"",
                                      vx::UniqueHandle(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()))};
    vx::UniqueHandle finisher(CreateThread(nullptr, 0, FinishLaunch, launch, 0, nullptr));
    info->hProcess = nullptr;
    info->hInstApp = reinterpret_cast<HINSTANCE>(33);
    return TRUE;
}

}  // namespace

TEST(ContextMenuHost, TheHandOffThreadNeverEndsWhileTheLaunchOfVXMainIsStillInFlight) {
    RegisteredExtension registered;
    ShellMenuValues values;
    StandIn standIn(values);
    for (bool wipe : {true, false}) {
        SCOPED_TRACE(wipe ? "the wipe" : "the erase");
        launchesDone = launchesCutOff = 0;
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"Drive", nullptr, MakeDropData({L"Q:\\"}).get());
        ASSERT_TRUE(handler);
        {
            ImportSlot slot("ShellExecuteExW", reinterpret_cast<void*>(&LaunchMaybeLater),
                            GetModuleHandleW(ExtensionDll().c_str()), "shell32.dll");
            ASSERT_TRUE(slot.found());
            EXPECT_EQ(InvokeOffset(handler.get(), wipe ? 1 : 0), S_OK);
            handler.reset();
            ASSERT_TRUE(WaitUntil([] { return CanUnloadNow() == S_OK; }));  // the thread is done
            ASSERT_TRUE(WaitUntil([] { return InterlockedCompareExchange(&launchesDone, 0, 0) == 1; }));
        }
        EXPECT_EQ(launchesCutOff, 0);
        if (wipe)
            EXPECT_EQ(standIn.Argument(), "-QMWQ:");
        else
            EXPECT_EQ(standIn.Records(), std::vector<std::string>{"Q:\\"});
    }
}

namespace {

// The menu of a drive root as the shell's list of drives hands it over, and
// its second command chosen.
void ChooseTheWipeOn(const std::string& root) {
    ShellSelection shell(kComputer, {root});
    ASSERT_NE(shell.data(), nullptr);
    vx::ComPtr<IContextMenu> handler = CreateHandler(L"Drive", shell.folder(), shell.data());
    ASSERT_TRUE(handler);
    HostMenu host;
    ASSERT_EQ(handler->QueryContextMenu(host.menu.get(), 0, 10, 20, CMF_NORMAL), kTwoCommands);
    MenuItem wipe = ItemAt(host.menu.get(), 1);
    EXPECT_EQ(wipe.text, kWipeCaption);
    EXPECT_EQ(InvokeOffset(handler.get(), wipe.id - 10), S_OK);
}

}  // namespace

TEST(ContextMenuHost, ChoosingTheWipeOnADriveRootStartsTheProgramWithItsSwitchAndTheDriveFromItsOwnThread) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    StandIn standIn(values);
    TempDir stick;
    DosDevice drive("q:", stick.path());
    ASSERT_NO_FATAL_FAILURE(ChooseTheWipeOn(drive.root()));
    EXPECT_EQ(standIn.Argument(), "-QMWQ:");
    EXPECT_TRUE(WaitUntil([] { return CanUnloadNow() == S_OK; }));
    EXPECT_FALSE(BlockExists("VXMenuExt0"));  // the drive travels in the switch alone
}

TEST(ContextMenuHost, WithoutAProgramPathTheCommandShowsYetStartsNothingAndSaysNothing) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    {
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", nullptr, MakeDropData({L"C:\\a.txt"}).get());
        ASSERT_TRUE(handler);
        HostMenu host;
        EXPECT_EQ(handler->QueryContextMenu(host.menu.get(), 0, 1, 2, CMF_NORMAL), kOneCommand);
        EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    }
    EXPECT_TRUE(WaitUntil([] { return CanUnloadNow() == S_OK; }));  // the hand-off is over
    EXPECT_FALSE(BlockExists("VXMenuExt0"));
    EXPECT_TRUE(VisibleWindows(GetCurrentProcessId()).empty());  // no message of any kind
}

// ---------------------------------------------------------------------------
// With the real VXMain on the other side.

namespace {

const std::wstring kSettingsKey = L"Quillory Software\\Vornimax";

void StoreSetting(const wchar_t* section, const wchar_t* name, const std::wstring& text) {
    vx::UniqueKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, (kSettingsKey + L"\\" + section).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                    key.put(), nullptr);
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring ReadShellMenuValue(const wchar_t* name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, vx::kShellMenuKeyW, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"(missing)";
    return text;
}

std::wstring InprocServer() {
    return ClassesText(std::wstring(L"CLSID\\") + vx::kMenuExtClsidText + L"\\InprocServer32");
}

// Starts VXMain with the settings as stored, and closes its main window,
// which saves them and applies the Explorer switch.
void StartAndCloseMainProgram(const std::string& exe) {
    Process program("\"" + exe + "\"");
    HWND main = FindTopWindow(program.id(), "TForm1", "Vornimax");
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitExit(), 0u);
}

// The command on, and the VXMain of this build the program it starts.
void ShowCommandOfTheRealProgram(ShellMenuValues& values) {
    values.Set(L"MenuCap", kCaption);
    values.Set(L"MainPath", vx::Wide(BuildPath("app/VXMain.exe")));
}

// The one command of a selection's menu chosen, as a user picks it.
void ChooseTheOneCommand(const wchar_t* type, PCIDLIST_ABSOLUTE folder, IDataObject* data) {
    vx::ComPtr<IContextMenu> handler = CreateHandler(type, folder, data);
    ASSERT_TRUE(handler);
    HostMenu host;
    ASSERT_EQ(handler->QueryContextMenu(host.menu.get(), 0, 1, 2, CMF_NORMAL), kOneCommand);
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
}

// The question of the VXMain the hand-off thread started, and that VXMain
// in `program`, to wait for its end; nullptr when none came up.
HWND WaitForQuestion(vx::UniqueHandle& program) {
    HWND question = nullptr;
    if (!WaitUntil([&] { return (question = FindWindowW(L"#32770", L"Vornimax")) != nullptr; })) return nullptr;
    DWORD processId = 0;
    GetWindowThreadProcessId(question, &processId);
    program.reset(OpenProcess(SYNCHRONIZE, FALSE, processId));
    return question;
}

}  // namespace

// Names and a caption no 8-bit code page holds, the whole way through: the
// shell's selection, the hand-off, VXMain's settings, registration and erase.
TEST(ContextMenuHost, ChoosingTheCommandHandsTheSelectionToVXMainWhichErasesItAfterYes) {
    RegisteredExtension registered;
    ShellMenuValues values;
    ShowCommandOfTheRealProgram(values);
    TempDir dir;
    const std::string folder = dir / u8"Архив 档案 🗄";
    MakeFolder(folder);
    const std::string tree = folder + u8"\\дерево 树 🌳";
    WriteFileBytes(folder + u8"\\Отчёт.txt", "a");
    WriteFileBytes(folder + u8"\\報告 書.txt", "b");
    MakeFolder(tree);
    MakeFolder(tree + u8"\\子 папка");
    WriteFileBytes(tree + u8"\\子 папка\\😀.txt", "c");
    const std::vector<std::string> names = {u8"Отчёт.txt", u8"報告 書.txt", u8"дерево 树 🌳"};
    {
        ShellSelection shell(folder + "\\", names);
        ASSERT_NE(shell.data(), nullptr);
        ASSERT_NO_FATAL_FAILURE(ChooseTheOneCommand(L"Directory", shell.folder(), shell.data()));
    }
    vx::UniqueHandle program;
    HWND question = WaitForQuestion(program);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(AnswerMessageBox(question, IDYES).rfind("Are you sure you want to delete these 3 items?", 0), 0u);
    EXPECT_EQ(WaitForSingleObject(program.get(), 20000), WAIT_OBJECT_0);
    for (const std::string& name : names) EXPECT_FALSE(Exists(folder + "\\" + name)) << name;
    EXPECT_TRUE(Exists(folder));
}

// The question names the drive; only No is answered here, since the
// drive is a folder of the machine's own disk.
TEST(ContextMenuHost, ChoosingTheWipeOnADriveHasVXMainAskAboutThatDriveAndNoWritesNothing) {
    RegisteredExtension registered;
    ShellMenuValues values;
    ShowCommandOfTheRealProgram(values);
    TempDir stick;
    DosDevice drive("q:", stick.path());
    ASSERT_NO_FATAL_FAILURE(ChooseTheWipeOn(drive.root()));
    vx::UniqueHandle program;
    HWND question = WaitForQuestion(program);
    ASSERT_NE(question, nullptr);
    std::string text = AnswerMessageBox(question, IDNO);
    EXPECT_NE(text.find("drive Q:"), std::string::npos) << text;
    EXPECT_EQ(WaitForSingleObject(program.get(), 20000), WAIT_OBJECT_0);
    WIN32_FIND_DATAW entry;
    vx::UniqueFind find(FindFirstFileW(vx::Wide(stick / "*").c_str(), &entry));
    ASSERT_TRUE(find);
    do {
        std::wstring name = entry.cFileName;
        EXPECT_TRUE(name == L"." || name == L"..") << vx::Utf8(name);  // no fill folder was made
    } while (FindNextFileW(find.get(), &entry));
}

TEST(ContextMenuHost, TheOptionsSwitchRegistersTheDllBesideTheProgramAndTakesItAwayAgain) {
    CallExport(ExtensionDll(), "DllUnregisterServer");
    ShellMenuValues values;
    TempDir dir;
    const std::string programFolder = dir / u8"Программы 程序 🧰";
    MakeFolder(programFolder);
    std::string exe = programFolder + "\\VXMain.exe";
    std::wstring dll = vx::Wide(programFolder + "\\VXMEx.dll");
    // The program registers this copy: whatever the test ends with, the
    // registry must not be left pointing into the folder about to go.
    struct UnregisterCopy {
        std::wstring path;
        ~UnregisterCopy() { CallExport(path, "DllUnregisterServer"); }
    } unregisterCopy{dll};
    ASSERT_TRUE(CopyFileW(vx::Wide(BuildPath("app/VXMain.exe")).c_str(), vx::Wide(exe).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(ExtensionDll().c_str(), dll.c_str(), FALSE));
    const std::string file = u8"Файл 文件 😀.txt";
    WriteFileBytes(dir / file, "a");
    const std::wstring caption = L"&Стереть · 抹消 · 🗑";

    StoreSetting(L"Explorer", L"Enable", L"1");
    StoreSetting(L"Explorer", L"MenuCaption", caption);
    StartAndCloseMainProgram(exe);
    EXPECT_EQ(InprocServer(), dll);
    EXPECT_EQ(ReadShellMenuValue(L"MainPath"), vx::Wide(exe));
    {
        ShellSelection shell(dir.path(), {file});
        ASSERT_NE(shell.data(), nullptr);
        vx::ComPtr<IContextMenu> handler = CreateHandler(L"*", shell.folder(), shell.data());
        ASSERT_TRUE(handler);
        HostMenu host;
        EXPECT_EQ(handler->QueryContextMenu(host.menu.get(), 0, 1, 2, CMF_NORMAL), kOneCommand);
        EXPECT_EQ(ItemAt(host.menu.get(), 0).text, caption);
    }
    CoFreeUnusedLibrariesEx(0, 0);  // lets the copy go, so that its folder can be removed

    StoreSetting(L"Explorer", L"Enable", L"0");
    StartAndCloseMainProgram(exe);
    CLSID clsid;
    EXPECT_FALSE(RegisteredHandler(L"*", clsid));
    EXPECT_FALSE(RegisteredHandler(L"Directory", clsid));
    EXPECT_FALSE(RegisteredHandler(L"Drive", clsid));
    EXPECT_EQ(InprocServer(), L"");
    EXPECT_EQ(ReadShellMenuValue(L"MainPath"), vx::Wide(exe));
    EXPECT_EQ(ReadShellMenuValue(L"MenuCap"), L"");  // off for this user, whatever the machine says
}

namespace {

const std::wstring kBinCaption = L"Erase Recycle Bin by Vornimax";
const std::wstring kBinType = std::wstring(L"CLSID\\") + vx::kRecycleBinClsidText;
const char kBinVerb[] = "VornimaxEraseRecycleBin";

// Items of the desktop as the shell hands them to a handler: the Recycle
// Bin's icon (and the computer's, where asked), found by their parsing names.
class DesktopItems {
public:
    explicit DesktopItems(std::vector<std::wstring> names) {
        std::vector<PIDLIST_ABSOLUTE> items;
        for (const std::wstring& name : names) {
            PIDLIST_ABSOLUTE item = nullptr;
            if (SUCCEEDED(SHParseDisplayName(name.c_str(), nullptr, &item, 0, nullptr))) items.push_back(item);
        }
        vx::ComPtr<IShellFolder> desktop;
        std::vector<PCUITEMID_CHILD> children;
        for (PIDLIST_ABSOLUTE item : items) {
            PCUITEMID_CHILD child = nullptr;
            if (SUCCEEDED(SHBindToParent(item, IID_IShellFolder, desktop.put_void(), &child)))
                children.push_back(child);
        }
        if (desktop && children.size() == names.size())
            desktop->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(), IID_IDataObject,
                                   nullptr, data_.put_void());
        for (PIDLIST_ABSOLUTE item : items) CoTaskMemFree(item);
    }
    IDataObject* data() const { return data_.get(); }

private:
    vx::ComPtr<IDataObject> data_;
};

const wchar_t kBinParsingName[] = L"::{645FF040-5081-101B-9F08-00AA002F954E}";
const wchar_t kComputerParsingName[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

HRESULT InvokeVerb(IContextMenu* handler, const char* verb) {
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    return handler->InvokeCommand(&info);
}

}  // namespace

TEST(ContextMenuHost, TheRecycleBinsIconGetsItsOwnCommandAndNeverTheFileCommand) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    StandIn standIn(values);
    DesktopItems bin({kBinParsingName});
    ASSERT_NE(bin.data(), nullptr);
    vx::ComPtr<IContextMenu> handler = CreateHandler(kBinType.c_str(), nullptr, bin.data());
    ASSERT_TRUE(handler);
    HostMenu host;
    ASSERT_EQ(handler->QueryContextMenu(host.menu.get(), 1, 10, 20, CMF_NORMAL), kOneCommand);
    ASSERT_EQ(ItemCount(host.menu.get()), 4);
    MenuItem item = ItemAt(host.menu.get(), 1);
    EXPECT_EQ(item.text, kBinCaption);
    EXPECT_EQ(item.id, 10u);
    wchar_t text[200] = {};
    EXPECT_EQ(handler->GetCommandString(0, GCS_VERBW, nullptr, reinterpret_cast<CHAR*>(text), 200), S_OK);
    EXPECT_EQ(vx::Utf8(text), kBinVerb);
    EXPECT_EQ(handler->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(text), 200), S_OK);
    EXPECT_EQ(std::wstring(text), L"Erases the items in the Recycle Bin so that they cannot be recovered.");
    EXPECT_EQ(handler->GetCommandString(1, GCS_VERBW, nullptr, reinterpret_cast<CHAR*>(text), 200), E_INVALIDARG);
    // The file command is not there, whatever path the bin's data carries.
    EXPECT_EQ(InvokeVerb(handler.get(), "VornimaxErase"), E_INVALIDARG);
    EXPECT_EQ(InvokeOffset(handler.get(), 1), E_INVALIDARG);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the handler alone, no thread
    EXPECT_EQ(InvokeOffset(handler.get(), 0), S_OK);
    handler.reset();
    EXPECT_EQ(standIn.Argument(), "-QMB");
    EXPECT_TRUE(WaitUntil([] { return CanUnloadNow() == S_OK; }));
    EXPECT_FALSE(BlockExists("VXMenuExt0"));  // VXMain finds the bin itself

    // A file's menu has no erase of the bin.
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "a");
    ShellSelection file(dir.path(), {"a.txt"});
    vx::ComPtr<IContextMenu> onFile = CreateHandler(L"*", file.folder(), file.data());
    ASSERT_TRUE(onFile);
    HostMenu fileHost;
    ASSERT_EQ(onFile->QueryContextMenu(fileHost.menu.get(), 0, 10, 20, CMF_NORMAL), kOneCommand);
    EXPECT_EQ(ItemAt(fileHost.menu.get(), 0).text, kCaption);
    EXPECT_EQ(InvokeVerb(onFile.get(), kBinVerb), E_INVALIDARG);
}

TEST(ContextMenuHost, TheBinIsToldByItsItemIdListAndAmongOtherItemsGetsNoCommandAtAll) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    DesktopItems binAndComputer({kBinParsingName, kComputerParsingName});
    ASSERT_NE(binAndComputer.data(), nullptr);
    HRESULT initialized = S_OK;
    vx::ComPtr<IContextMenu> handler = CreateHandler(kBinType.c_str(), nullptr, binAndComputer.data(), &initialized);
    EXPECT_EQ(initialized, E_FAIL);

    // The item ID lists as the shell lays them out, whole and damaged.
    DesktopItems bin({kBinParsingName}), computer({kComputerParsingName});
    auto bytesOf = [](IDataObject* data) {
        FORMATETC format = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST)), nullptr,
                            DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        std::string bytes;
        if (data && SUCCEEDED(data->GetData(&format, &medium))) {
            bytes.assign(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal));
            GlobalUnlock(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
        return bytes;
    };
    const std::string alone = bytesOf(bin.data()), both = bytesOf(binAndComputer.data());
    ASSERT_GT(alone.size(), 12u);
    std::string noCount = alone, farOffset = alone;
    std::memset(&noCount[0], 0, 4);
    farOffset[8] = static_cast<char>(0x7f);  // the bin's offset beyond the bytes
    // Counts and offsets at the top of 32 bits, where a 32-bit Explorer's
    // sums would wrap around.
    std::string hugeCount = alone, hugeOffset = alone;
    std::memset(&hugeCount[0], 0xff, 4);
    std::memset(&hugeOffset[8], 0xff, 4);
    hugeOffset[8] = static_cast<char>(0xfe);
    const struct {
        const char* what;
        std::string bytes;
        vx::BinSelection found;
    } cases[] = {
        {"the bin alone", alone, vx::BinSelection::BinAlone},
        {"the bin and the computer", both, vx::BinSelection::BinAmongOthers},
        {"the computer", bytesOf(computer.data()), vx::BinSelection::None},
        {"cut short", alone.substr(0, alone.size() - 3), vx::BinSelection::None},
        {"the offsets alone", alone.substr(0, 12), vx::BinSelection::None},
        {"no items", noCount, vx::BinSelection::None},
        {"an offset past the end", farOffset, vx::BinSelection::None},
        {"a count of 2^32 - 1", hugeCount, vx::BinSelection::None},
        {"an offset of 2^32 - 2", hugeOffset, vx::BinSelection::None},
        {"nothing", "", vx::BinSelection::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::RecycleBinInIdLists(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size()), c.found)
            << c.what;
}

// Initialised for the bin's class, the handler offers the bin's erase or
// nothing: a selection whose item ID lists are missing never gets the file
// command, whatever file paths it carries. The same data on a file's class
// is a file's selection.
TEST(ContextMenuHost, OnTheBinsClassASelectionNotToldToBeTheBinGetsNoCommand) {
    RegisteredExtension registered;
    ShellMenuValues values;
    values.Set(L"MenuCap", kCaption);
    StandIn standIn(values);
    TempDir dir;
    WriteFileBytes(dir / "a.txt", "a");
    const struct {
        const char* what;
        vx::ComPtr<IDataObject> data;
    } cases[] = {
        {"a file's path and no item ID lists", MakeDropData({vx::Wide(dir / "a.txt")})},
        {"a folder's path and no item ID lists", MakeDropData({vx::Wide(dir.path())})},
        {"nothing at all", MakeDropData({}, false)},
    };
    for (const auto& c : cases) {
        HRESULT initialized = S_OK;
        vx::ComPtr<IContextMenu> handler = CreateHandler(kBinType.c_str(), nullptr, c.data.get(), &initialized);
        ASSERT_TRUE(handler) << c.what;
        EXPECT_TRUE(FAILED(initialized)) << c.what;
        HostMenu host;
        EXPECT_EQ(handler->QueryContextMenu(host.menu.get(), 0, 10, 20, CMF_NORMAL), MAKE_HRESULT(0, 0, 0)) << c.what;
        EXPECT_EQ(ItemCount(host.menu.get()), 3) << c.what;
        EXPECT_EQ(InvokeVerb(handler.get(), kVerb), E_INVALIDARG) << c.what;
        EXPECT_EQ(InvokeVerb(handler.get(), kBinVerb), E_INVALIDARG) << c.what;
        EXPECT_EQ(InvokeOffset(handler.get(), 0), E_INVALIDARG) << c.what;
    }
    vx::ComPtr<IContextMenu> onFile = CreateHandler(L"*", nullptr, cases[0].data.get());
    ASSERT_TRUE(onFile);
    HostMenu host;
    ASSERT_EQ(onFile->QueryContextMenu(host.menu.get(), 0, 10, 20, CMF_NORMAL), kOneCommand);
    EXPECT_EQ(ItemAt(host.menu.get(), 0).text, kCaption);
}

// The bin's class is told by the key's own name, in either hive.
TEST(ContextMenuHost, TheBinsClassKeyIsToldInEitherHive) {
    const std::wstring userBin = L"Software\\Classes\\" + kBinType;
    vx::UniqueKey before;
    const bool existed = RegOpenKeyExW(HKEY_CURRENT_USER, userBin.c_str(), 0, KEY_READ, before.put()) == ERROR_SUCCESS;
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (userBin + L"\\VornimaxTest").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
    const struct {
        HKEY root;
        std::wstring key;
        bool bin;
    } cases[] = {
        {HKEY_CLASSES_ROOT, kBinType, true},
        {HKEY_CURRENT_USER, userBin, true},
        {HKEY_CLASSES_ROOT, L"clsid\\{645ff040-5081-101b-9f08-00aa002f954e}", true},
        {HKEY_CURRENT_USER, userBin + L"\\VornimaxTest", false},
        {HKEY_CLASSES_ROOT, L"*", false},
        {HKEY_CLASSES_ROOT, L"CLSID", false},
    };
    for (const auto& c : cases) {
        vx::UniqueKey key;
        ASSERT_EQ(RegOpenKeyExW(c.root, c.key.c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS) << vx::Utf8(c.key);
        EXPECT_EQ(vx::IsRecycleBinClassKey(key.get()), c.bin) << vx::Utf8(c.key);
    }
    EXPECT_FALSE(vx::IsRecycleBinClassKey(nullptr));
    if (existed)
        RegDeleteKeyW(HKEY_CURRENT_USER, (userBin + L"\\VornimaxTest").c_str());
    else
        RegDeleteTreeW(HKEY_CURRENT_USER, userBin.c_str());
}

// What a user does: the command on the bin's icon, Yes to VXMain's
// question, OK to its report; the user's items go and nothing else does.
TEST(ContextMenuHost, ChoosingTheCommandOnTheBinsIconHasVXMainEraseTheUsersItemsAndNothingElse) {
    RegisteredExtension registered;
    ShellMenuValues values;
    ShowCommandOfTheRealProgram(values);
    BinDrive drive;
    drive.AddFile("A1B2C3.txt", std::string(65536 * 3 + 11, 'a'), BinRecordBytes(2, "C:\\Users\\me\\a.txt", 196619));
    MakeFolder(drive.Data("D4E5F6"));
    for (int i = 0; i < 7; ++i) WriteFileBytes(drive.Data("D4E5F6") + "\\f" + std::to_string(i), "f");
    WriteFileBytes(drive.Record("D4E5F6"), BinRecordBytes(1, "C:\\Users\\me\\folder", 7));
    drive.AddFile("G7H8I9.txt", "g", "damaged");
    WriteFileBytes(drive.UserFolder() + "desktop.ini", "[.ShellClassInfo]");
    drive.AddFile("J0K1L2.txt", "theirs", BinRecordBytes(2, "C:\\Users\\other\\x.txt", 6), drive.OtherUserFolder());
    {
        DesktopItems bin({kBinParsingName});
        ASSERT_NO_FATAL_FAILURE(ChooseTheOneCommand(kBinType.c_str(), nullptr, bin.data()));
    }
    vx::UniqueHandle program;
    HWND question = WaitForQuestion(program);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(AnswerMessageBox(question, IDYES).rfind("Erase the 3 items in the Recycle Bin", 0), 0u);
    HWND report = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        report = FindWindowW(L"#32770", L"Vornimax");
        return report && report != question;
    }));
    EXPECT_EQ(AnswerMessageBox(report, IDOK), "The Recycle Bin has been erased: 3 items.");
    EXPECT_EQ(WaitForSingleObject(program.get(), 20000), WAIT_OBJECT_0);
    for (const char* id : {"A1B2C3.txt", "D4E5F6", "G7H8I9.txt"}) {
        EXPECT_FALSE(Exists(drive.Data(id))) << id;
        EXPECT_FALSE(Exists(drive.Record(id))) << id;
    }
    EXPECT_EQ(ReadFileBytes(drive.UserFolder() + "desktop.ini"), "[.ShellClassInfo]");
    EXPECT_EQ(ReadFileBytes(drive.OtherUserFolder() + "$RJ0K1L2.txt"), "theirs");
    EXPECT_TRUE(Exists(drive.OtherUserFolder() + "$IJ0K1L2.txt"));
    EXPECT_EQ(ReadFileBytes(drive.Canary()), "canary contents");
}
