// Holds a DLL loaded as Explorer holds the extension after using its
// command: loads the DLL named by its argument, sets the event named by its
// second argument, and waits until it is ended.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || !LoadLibraryW(argv[1])) return 1;
    HANDLE loaded = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
    SetEvent(loaded);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
}
