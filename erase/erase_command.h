// VXErase's work: the command line read, the password asked for, then the
// items erased, a volume's free space wiped or the Recycle Bin erased, each
// told on `console`. Returns the exit code (arguments.h).
#pragma once

#include <string>
#include <vector>

#include "erase/console.h"

namespace vx::cli {

int RunCommand(const std::vector<std::wstring>& arguments, Console& console);

}  // namespace vx::cli
