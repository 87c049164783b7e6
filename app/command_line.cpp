/*
 * Reads the program's first argument, and recognizes and splits a hand-off argument.
 */
#include "command_line.h"

#include <stdlib.h>

namespace vx {

bool IsHandOffArgument(const std::string& argument) {
    // A size over 5 means at least two characters follow "-QME".
    return argument.size() > 5 && argument.compare(0, 4, "-QME") == 0;
}

std::string HandOffBlockName(const std::string& argument) { return argument.substr(4); }

std::string FirstArgument() { return __argc > 1 && __argv[1] ? __argv[1] : ""; }

}  // namespace vx
