#include "platform/files.hpp"
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "support/temp_dir.hpp"

namespace trekmoor::platform {
namespace {

TEST(Utf8, ValidityAndDisplayText) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string shown;
    } cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x97\xBA map", true, "\xF0\x9F\x97\xBA map"},
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"\xC3", false, "\xEF\xBF\xBD"},
        {"\xE2\x82" "x", false, "\xEF\xBF\xBD" "x"},     // truncated sequence: one replacement
        {"\xC0\xAF", false, "\xEF\xBF\xBD"},               // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD"},           // surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD"},       // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(display_text(c.bytes), c.shown) << c.bytes;
    }
}

TEST(Random, HexIsLowerCaseAndFresh) {
    std::string a = random_hex(16), b = random_hex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Files, ReplaceAndRead) {
    trekmoor::test_support::TempDir dir;
    auto target = dir.path() / "f.json";
    ASSERT_TRUE(replace_file(target, dir.path() / "f.json.tmp", "one").ok());
    ASSERT_TRUE(replace_file(target, dir.path() / "f.json.tmp", "two").ok());
    ReadResult read = read_file(target);
    ASSERT_TRUE(read.bytes.has_value());
    EXPECT_EQ(*read.bytes, "two");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "f.json.tmp"));
    ReadResult missing = read_file(dir.path() / "none");
    EXPECT_FALSE(missing.bytes.has_value());
    EXPECT_EQ(missing.error.code, ENOENT);
}

TEST(Files, ReadStartAndRemove) {
    trekmoor::test_support::TempDir dir;
    auto target = dir.path() / "f.bin";
    ASSERT_TRUE(replace_file(target, dir.path() / "f.bin.tmp", "0123456789").ok());
    ReadResult start = read_file_start(target, 4);
    ASSERT_TRUE(start.bytes.has_value());
    EXPECT_EQ(*start.bytes, "0123");
    ReadResult whole = read_file_start(target, 16);  // shorter than the limit
    ASSERT_TRUE(whole.bytes.has_value());
    EXPECT_EQ(*whole.bytes, "0123456789");
    EXPECT_EQ(read_file_start(dir.path() / "none", 4).error.code, ENOENT);
    EXPECT_EQ(read_file_start(dir.path(), 4).error.code, EISDIR);

    EXPECT_FALSE(remove_file(target).has_value());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(remove_file(target).has_value());  // already gone
    std::filesystem::create_directory(dir.path() / "sub");
    std::optional<FileError> folder = remove_file(dir.path() / "sub");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->code, EISDIR);
}

TEST(LargeBlocks, StayMappingsOfTheirOwnAfterALargerOneWasFreed) {
    return_large_blocks_to_system();
    const auto keep = [](void* p, std::size_t size) {
        std::memset(p, 1, size);
        asm volatile("" : : "r"(p) : "memory");  // the block is used: it cannot be left out
    };
    // Freeing a large mapped block is what makes the allocator raise its threshold.
    const std::size_t large = 16u << 20;
    void* first = std::malloc(large);
    ASSERT_NE(first, nullptr);
    keep(first, large);
    std::free(first);

    const std::size_t block = 2 * kOwnMappingBytes;
    const std::size_t before = mallinfo2().hblkhd;
    void* second = std::malloc(block);
    ASSERT_NE(second, nullptr);
    keep(second, block);
    EXPECT_GE(mallinfo2().hblkhd, before + block) << "the block came from the allocator's pools";
    std::free(second);
    EXPECT_EQ(mallinfo2().hblkhd, before) << "the block was not given back when freed";
}

}  // namespace
}  // namespace trekmoor::platform
