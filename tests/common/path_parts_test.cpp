// Item paths and the forms they reach the file system in.
#include <gtest/gtest.h>

#include <string>

#include "common/path_parts.h"

TEST(TrySystemPath, GivesEachItemPathItsLongForm) {
    // At 300 characters per component, beyond MAX_PATH's 260, this case shows that no length limit
    // is applied on the way to the long form.
    const std::string longName(300, 'n');
    struct Case {
        std::string path;
        std::wstring system;
    } cases[] = {
        {"C:\\dir\\file.txt", L"\\\\?\\C:\\dir\\file.txt"},
        {"Q:\\", L"\\\\?\\Q:\\"},
        {"\\\\server\\share\\dir\\file.txt", L"\\\\?\\UNC\\server\\share\\dir\\file.txt"},
        {"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share\\"},
        {"C:\\" + longName + "\\" + longName, L"\\\\?\\C:\\" + std::wstring(300, L'n') + L"\\" + std::wstring(300, L'n')},
        {"\\\\?\\C:\\kept", L"\\\\?\\C:\\kept"},
        {u8"C:\\café\\😀", L"\\\\?\\C:\\caf\u00e9\\\U0001F600"},
    };
    for (const Case& c : cases) {
        std::wstring system;
        EXPECT_TRUE(vx::TrySystemPath(c.path, system)) << c.path;
        EXPECT_EQ(system, c.system) << c.path;
    }
    // Relative, drive-relative, device and empty paths are all refused.
    for (const char* notAbsolute : {"dir\\file", "C:dir", "\\\\.\\PhysicalDrive0", ""}) {
        std::wstring system;
        EXPECT_FALSE(vx::TrySystemPath(notAbsolute, system)) << notAbsolute;
    }
}

// Roots are a drive with its backslash, in either letter case, or a server and share with or
// without a closing backslash; a bare drive, anything deeper, a server alone and prefixed forms
// never count.
TEST(IsRootPath, DriveAndShareRootsOnly) {
    struct Case {
        const char* path;
        bool root;
    } cases[] = {
        {"Q:\\", true},
        {"q:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"Q:", false},
        {"Q:\\dir", false},
        {"Q:\\dir\\", false},
        {"\\\\server\\share\\dir", false},
        {"\\\\server\\", false},
        {"\\\\?\\Q:\\", false},
        {"\\\\?\\UNC\\server\\share", false},
    };
    for (const Case& c : cases) EXPECT_EQ(vx::IsRootPath(c.path), c.root) << c.path;
}
