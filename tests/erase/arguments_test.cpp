// VXErase's command line and paths, read in this process: the switches,
// the usage errors, relative and drive-relative paths, and the patterns.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "erase/arguments.h"
#include "erase/item_paths.h"

using vx::cli::Mode;

// Each case gives already split words, whether they parse, and for valid ones the mode, the /Y
// flag and how many paths were kept. Switches start with / or -, in any letter case. /? turns any
// line into help, even one with an unknown switch. /FREE takes exactly one drive and excludes
// /BIN, /BIN takes no path, and erasing needs at least one path.
TEST(ParseArguments, SwitchesAnyCaseEitherSignAndEveryUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
        Mode mode;
        bool yes;
        size_t paths;
    };
    const Case cases[] = {
        {{"/?"}, true, Mode::Help, false, 0},
        {{"C:\\a", "/x", "-?"}, true, Mode::Help, false, 0},  // /? wins over an unknown switch
        {{"/y", "C:\\a"}, true, Mode::Erase, true, 1},
        {{"-Y", "C:\\a", "C:\\b"}, true, Mode::Erase, true, 2},
        {{"C:\\a"}, true, Mode::Erase, false, 1},
        {{"/free", "Q:", "/Y"}, true, Mode::FreeSpace, true, 1},
        {{"-Bin"}, true, Mode::RecycleBin, false, 0},
        {{}, false, Mode::Erase, false, 0},
        {{"/Y"}, false, Mode::Erase, false, 0},
        {{"/YES", "C:\\a"}, false, Mode::Erase, false, 0},
        {{"/FREE"}, false, Mode::Erase, false, 0},
        {{"/FREE", "Q:", "R:"}, false, Mode::Erase, false, 0},
        {{"/FREE", "/BIN", "Q:"}, false, Mode::Erase, false, 0},
        {{"/BIN", "C:\\a"}, false, Mode::Erase, false, 0},
        {{"-", "/Y"}, true, Mode::Erase, true, 1},  // a lone "-" is a name
    };
    // The words are joined with spaces only to label the trace; ParseArguments gets the vector
    // itself.
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) line += a + " ";
        SCOPED_TRACE(line);
        vx::cli::Arguments parsed;
        std::string error;
        ASSERT_EQ(vx::cli::ParseArguments(c.arguments, parsed, error), c.valid) << error;
        // For an invalid line only a non-empty error message is required; mode, flag and counts
        // are not looked at.
        if (!c.valid) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(parsed.mode, c.mode);
        EXPECT_EQ(parsed.yes, c.yes);
        EXPECT_EQ(parsed.paths.size(), c.paths);
    }
}

TEST(ResolvePath, AbsoluteRelativeAndDriveRelativePathsKeepTheirNames) {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    struct Case {
        const char* argument;
        bool valid;
        const char* path;
        bool root;
        const char* pattern;
    };
    const Case cases[] = {
        {"C:\\temp\\trailing.", true, "C:\\temp\\trailing.", false, ""},
        {"C:/temp/a b/", true, "C:\\temp\\a b\\", false, ""},
        {"C:\\temp\\.\\x\\..\\y", true, "C:\\temp\\y", false, ""},
        {"C:\\..\\..\\y", true, "C:\\y", false, ""},
        {"notes.txt", true, "C:\\windows\\notes.txt", false, ""},
        {"..\\notes.txt", true, "C:\\notes.txt", false, ""},
        {"\\temp\\x", true, "C:\\temp\\x", false, ""},
        {"C:", true, "C:\\windows", false, ""},
        {"C:\\", true, "C:\\", true, ""},
        {"..", true, "C:\\", false, ""},
        {"\\\\server\\share", true, "\\\\server\\share\\", true, ""},
        {"C:\\temp\\*.log", true, "C:\\temp\\", false, "*.log"},
        {"C:\\temp\\a?c", true, "C:\\temp\\", false, "a?c"},
        {"C:\\t*\\x.log", false, "", false, ""},
        {"\\\\?\\C:\\temp", false, "", false, ""},
        {"\\\\.\\PhysicalDrive0", false, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        vx::cli::NamedPath named;
        std::string error;
        ASSERT_EQ(vx::cli::ResolvePath(c.argument, named, error), c.valid) << error;
        if (!c.valid) continue;
        EXPECT_EQ(named.path, c.path);
        EXPECT_EQ(named.namedAsRoot, c.root);
        EXPECT_EQ(named.pattern, c.pattern);
    }
    SetCurrentDirectoryW(current);
}

// Letter case is ignored for non-ASCII letters too, ? takes one character whether it spans two
// UTF-8 bytes or a UTF-16 surrogate pair, and, as at the command prompt, name.* also matches a
// name with no dot; only the long name is compared.
TEST(MatchesPattern, StarAndQuestionMarkLetterCaseAsideAndTheCommandPromptsDotStar) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"report.log", "*.log", true},
        {"REPORT.LOG", "*.log", true},
        {"report.logx", "*.log", false},  // a short name REPORT~1.LOG would match: it is never looked at
        {"report.log.txt", "*.log", false},
        {"report", "*.*", true},
        {"report", "report.*", true},
        {"report.doc", "report.*", true},
        {"reports", "report.*", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"\xC3\xA9t\xC3\xA9.txt", "?t?.txt", true},        // "été.txt": one character each
        {"\xF0\x9F\x98\x80.txt", "?.txt", true},            // a surrogate pair is one character
        {"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9*", true},  // "ÉTÉ" and "été"
        {"a*b", "a*b", true},
        {"axxb", "a*b*", true},
        {"", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::cli::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}
