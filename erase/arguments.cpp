#include "arguments.h"

namespace vx::cli {

const char kUsage[] =
    "VXErase erases files and folders so that their contents cannot be recovered.\r\n"
    "\r\n"
    "  VXErase [/Y] PATH...    erases the files and folders named; * and ? in the\r\n"
    "                          last part of a path match names in its folder\r\n"
    "  VXErase /FREE X: [/Y]   wipes the free space of the volume that holds X:\r\n"
    "  VXErase /BIN [/Y]       erases your Recycle Bin\r\n"
    "  /Y                      answers yes to the question asked before the erase\r\n"
    "\r\n"
    "Exit codes: 0 all erased or wiped; 1 some items stayed (each is named);\r\n"
    "2 usage error (nothing done); 3 an item refused by the rules (nothing of it\r\n"
    "touched); 4 stopped by Ctrl+C or Ctrl+Break; 5 password refused.\r\n"
    "A password set in Vornimax is asked for on the console, or read as one line\r\n"
    "from the standard input when that is not a console.\r\n";

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& arguments, Arguments& parsed, std::string& error) {
    parsed = Arguments();
    // /? anywhere asks for the usage alone, whatever else is there.
    for (const std::string& argument : arguments)
        if (argument == "/?" || argument == "-?") {
            parsed.mode = Mode::Help;
            return true;
        }
    bool free = false, bin = false;
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) {
            parsed.paths.push_back(argument);
            continue;
        }
        std::string name = Upper(argument.substr(1));
        if (name == "Y")
            parsed.yes = true;
        else if (name == "FREE")
            free = true;
        else if (name == "BIN")
            bin = true;
        else {
            error = "Unknown switch " + argument + ".";
            return false;
        }
    }
    if (free && bin) {
        error = "/FREE and /BIN cannot be given together.";
        return false;
    }
    if (free) {
        parsed.mode = Mode::FreeSpace;
        if (parsed.paths.size() != 1) {
            error = "/FREE takes one drive or folder: VXErase /FREE X:";
            return false;
        }
    } else if (bin) {
        parsed.mode = Mode::RecycleBin;
        if (!parsed.paths.empty()) {
            error = "/BIN takes no paths: it erases the whole Recycle Bin.";
            return false;
        }
    } else if (parsed.paths.empty()) {
        error = "Name at least one file or folder to erase.";
        return false;
    }
    return true;
}

}  // namespace vx::cli
