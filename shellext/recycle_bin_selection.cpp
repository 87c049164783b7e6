#include "recycle_bin_selection.h"

#include <shlobj.h>
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/win_handles.h"
#include "identifiers.h"

namespace vx {
namespace {

const size_t kDoesNotFit = static_cast<size_t>(-1);

// How many items the ID list from `at` holds; kDoesNotFit when it does not
// end (with its zero-length item) inside the `size` bytes.
size_t IdListLevels(const BYTE* bytes, size_t size, size_t at) {
    // Compared by what is left, so that no offset wraps around, on 32-bit
    // Windows least of all.
    for (size_t levels = 0; at <= size && size - at >= sizeof(USHORT); ++levels) {
        USHORT length = 0;
        memcpy(&length, bytes + at, sizeof length);
        if (length == 0) return levels;
        if (length < sizeof(USHORT)) return kDoesNotFit;
        at += length;
    }
    return kDoesNotFit;
}

// The bin's own item: the shell's, whatever the bin is called or where its
// icon is shown.
class BinItem {
public:
    BinItem() { SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &item_); }
    ~BinItem() { CoTaskMemFree(item_); }
    BinItem(const BinItem&) = delete;
    BinItem& operator=(const BinItem&) = delete;
    PCIDLIST_ABSOLUTE get() const { return item_; }

private:
    PIDLIST_ABSOLUTE item_ = nullptr;
};

}  // namespace

BinSelection RecycleBinInIdLists(const BYTE* cida, size_t size) {
    UINT count = 0;
    if (!cida || size < sizeof count) return BinSelection::None;
    memcpy(&count, cida, sizeof count);
    // count + 1 offsets follow; count itself may be anything a caller wrote.
    if (count == 0 || static_cast<size_t>(count) >= (size - sizeof count) / sizeof(UINT)) return BinSelection::None;
    std::vector<UINT> offsets(static_cast<size_t>(count) + 1);
    memcpy(offsets.data(), cida + sizeof count, offsets.size() * sizeof(UINT));
    std::vector<size_t> levels;
    for (UINT offset : offsets) {
        levels.push_back(IdListLevels(cida, size, offset));
        if (levels.back() == kDoesNotFit) return BinSelection::None;
    }

    BinItem bin;
    if (!bin.get()) return BinSelection::None;
    // The shell's own list ends where its zero-length item says.
    const size_t binLevels = IdListLevels(reinterpret_cast<const BYTE*>(bin.get()), kDoesNotFit - 1, 0);
    auto parent = reinterpret_cast<PCIDLIST_ABSOLUTE>(cida + offsets[0]);
    size_t bins = 0;
    for (size_t i = 1; i < offsets.size(); ++i) {
        // Only an item as deep as the bin's may be it: the files of a
        // folder are not compared one by one.
        if (levels[0] + levels[i] != binLevels) continue;
        PIDLIST_ABSOLUTE item = ILCombine(parent, reinterpret_cast<PCUIDLIST_RELATIVE>(cida + offsets[i]));
        if (!item) return BinSelection::None;
        if (ILIsEqual(item, bin.get())) ++bins;
        ILFree(item);
    }
    if (bins == 0) return BinSelection::None;
    return count == 1 ? BinSelection::BinAlone : BinSelection::BinAmongOthers;
}

bool IsRecycleBinClassKey(HKEY key) {
    if (!key) return false;
    // The key's full name, "\REGISTRY\MACHINE\SOFTWARE\Classes\CLSID\{...}"
    // or the user's classes: only its end tells the class.
    std::vector<ULONGLONG> buffer(128);  // 8-byte aligned, as the answer wants
    for (;;) {
        ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        ULONG needed = 0;
        if (NtQueryObject(key, ObjectNameInformation, buffer.data(), size, &needed) >= 0) break;
        if (needed <= size || needed > 1u << 16) return false;
        buffer.resize(needed / sizeof(ULONGLONG) + 1);
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    const std::wstring tail = std::wstring(L"\\CLSID\\") + kRecycleBinClsidText;
    const size_t length = name->Buffer ? name->Length / sizeof(wchar_t) : 0;
    if (length < tail.size()) return false;
    return CompareStringOrdinal(name->Buffer + (length - tail.size()), static_cast<int>(tail.size()), tail.c_str(),
                                static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

BinSelection RecycleBinInSelection(IDataObject* data) {
    static const auto idLists = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST));
    FORMATETC format = {idLists, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    StorageMedium medium;
    if (!data || idLists == 0 || FAILED(data->GetData(&format, medium.put()))) return BinSelection::None;
    if (medium.get().tymed != TYMED_HGLOBAL || !medium.get().hGlobal) return BinSelection::None;
    LockedGlobal block(medium.get().hGlobal);
    return block.data() ? RecycleBinInIdLists(block.data(), block.size()) : BinSelection::None;
}

}  // namespace vx
