// VXMEx as an in-process COM server: the DLL's instance, its lock count and
// its class table with one cached class factory for each class.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace vx {

// The lock count that DllCanUnloadNow reads: one for each live handler
// object, one while any client holds a reference to a class factory, and one
// for each LockServer(TRUE). Changed only with interlocked operations.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// The DLL's own instance, for its resources and its path.
HINSTANCE ModuleInstance();

// Starts and ends the module state with the DLL. Both run inside DllMain
// under the loader lock, so neither loads a library nor waits.
class ExtensionApp {
public:
    bool Startup(HINSTANCE instance);
    // `processEnding`: the whole process goes, so nothing is let go one by one.
    void Shutdown(bool processEnding);
};

extern ExtensionApp extensionApp;

// DllGetClassObject: the class factory of `clsid`, created on the first
// request and kept until the module ends, asked for `riid`.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace vx
