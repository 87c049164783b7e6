#include "menu_ext.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/dropped_paths.h"
#include "common/handoff_block.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "menu_settings.h"
#include "module.h"
#include "recycle_bin_selection.h"
#include "resource.h"

namespace vx {
namespace {

// Explorer asks with these flags for the menu of an item the user
// right-clicked. A request for the default command only (a double click),
// for verbs only (a shortcut's menu) or to invoke a verb at once gets no
// command: ours is never the default, and is chosen only from a menu.
bool MayAddCommand(UINT flags) {
    if ((flags & (CMF_DEFAULTONLY | CMF_VERBSONLY | CMF_OPTIMIZEFORINVOKE)) != 0) return false;
    return (flags & 0x0F) == 0 || (flags & CMF_EXPLORE) != 0 || (flags & CMF_NODEFAULT) != 0;
}

// Our commands by their offset from idCmdFirst: each one's name for
// callers that invoke it by verb, and the text a status bar shows for it;
// both plain ASCII.
enum Command : UINT { kEraseCommand, kWipeFreeSpaceCommand, kEraseBinCommand, kCommandCount };
struct CommandText {
    const char* verb;
    const char* help;
};
constexpr CommandText kCommands[kCommandCount] = {
    {"VornimaxErase", "Erases the selected files and folders so that they cannot be recovered."},
    {"VornimaxWipeFreeSpace",
     "Overwrites the free space of the selected drive, so that files deleted from it cannot be recovered."},
    {"VornimaxEraseRecycleBin", "Erases the items in the Recycle Bin so that they cannot be recovered."},
};

// Not translated, unlike the erase command's: MenuCap is that one's alone.
constexpr wchar_t kWipeFreeSpaceCaption[] = L"Wipe &Free Space by Vornimax";
constexpr wchar_t kEraseBinCaption[] = L"Erase Recycle Bin by Vornimax";

// An ASCII name compared without regard to case, as the shell compares verbs.
template <typename Char>
bool IsVerb(const Char* verb, const char* name) {
    auto lower = [](unsigned value) { return value >= 'A' && value <= 'Z' ? value + ('a' - 'A') : value; };
    size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (lower(static_cast<unsigned>(verb[i])) != lower(static_cast<unsigned char>(name[i]))) return false;
    return verb[i] == 0;
}

template <typename Char>
UINT CommandOfVerb(const Char* verb) {
    for (UINT command = 0; command < kCommandCount; ++command)
        if (IsVerb(verb, kCommands[command].verb)) return command;
    return kCommandCount;
}

// The command at an offset from idCmdFirst among those `offered`;
// kCommandCount past them.
UINT CommandAt(UINT_PTR offset, const std::vector<UINT>& offered) {
    return offset < offered.size() ? offered[offset] : kCommandCount;
}

// The command the caller names, by its offset or its canonical name (read
// from the wide field where the caller filled that); kCommandCount for
// anything else.
UINT NamedCommand(const CMINVOKECOMMANDINFO& info, const std::vector<UINT>& offered) {
    if (info.cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info.fMask & CMIC_MASK_UNICODE) != 0) {
        const wchar_t* wide = reinterpret_cast<const CMINVOKECOMMANDINFOEX&>(info).lpVerbW;
        if (!IS_INTRESOURCE(wide)) return CommandOfVerb(wide);
    }
    if (!IS_INTRESOURCE(info.lpVerb)) return CommandOfVerb(info.lpVerb);
    return CommandAt(LOWORD(reinterpret_cast<UINT_PTR>(info.lpVerb)), offered);
}

// The drive a selection of exactly one drive root stands for ("Q:"), the
// form VXMain's switch takes; empty for any other selection. A share's root
// has no drive of its own to fill.
std::string SelectedDrive(const std::vector<std::string>& paths) {
    if (paths.size() != 1 || !IsRootPath(paths[0]) || paths[0][0] == '\\') return {};
    return paths[0].substr(0, 2);
}

// Copies ASCII `text` with its NUL into a caller's buffer of `capacity`
// characters; a text that does not fit is not given cut short.
template <typename Char>
HRESULT CopyCommandString(const char* text, Char* buffer, UINT capacity) {
    size_t length = std::strlen(text);
    if (!buffer || capacity == 0) return E_INVALIDARG;
    if (length >= capacity) {
        buffer[0] = 0;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    for (size_t i = 0; i <= length; ++i) buffer[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    return S_OK;
}

// What the hand-off thread owns: its own copy of the selection (or the
// drive whose free space to wipe), a reference to Explorer's process (so
// that Explorer does not end under the wait) and one to this DLL, let go
// with the thread's last instruction.
struct HandOffJob {
    std::string mainPath;
    std::vector<std::string> paths;
    std::string freeSpaceDrive;  // not empty: start the wipe of this drive instead
    bool recycleBin = false;     // start the erase of the Recycle Bin instead
    ComPtr<IUnknown> explorerProcess;
    HMODULE module = nullptr;
};

// The wipe and the bin's erase need no block and no wait: VXMain asks its
// own question.
void RunJob(const HandOffJob& job) {
    UniqueHandle process;
    if (job.recycleBin)
        StartMainProgram(job.mainPath, kRecycleBinSwitch, process);
    else if (!job.freeSpaceDrive.empty())
        StartMainProgram(job.mainPath, kFreeSpaceSwitch + job.freeSpaceDrive, process);
    else
        HandOffToMainProgram(job.mainPath, job.paths);
}

DWORD WINAPI HandOffThread(void* parameter) {
    HMODULE module = nullptr;
    {
        std::unique_ptr<HandOffJob> job(static_cast<HandOffJob*>(parameter));
        module = job->module;
        // ShellExecuteEx may use COM objects of its own.
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        try {
            RunJob(*job);
        } catch (...) {
            // Nothing to tell: a hand-off reports nothing.
        }
        if (SUCCEEDED(com)) CoUninitialize();
    }
    UnlockModule();
    FreeLibraryAndExitThread(module, 0);
}

// Hands the job to a thread of the extension's own, which fills the block,
// starts VXMain and waits for it; Explorer's thread goes back to its window
// at once. Without such a thread the hand-off runs here, holding Explorer's
// thread until the acknowledgement or the bound.
void StartHandOff(std::unique_ptr<HandOffJob> job) {
    SHGetInstanceExplorer(job->explorerProcess.put());  // none outside Explorer
    // The module lock keeps DllCanUnloadNow at "no" while the thread runs; the
    // library reference covers the thread's last steps after the unlock.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&HandOffThread),
                           &job->module)) {
        LockModule();
        UniqueHandle thread(CreateThread(nullptr, 0, HandOffThread, job.get(), 0, nullptr));
        if (thread) {
            job.release();  // the thread's now
            return;
        }
        UnlockModule();
        FreeLibrary(job->module);
    }
    RunJob(*job);
}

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

STDMETHODIMP VXMenuExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY progIdKey) {
    try {
        selectedPaths_.clear();
        recycleBin_ = false;
        binClass_ = IsRecycleBinClassKey(progIdKey);
        if (!data) return E_FAIL;
        // The bin's icon may come with a file path that is not the bin (a
        // folder of that name, or nothing): none of it is erased as a file.
        switch (RecycleBinInSelection(data)) {
        case BinSelection::BinAlone: recycleBin_ = true; return S_OK;
        case BinSelection::BinAmongOthers: return E_FAIL;
        case BinSelection::None: break;
        }
        // On the bin's own class, a selection not told to be the bin (its
        // item ID lists missing or unreadable) gets no command at all.
        if (binClass_) return E_FAIL;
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

STDMETHODIMP VXMenuExt::QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT flags) {
    // No identifier to spare when the range is empty.
    if (menuCaption_.empty() || !MayAddCommand(flags) || idCmdFirst > idCmdLast)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    // A command after the first only where the range holds its identifier too.
    const std::vector<UINT> offered = Offered();
    if (offered.empty()) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    UINT count = 1;
    while (count < offered.size() && idCmdLast - idCmdFirst >= count) ++count;
    const wchar_t* captions[kCommandCount] = {menuCaption_.c_str(), kWipeFreeSpaceCaption, kEraseBinCaption};
    // The same picture checked and unchecked: it always shows.
    auto bitmap = static_cast<HBITMAP>(menuBitmap_.get());
    for (UINT offset = 0; offset < count; ++offset) {
        if (!InsertMenuW(menu, indexMenu + offset, MF_BYPOSITION | MF_STRING, idCmdFirst + offset,
                         captions[offered[offset]])) {
            HRESULT failure = HRESULT_FROM_WIN32(GetLastError());
            // A failure claims no identifier, so none of ours may stay.
            for (UINT added = 0; added < offset; ++added) DeleteMenu(menu, indexMenu, MF_BYPOSITION);
            return failure;
        }
        SetMenuItemBitmaps(menu, indexMenu + offset, MF_BYPOSITION, bitmap, bitmap);
    }
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, count);
}

STDMETHODIMP VXMenuExt::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    // In a menu of several handlers every one is asked: another's offset or
    // verb must not start an erase.
    if (!info) return E_INVALIDARG;
    UINT command = NamedCommand(*info, Offered());
    if (!IsOffered(command)) return E_INVALIDARG;
    try {
        auto job = std::make_unique<HandOffJob>();
        job->mainPath = mainPath_;
        if (command == kEraseBinCommand)
            job->recycleBin = true;
        else if (command == kWipeFreeSpaceCommand)
            job->freeSpaceDrive = SelectedDrive(selectedPaths_);
        else
            job->paths = selectedPaths_;
        // A caller that asks for no asynchronous work (a script, a host
        // about to end) ends as soon as this returns, and a thread of ours
        // with it: the hand-off runs here, until VXMain has acknowledged it
        // or the bound is reached.
        if (info->fMask & CMIC_MASK_NOASYNC)
            RunJob(*job);
        else
            StartHandOff(std::move(job));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

std::vector<UINT> VXMenuExt::Offered() const {
    if (recycleBin_) return {kEraseBinCommand};
    if (binClass_) return {};
    if (!SelectedDrive(selectedPaths_).empty()) return {kEraseCommand, kWipeFreeSpaceCommand};
    return {kEraseCommand};
}

bool VXMenuExt::IsOffered(UINT command) const {
    const std::vector<UINT> offered = Offered();
    return std::find(offered.begin(), offered.end(), command) != offered.end();
}

STDMETHODIMP VXMenuExt::GetCommandString(UINT_PTR idCmd, UINT type, UINT*, CHAR* name, UINT cchMax) {
    UINT command = CommandAt(idCmd, Offered());
    // The question whether a command exists has its own "no".
    if (type == GCS_VALIDATEA || type == GCS_VALIDATEW) return command == kCommandCount ? S_FALSE : S_OK;
    if (command == kCommandCount) return E_INVALIDARG;
    const CommandText& text = kCommands[command];
    switch (type) {
    case GCS_VERBA: return CopyCommandString(text.verb, name, cchMax);
    case GCS_VERBW: return CopyCommandString(text.verb, reinterpret_cast<wchar_t*>(name), cchMax);
    case GCS_HELPTEXTA: return CopyCommandString(text.help, name, cchMax);
    case GCS_HELPTEXTW: return CopyCommandString(text.help, reinterpret_cast<wchar_t*>(name), cchMax);
    default: return E_INVALIDARG;
    }
}

}  // namespace vx
