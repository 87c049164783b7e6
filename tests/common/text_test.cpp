// Text that is not UTF-8 never becomes a name: no replacement character
// turns it into another path.
#include <gtest/gtest.h>

#include <string>

#include "app/operations/erase_engine.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "test_support.h"

using namespace vxtest;

TEST(InvalidUtf8, IsRefusedAndNeverReachesTheFileWithTheReplacementName) {
    TempDir dir;
    // What a lossy conversion would make of the byte 0xFF: U+FFFD.
    const std::string replaced = dir / "\xEF\xBF\xBD.txt";
    const std::string invalid = dir / "\xFF.txt";
    WriteFileBytes(replaced, "kept");

    std::wstring wide = L"left";
    EXPECT_FALSE(vx::TryWide("\xFF.txt", wide));
    EXPECT_TRUE(wide.empty());
    std::wstring system;
    EXPECT_FALSE(vx::TrySystemPath(invalid, system));
    EXPECT_FALSE(vx::WipeFile(invalid));
    EXPECT_EQ(ReadFileBytes(replaced), "kept");
}
