// The hand-off reader against blocks that break the layout at its edges.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/handoff_block.h"

namespace {

// A block named `name` of `size` bytes, with ItemCount `count` and the
// given first record.
struct Block {
    Block(const char* name, DWORD size, uint32_t count, const std::string& record)
        : mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name)),
          view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0)) {
        auto* bytes = static_cast<BYTE*>(view.get());
        for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<BYTE>(count >> (8 * i));
        std::memcpy(bytes + vx::kHandOffHeaderSize, record.data(), record.size());
    }
    vx::UniqueHandle mapping;
    vx::UniqueView view;
};

}  // namespace

TEST(HandOffReader, AnAbsoluteRecordWithoutItsNulReadsAsEmpty) {
    // Cut anywhere, it would still be an absolute path.
    Block block("VXUnendedRecordTest", 4096, 1, "C:\\" + std::string(vx::kPathRecordSize - 3, 'a'));
    vx::HandOffReader reader;
    ASSERT_TRUE(reader.Open("VXUnendedRecordTest"));
    ASSERT_EQ(reader.RecordCount(), 1u);
    EXPECT_EQ(reader.Path(0), "");
}

TEST(HandOffReader, CountsOnlyTheRecordsAfterTheHeader) {
    // 125 whole pages: 512 records of room without the header, 511 with it.
    Block block("VXRecordLimitTest", 512000, 600, "C:\\first");
    vx::HandOffReader reader;
    ASSERT_TRUE(reader.Open("VXRecordLimitTest"));
    EXPECT_EQ(reader.ItemCount(), 600u);
    EXPECT_EQ(reader.RecordCount(), 511u);
    EXPECT_EQ(reader.Path(0), "C:\\first");
}
