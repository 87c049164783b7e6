// VXErase's command line: its switches (Windows style, "/Y", letter case
// aside, "-Y" too) and the paths it names.
#pragma once

#include <string>
#include <vector>

namespace vx::cli {

enum class Mode { Erase, FreeSpace, RecycleBin, Help };

struct Arguments {
    Mode mode = Mode::Erase;
    bool yes = false;                // /Y: the question is answered yes
    std::vector<std::string> paths;  // the items, or the one folder of /FREE
};

// False, with `error` saying why, for a command line that cannot be run:
// an unknown switch, /FREE and /BIN together, /FREE without one path, /BIN
// with paths, nothing to erase. /? anywhere asks for the usage alone.
bool ParseArguments(const std::vector<std::string>& arguments, Arguments& parsed, std::string& error);

// What "VXErase /?" prints: the forms, the switches and the exit codes.
extern const char kUsage[];

// The exit codes.
enum ExitCode {
    kAllDone = 0,      // every item erased, or the free space wiped
    kSomeStayed = 1,   // some items stayed, each named
    kUsageError = 2,   // nothing done
    kRefused = 3,      // an item refused by the rules, nothing of it touched
    kStopped = 4,      // Ctrl+C or Ctrl+Break
    kBadPassword = 5,  // nothing done
};

}  // namespace vx::cli
