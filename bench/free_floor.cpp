// The least any Windows program does for the free-space wipe's bytes, for
// bench/free.sh: one file of zeros in 1 MiB unbuffered writes until the
// volume refuses, one flush, delete. What it costs beyond dd is Wine's.
//   vx_free_floor FILE
#include <windows.h>

#include <shellapi.h>

#include "common/win_handles.h"

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) return 2;
    const DWORD chunk = 1u << 20;
    void* buffer = VirtualAlloc(nullptr, chunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    int code = 1;
    {
        vx::UniqueFile file(CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING, nullptr));
        DWORD written = chunk;
        while (file && written == chunk && WriteFile(file.get(), buffer, chunk, &written, nullptr)) {
        }
        if (file && FlushFileBuffers(file.get())) code = 0;
    }
    if (!DeleteFileW(arguments[1])) code = 1;
    VirtualFree(buffer, 0, MEM_RELEASE);
    LocalFree(arguments);
    return code;
}
