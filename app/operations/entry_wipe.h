// The wipe of one entry through a handle checked to be on it: a file's
// named streams and then the file zeroed (a compressed one decompressed
// first, a sparse one only where it holds clusters), renamed to random
// letters and deleted; a folder's named streams zeroed before it is
// removed; a link or one name of several removed by itself, unwritten.
#pragma once

#include <string>

#include "app/operations/checked_handle.h"
#include "app/operations/erase_engine.h"

namespace vx::engine {

// WipeFile on an entry as its folder listed it; `observer` (if any) hears
// of what may be left in the free space. With `added`, the entry is left
// alone unless the handle opened on it is on that very entry.
ItemOutcome WipeEntry(const std::wstring& path, const Entry& entry, EraseObserver* observer,
                      const ItemIdentity& added = ItemIdentity());

// Whether a folder keeps named streams of its own, or cannot tell.
bool HoldsNamedStreams(HANDLE folder);

// Removes a listed folder, or a link in its place; false when it stays
// (with its attributes), or when what is there is no folder by now.
bool RemoveFolderEntry(const std::wstring& path, const Entry& entry, EraseObserver& observer);

}  // namespace vx::engine
