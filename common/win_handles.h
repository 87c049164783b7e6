// Move-only owners for the Win32 handles the programs use; each closes its
// handle exactly once, on every way out of a scope.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <ole2.h>

#include <utility>

namespace vx {

template <typename T, typename Traits>
class Unique {
public:
    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : value_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::invalid(); }
    T release() { return std::exchange(value_, Traits::invalid()); }
    void reset(T value = Traits::invalid()) {
        T old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }
    // For APIs that return the handle through an out parameter.
    T* put() {
        reset();
        return &value_;
    }

private:
    T value_ = Traits::invalid();
};

struct KernelHandleTraits {  // events, mappings, processes: NULL when absent
    static HANDLE invalid() { return nullptr; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile: INVALID_HANDLE_VALUE when absent
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct FindHandleTraits {
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { FindClose(h); }
};
struct FindVolumeTraits {
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { FindVolumeClose(h); }
};
struct KeyTraits {
    static HKEY invalid() { return nullptr; }
    static void close(HKEY k) { RegCloseKey(k); }
};
struct ViewTraits {
    static void* invalid() { return nullptr; }
    static void close(void* p) { UnmapViewOfFile(p); }
};
struct LibraryTraits {
    static HMODULE invalid() { return nullptr; }
    static void close(HMODULE m) { FreeLibrary(m); }
};
struct GdiTraits {
    static HGDIOBJ invalid() { return nullptr; }
    static void close(HGDIOBJ o) { DeleteObject(o); }
};
struct MemoryDcTraits {  // CreateCompatibleDC
    static HDC invalid() { return nullptr; }
    static void close(HDC dc) { DeleteDC(dc); }
};
struct MenuTraits {
    static HMENU invalid() { return nullptr; }
    static void close(HMENU m) { DestroyMenu(m); }
};

using UniqueHandle = Unique<HANDLE, KernelHandleTraits>;
using UniqueFile = Unique<HANDLE, FileHandleTraits>;
using UniqueFind = Unique<HANDLE, FindHandleTraits>;
using UniqueFindVolume = Unique<HANDLE, FindVolumeTraits>;
using UniqueKey = Unique<HKEY, KeyTraits>;
using UniqueView = Unique<void*, ViewTraits>;
using UniqueLibrary = Unique<HMODULE, LibraryTraits>;
using UniqueGdiObject = Unique<HGDIOBJ, GdiTraits>;
using UniqueMenu = Unique<HMENU, MenuTraits>;
using UniqueMemoryDc = Unique<HDC, MemoryDcTraits>;

// Selects an object into a device context and puts the previous one back
// when it goes.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~SelectedObject() {
        if (old_) SelectObject(dc_, old_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A COM interface pointer that holds one reference.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}  // takes over a reference
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    T** put() {
        reset();
        return &p_;
    }
    // For the many calls that hand back an interface as void**.
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};

// COM (or OLE, which the folder browser and drag and drop need) on this
// thread for the guard's lifetime; undone only when it was done.
class ComInitialization {
public:
    enum class Kind { Com, Ole };
    explicit ComInitialization(Kind kind = Kind::Com, DWORD model = COINIT_APARTMENTTHREADED)
        : kind_(kind), result_(kind == Kind::Ole ? OleInitialize(nullptr) : CoInitializeEx(nullptr, model)) {}
    ~ComInitialization() {
        if (FAILED(result_)) return;
        if (kind_ == Kind::Ole)
            OleUninitialize();
        else
            CoUninitialize();
    }
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;
    HRESULT result() const { return result_; }

private:
    Kind kind_;
    HRESULT result_;
};

// A global memory block locked for reading while the object lives.
class LockedGlobal {
public:
    explicit LockedGlobal(HGLOBAL global) : global_(global), data_(static_cast<const BYTE*>(GlobalLock(global))) {}
    ~LockedGlobal() {
        if (data_) GlobalUnlock(global_);
    }
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    const BYTE* data() const { return data_; }
    SIZE_T size() const { return data_ ? GlobalSize(global_) : 0; }

private:
    HGLOBAL global_;
    const BYTE* data_;
};

// What IDataObject::GetData hands over, released with the object.
class StorageMedium {
public:
    StorageMedium() = default;
    StorageMedium(const StorageMedium&) = delete;
    StorageMedium& operator=(const StorageMedium&) = delete;
    STGMEDIUM* put() { return &medium_; }
    const STGMEDIUM& get() const { return medium_; }
    ~StorageMedium() { ReleaseStgMedium(&medium_); }

private:
    STGMEDIUM medium_ = {};
};

}  // namespace vx
