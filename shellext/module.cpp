#include "module.h"

#include <iterator>
#include <new>

#include "class_factory.h"
#include "identifiers.h"
#include "menu_ext.h"

namespace vx {

ExtensionApp extensionApp;

namespace {

struct ClassEntry {
    const CLSID* clsid;
    CreateObjectFunction create;
};

const ClassEntry kClasses[] = {
    {&kMenuExtClsid, &VXMenuExt::Create},
};

HINSTANCE moduleInstance = nullptr;
volatile LONG lockCount = 0;

// One factory for each class, created on demand under the lock.
SRWLOCK factoriesLock = SRWLOCK_INIT;
ClassFactory* factories[std::size(kClasses)] = {};

}  // namespace

void LockModule() { InterlockedIncrement(&lockCount); }
void UnlockModule() { InterlockedDecrement(&lockCount); }
LONG ModuleLockCount() { return InterlockedCompareExchange(&lockCount, 0, 0); }
HINSTANCE ModuleInstance() { return moduleInstance; }

bool ExtensionApp::Startup(HINSTANCE instance) {
    moduleInstance = instance;
    return true;
}

// No lock is taken: when the DLL is let go, no thread runs its code any more.
void ExtensionApp::Shutdown(bool processEnding) {
    if (processEnding) return;
    for (ClassFactory*& factory : factories) {
        if (factory) factory->Release();
        factory = nullptr;
    }
}

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (size_t i = 0; i < std::size(kClasses); ++i) {
        if (!IsEqualCLSID(clsid, *kClasses[i].clsid)) continue;
        AcquireSRWLockExclusive(&factoriesLock);
        if (!factories[i]) factories[i] = new (std::nothrow) ClassFactory(kClasses[i].create);
        HRESULT result = factories[i] ? factories[i]->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
        ReleaseSRWLockExclusive(&factoriesLock);
        return result;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vx
