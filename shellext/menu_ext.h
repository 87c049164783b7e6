// VXMenuExt, the context-menu handler Explorer creates for every selection of
// files, folders and drives: it adds one command, captioned as the user chose
// in the main program, and hands the selection to VXMain when it is chosen;
// for one drive root it adds a second one, the wipe of that drive's free
// space; on the Recycle Bin's icon, the erase of the bin alone.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "common/win_handles.h"
#include "identifiers.h"

namespace vx {

class VXMenuExt final : public IVXMenuExt, public IShellExtInit, public IContextMenu {
public:
    // The class factory's creation function; with `outer`, riid must be
    // IUnknown and the object is aggregated.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // IUnknown of every interface, delegated to the controlling unknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progIdKey) override;

    STDMETHODIMP QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, CHAR* name, UINT cchMax) override;

private:
    // The object's own IUnknown: it alone counts references and answers for
    // the interfaces; it is the identity an aggregating object holds.
    class OwnUnknown final : public IUnknown {
    public:
        explicit OwnUnknown(VXMenuExt* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        VXMenuExt* owner_;
    };

    // The commands the current selection gets, in the order of their
    // offsets from idCmdFirst.
    std::vector<UINT> Offered() const;
    bool IsOffered(UINT command) const;

    explicit VXMenuExt(IUnknown* outer);
    ~VXMenuExt();
    VXMenuExt(const VXMenuExt&) = delete;
    VXMenuExt& operator=(const VXMenuExt&) = delete;

    OwnUnknown ownUnknown_{this};
    IUnknown* controllingUnknown_;
    LONG references_ = 0;

    std::string mainPath_;      // VXMain's full path, from MainPath
    std::wstring menuCaption_;  // from MenuCap; no command when empty
    UniqueGdiObject menuBitmap_;
    std::vector<std::string> selectedPaths_;  // UTF-8, in the shell's order
    bool recycleBin_ = false;                 // the selection is the Recycle Bin's icon
    bool binClass_ = false;                   // initialised for the bin's class key: the bin's command or none
};

}  // namespace vx
