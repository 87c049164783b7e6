// The start-up rule for VXMain's first command-line argument.
#pragma once

#include <string>

namespace vx {

// "-QME" followed by at least two characters, case-sensitive: a hand-off
// request from the Explorer command.
bool IsHandOffArgument(const std::string& argument);

// The block name a hand-off argument carries: everything after "-QME".
std::string HandOffBlockName(const std::string& argument);

// The program's first command-line argument, or "" when there is none.
std::string FirstArgument();

}  // namespace vx
