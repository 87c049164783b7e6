// The paths of a CF_HDROP block (what a drop and Explorer's selection give):
// a DROPFILES header, then NUL-ended paths from pFiles on, up to an empty
// one. Walked once and within the block only: DragQueryFile looks for path
// i from the start of the list every time, which makes a large drop cost
// the square of its size. Every path is taken whole, as UTF-8; one that is
// not valid text stays an empty entry, and one that runs past the block's
// end is not taken: a path cut short could name a folder above the one
// chosen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vx {

std::vector<std::string> DroppedPaths(HGLOBAL drop);

}  // namespace vx
