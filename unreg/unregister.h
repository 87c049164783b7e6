// VXUnReg's work, apart from its process: given the command line's
// arguments (the program's own name not among them), it unregisters the
// Explorer extension and says what the program prints and how it exits.
#pragma once

#include <string>
#include <vector>

namespace vx {

struct UnregisterResult {
    int exitCode;        // 0, or -1 (0xFFFFFFFF as the system reports it)
    std::string output;  // the exact bytes for standard output
};

extern const char kUnregisterText[];

// Loads the DLL named by the first argument and calls its
// DllUnregisterServer; further arguments are ignored. -1 with no output
// when there is no argument, the file does not load or lacks the export;
// -1 with the text when the export reports a failure.
// After a call the DLL stays loaded, as it would until the process ends.
UnregisterResult RunUnregister(const std::vector<std::wstring>& arguments);

}  // namespace vx
