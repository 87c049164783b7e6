// VXUnReg: unregisters the Explorer extension whose path is its argument.
#include <windows.h>

#include "unregister.h"

int wmain(int argc, wchar_t** argv) {
    vx::UnregisterResult result = vx::RunUnregister(std::vector<std::wstring>(argv + 1, argv + argc));
    DWORD written = 0;
    if (!result.output.empty())
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), result.output.data(), static_cast<DWORD>(result.output.size()),
                  &written, nullptr);
    return result.exitCode;
}
