// What the user is asked before an erase, and told when an item is refused,
// in the same words wherever the erase starts: the main window or VXErase.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/operations/selection_list.h"

namespace vx {

// A root as a question or a report names it: "drive Q:" or "\\server\share".
std::string RootName(std::string root);

// "drive Q:, drive R: and \\server\share", and how many more: the drive and
// share roots a question or a report names.
std::string RootNames(const std::vector<std::string>& roots);

// The question before `count` items are erased. One item is named by its
// row (`single`): the file, the folder "and all its contents", or all files
// and folders on a root. Several are counted, with the drive and share roots
// among them named. `tail` follows the question mark; a name is cut, on a
// whole character, so that the question and its tail fit `units` UTF-16 units.
std::string EraseQuestion(size_t count, const Row& single, const std::vector<std::string>& roots,
                          const std::string& tail, size_t units);

// Why a system folder is never an item: "it is the drive Windows runs
// from", "it is the Windows folder", "it holds the Windows folder".
const char* SystemFolderReason(SystemFolder folder);

}  // namespace vx
