// VXErase: erases the files and folders named on its command line, a
// volume's free space or the user's Recycle Bin, from a console or a script.
#include <windows.h>

#include <string>
#include <vector>

#include "erase/console.h"
#include "erase/erase_command.h"

int wmain(int argc, wchar_t** argv) {
    vx::cli::SystemConsole console;
    return vx::cli::RunCommand(std::vector<std::wstring>(argv + 1, argv + argc), console);
}
