// Changes made through a handle already open on an entry, never by its path
// again: between a look at a path and an act by path, a folder above it can
// become a link.
#pragma once

#include <windows.h>

namespace vx {

// The attributes a program may set; 0 clears them all.
bool SetAttributes(HANDLE entry, DWORD attributes);

// Deletes the entry when its last handle closes; a folder only when empty.
bool MarkForDeletion(HANDLE entry);

}  // namespace vx
