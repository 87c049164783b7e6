// Points one import slot of a loaded module at a stand-in for as long as it
// lives: the one way to make a write fail that Wine would let through (a
// short write, a full disk, a registry write refused to a standard user).
#pragma once

#include <windows.h>

#include <cstring>

namespace vxtest {

class ImportSlot {
public:
    // `function` as `dll` exports it, imported by `module` (nullptr: this
    // program).
    ImportSlot(const char* function, void* standIn, HMODULE module = nullptr, const char* dll = "kernel32.dll") {
        auto* base = reinterpret_cast<BYTE*>(module ? module : GetModuleHandleW(nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
                slot_ = reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        if (!slot_) return;
        original_ = Swap(standIn);
    }
    ~ImportSlot() {
        if (slot_) Swap(original_);
    }
    ImportSlot(const ImportSlot&) = delete;
    ImportSlot& operator=(const ImportSlot&) = delete;
    bool found() const { return slot_ != nullptr; }
    // What the slot held before, for a stand-in that calls through.
    void* original() const { return original_; }

private:
    void* Swap(void* value) {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        void* old = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
        return old;
    }
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace vxtest
