// The overwrite of a file beyond 4 GiB, a size whose low 32 bits alone name
// a file of 10 bytes. Disk-bound: it writes 4 GiB of zeros into a sparse
// file, so it has a test program and a label of its own ("disk").
#include <windows.h>

#include <gtest/gtest.h>

#include "app/operations/erase_engine.h"
#include "common/path_parts.h"
#include "common/win_handles.h"
#include "test_support.h"

using namespace vxtest;

TEST(WipeFileLarge, OverwritesAFileBeyond4GiBToItsLastByte) {
    TempDir dir;
    std::string path = dir / "large.bin";
    const LONGLONG size = (LONGLONG(1) << 32) + 10;
    std::wstring system;
    ASSERT_TRUE(vx::TrySystemPath(path, system));
    {
        vx::UniqueFile file(CreateFileW(system.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER last;
        last.QuadPart = size - 1;
        SetFilePointerEx(file.get(), last, nullptr, FILE_BEGIN);
        DWORD written = 0;
        WriteFile(file.get(), "x", 1, &written, nullptr);
    }
    // A view of the file's last page keeps it from being cut or deleted, and
    // shows what the overwrite wrote there.
    vx::UniqueFile file(CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    vx::UniqueHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    const LONGLONG viewStart = size - 10 - 65536;  // a multiple of the allocation granularity
    vx::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, static_cast<DWORD>(viewStart >> 32),
                                      static_cast<DWORD>(viewStart), 65536 + 10));
    ASSERT_TRUE(view);
    const char* tail = static_cast<const char*>(view.get());
    ASSERT_EQ(tail[65536 + 9], 'x');
    EXPECT_FALSE(vx::WipeFile(path));  // the view keeps it from going
    EXPECT_EQ(tail[65536 + 9], '\0');
    EXPECT_EQ(std::string(tail, 65536 + 10), std::string(65536 + 10, '\0'));
    view.reset();
    mapping.reset();
    file.reset();
    EXPECT_TRUE(DeleteFileW(system.c_str()));
}
