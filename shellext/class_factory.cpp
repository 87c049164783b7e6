#include "class_factory.h"

#include "module.h"

namespace vx {

STDMETHODIMP ClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Past the module's own reference, the first client reference locks the
// module and the last one lets it go; the count and the lock change together.
STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
    AcquireSRWLockExclusive(&lock_);
    ULONG count = ++references_;
    if (count == 2) LockModule();
    ReleaseSRWLockExclusive(&lock_);
    return count;
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
    AcquireSRWLockExclusive(&lock_);
    ULONG count = --references_;
    if (count == 1) UnlockModule();
    ReleaseSRWLockExclusive(&lock_);
    if (count == 0) delete this;
    return count;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return create_(outer, riid, ppv);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

}  // namespace vx
