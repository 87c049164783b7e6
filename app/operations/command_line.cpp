#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "common/handoff_block.h"
#include "common/text.h"

namespace vx {

namespace {

const size_t kSwitchLength = sizeof kHandOffSwitch - 1;

}  // namespace

bool IsHandOffArgument(const std::string& argument) {
    return argument.size() > kSwitchLength + 1 && argument.compare(0, kSwitchLength, kHandOffSwitch) == 0;
}

std::string HandOffBlockName(const std::string& argument) { return argument.substr(kSwitchLength); }

std::string FirstArgument() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return "";
    std::string first = count > 1 ? Utf8(arguments[1]) : "";
    LocalFree(arguments);
    return first;
}

}  // namespace vx
