// The one class factory of the module, made for each entry of the class
// table.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace vx {

// Creates an object of a class, aggregated when `outer` is given.
using CreateObjectFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

class ClassFactory final : public IClassFactory {
public:
    // Starts with the one reference the module keeps in its cache; that one
    // does not count as a lock on the module.
    explicit ClassFactory(CreateObjectFunction create) : create_(create) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    ~ClassFactory() = default;

    CreateObjectFunction create_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    ULONG references_ = 1;
};

}  // namespace vx
