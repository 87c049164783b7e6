// A stand-in for the extension DLL: its registration exports only note that
// they were called, with the menu caption they found, in "calls.log" beside
// the DLL.
#include <windows.h>

#include <string>

namespace {

HMODULE self = nullptr;

void Note(const char* what) {
    char path[MAX_PATH + 16] = {};
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    std::string log(path, length);
    log = log.substr(0, log.find_last_of('\\') + 1) + "calls.log";

    char caption[600] = {};
    DWORD size = sizeof caption - 1;
    RegGetValueA(HKEY_CURRENT_USER, "Software\\Quillory\\ShellMenuExt", "MenuCap", RRF_RT_REG_SZ, nullptr, caption,
                 &size);
    std::string line = std::string(what) + " " + caption + "\n";

    HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    Note("DllRegisterServer");
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    Note("DllUnregisterServer");
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
    std::string what = install ? "DllInstall on " : "DllInstall off ";
    for (; commandLine && *commandLine; ++commandLine) what += static_cast<char>(*commandLine);
    Note(what.c_str());
    return S_OK;
}
