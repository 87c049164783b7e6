#include "unregister.h"

#include <windows.h>

#include "common/win_handles.h"

namespace vx {

const char kUnregisterText[] = "Unregister Shell Menu Extensions...";

UnregisterResult RunUnregister(const std::vector<std::wstring>& arguments) {
    const UnregisterResult failed{-1, ""};
    if (arguments.empty()) return failed;

    // A file that is not a DLL must end the run quietly: no system box
    // that waits for someone to press OK.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    // The path goes to the loader exactly as it came; a bare name is found
    // by the system's search rules.
    UniqueLibrary library(LoadLibraryW(arguments.front().c_str()));
    SetThreadErrorMode(previousMode, nullptr);
    if (!library) return failed;

    using Export = HRESULT(STDAPICALLTYPE*)();
    auto unregister = reinterpret_cast<Export>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "DllUnregisterServer")));
    if (!unregister) return failed;

    HRESULT result = unregister();
    library.release();
    // The uninstaller keeps a DLL whose registration is still there.
    return {SUCCEEDED(result) ? 0 : -1, kUnregisterText};
}

}  // namespace vx
