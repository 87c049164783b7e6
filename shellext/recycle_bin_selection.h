// Whether the selection Explorer hands the handler is the Recycle Bin's own
// icon, told by the shell's item ID lists: the file paths of a selection
// cannot tell (some shells give the bin a path of a folder that is not it).
#pragma once

#include <windows.h>

#include <objidl.h>

#include <cstddef>

namespace vx {

enum class BinSelection {
    None,       // the bin is not among the items, or they cannot be told
    BinAlone,   // the bin's icon, and nothing else
    BinAmongOthers,
};

// Whether the class key the shell initialises the handler with is the
// bin's own class ("...\CLSID\{645FF040-...}"), in whichever hive and
// registry view it was opened; false for no key.
bool IsRecycleBinClassKey(HKEY key);

// Reads the selection's CFSTR_SHELLIDLIST, when it has one.
BinSelection RecycleBinInSelection(IDataObject* data);

// The same for the bytes of a CIDA (the count, the offsets, the parent
// folder's ID list and each item's, relative to it); an ID list that runs
// past `size` makes the whole of it unreadable (None).
BinSelection RecycleBinInIdLists(const BYTE* cida, size_t size);

}  // namespace vx
