// The tips of the files that stay: a file that ends inside its last cluster
// leaves the rest of that cluster with whatever bytes were there before,
// which no fill reaches. Zeros are written there, from the file's end, and
// the file gets back its size, times and attributes, all through the
// handle that wrote. The riskiest act of the program: a user's file is
// changed in no other way, and never left longer than it was.
#pragma once

#include <windows.h>

#include <string>

#include "app/operations/free_space_folders.h"
#include "app/operations/free_space_wipe.h"

namespace vx::wipe {

enum class TipEnd {
    Written,    // zeros to the end of the last cluster, the file as it was
    Whole,      // it ends on a cluster's end, or is empty: nothing to write
    InRecord,   // its data lies in its file record (NTFS): no cluster of its own
    InUse,      // another program holds it and lets others only read it
    Left,       // compressed, sparse, encrypted, offline, a reparse point, not writable
    Broken,     // written but its size could not be given back; the record stays
};

// One file (in its "\\?\" form), as the folder listed its attributes.
TipEnd WipeTip(const std::wstring& path, DWORD attributes, DWORD cluster, const std::string& fileSystem);

// Every file of the walk; false when cancelled or when a file could not be
// given its size back (the next start does it then).
bool WipeTips(const VolumeTree& tree, DWORD cluster, const std::string& fileSystem, FreeSpaceObserver& observer,
              FreeSpaceOutcome& outcome);

// At start-up: gives the recorded file its size, times and attributes back
// when it is still that file with exactly the size it was given.
void MendLeftoverTip();

}  // namespace vx::wipe
