// The least any Windows program does to reach the tips of the files that
// stay, for bench/free_traces.sh: a plain walk of the folder's tree that
// opens every file for writing and closes it again.
//   vx_tips_floor FOLDER   (with its trailing backslash)
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "common/win_handles.h"

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) return 2;
    std::vector<std::wstring> pending{std::wstring(L"\\\\?\\") + arguments[1]};
    unsigned long opened = 0;
    while (!pending.empty()) {
        std::wstring folder = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW data;
        vx::UniqueFind find(FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) continue;
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(folder + name + L"\\");
                continue;
            }
            vx::UniqueFile file(CreateFileW((folder + name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (file) ++opened;
        } while (FindNextFileW(find.get(), &data));
    }
    LocalFree(arguments);
    return opened ? 0 : 1;
}
