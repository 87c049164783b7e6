// The paths of a drop block whose list breaks off at the block's end.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dropped_paths.h"

TEST(DroppedPaths, ANameRunningToTheEndOfTheBlockIsNotTaken) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide);
        size_t unit = wide ? sizeof(wchar_t) : 1;
        HGLOBAL drop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + 40 * unit);
        ASSERT_NE(drop, nullptr);
        // Filled to the size the block really has, which may be rounded up.
        size_t units = (GlobalSize(drop) - sizeof(DROPFILES)) / unit;
        auto* header = static_cast<DROPFILES*>(GlobalLock(drop));
        header->pFiles = sizeof(DROPFILES);
        header->fWide = wide;
        // "C:\a", its NUL, then "C:\bbb..." to the very last unit.
        std::string list = std::string("C:\\a") + '\0' + "C:\\" + std::string(units - 8, 'b');
        ASSERT_EQ(list.size(), units);
        BYTE* at = reinterpret_cast<BYTE*>(header) + sizeof(DROPFILES);
        for (size_t i = 0; i < units; ++i) {
            if (wide)
                reinterpret_cast<wchar_t*>(at)[i] = static_cast<wchar_t>(list[i]);
            else
                at[i] = static_cast<BYTE>(list[i]);
        }
        GlobalUnlock(drop);
        EXPECT_EQ(vx::DroppedPaths(drop), std::vector<std::string>{"C:\\a"});
        GlobalFree(drop);
    }
}
