/*
 * Exercises the platform helpers end to end: UTF-8 checking and display repair, detection of a GPU
 * render node in a device folder, random hex strings, whole-file replacement, reading and removal,
 * and two memory checks. The file tests build real folders and files under a temporary directory
 * that each test owns. The memory tests read allocator counters from mallinfo2 and the kernel's
 * per-mapping flags from /proc/self/smaps. They check that large heap blocks get mappings of their
 * own, and that large-page advice lands only on whole 2 MiB-aligned stretches.
 */
#include "platform/files.hpp"
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <cstring>

#include "support/temp_dir.hpp"

namespace trekmoor::platform {
namespace {

// Every invalid case becomes one replacement sequence for each bad stretch, while the valid bytes
// around it are kept, as in the "a", "b" case.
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

TEST(GpuRenderNode, FoundOnlyAsARenderDevice) {
    trekmoor::test_support::TempDir dir;
    struct Case {
        const char* label;
        std::vector<std::string> entries;
        bool found;
    };
    const std::vector<Case> cases = {
        {"an empty folder", {}, false},
        {"display cards only", {"card0", "card1", "by-path"}, false},
        {"a render node", {"card0", "renderD128"}, true},
    };
    for (const Case& c : cases) {
        const auto dri = dir.path() / c.label;
        std::filesystem::create_directories(dri);
        // Each entry becomes an empty file, so only its name can decide the result; "card0" and
        // "by-path" alone must not count.
        for (const std::string& entry : c.entries) std::ofstream(dri / entry) << "";
        EXPECT_EQ(has_gpu_render_node(dri), c.found) << c.label;
    }
    // A folder that does not exist yields false rather than an error.
    EXPECT_FALSE(has_gpu_render_node(dir.path() / "missing")) << "no folder at all";
}

TEST(Random, HexIsLowerCaseAndFresh) {
    // 16 random bytes give 32 hex digits. The two strings differing shows that each call draws
    // fresh bytes; with 128 bits, an accidental match is negligible.
    std::string a = random_hex(16), b = random_hex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Files, ReplaceAndRead) {
    trekmoor::test_support::TempDir dir;
    auto target = dir.path() / "f.json";
    // The second call replaces a file that already exists, and afterwards the temporary path must
    // be gone.
    ASSERT_TRUE(replace_file(target, dir.path() / "f.json.tmp", "one").ok());
    ASSERT_TRUE(replace_file(target, dir.path() / "f.json.tmp", "two").ok());
    ReadResult read = read_file(target);
    ASSERT_TRUE(read.bytes.has_value());
    EXPECT_EQ(*read.bytes, "two");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "f.json.tmp"));
    ReadResult missing = read_file(dir.path() / "none");
    EXPECT_FALSE(missing.bytes.has_value());
    // The error carries the errno value of the failed open.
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
    // A directory fails with EISDIR rather than returning empty bytes.
    EXPECT_EQ(read_file_start(dir.path(), 4).error.code, EISDIR);

    EXPECT_FALSE(remove_file(target).has_value());
    EXPECT_FALSE(std::filesystem::exists(target));
    // Removing a path that is already gone reports no error, so removal can be repeated.
    EXPECT_FALSE(remove_file(target).has_value());  // already gone
    std::filesystem::create_directory(dir.path() / "sub");
    std::optional<FileError> folder = remove_file(dir.path() / "sub");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->code, EISDIR);
}

TEST(LargeBlocks, StayMappingsOfTheirOwnAfterALargerOneWasFreed) {
    // Applied before any allocation, so the frees below run under whatever allocator settings it
    // makes.
    return_large_blocks_to_system();
    const auto keep = [](void* p, std::size_t size) {
        std::memset(p, 1, size);
        // The empty asm with a memory clobber makes the compiler treat the filled block as read,
        // so the malloc and memset are kept.
        asm volatile("" : : "r"(p) : "memory");  // the block is used: it cannot be left out
    };
    // Freeing a large mapped block is what makes the allocator raise its threshold.
    const std::size_t large = 16u << 20;
    void* first = std::malloc(large);
    ASSERT_NE(first, nullptr);
    keep(first, large);
    std::free(first);

    // Twice kOwnMappingBytes, so the block is above that size and must not come from the pools.
    const std::size_t block = 2 * kOwnMappingBytes;
    // hblkhd counts bytes held in blocks the allocator mapped on their own. A rise of at least the
    // block size means the block was mapped separately, and a return to the old value means it was
    // unmapped on free.
    const std::size_t before = mallinfo2().hblkhd;
    void* second = std::malloc(block);
    ASSERT_NE(second, nullptr);
    keep(second, block);
    EXPECT_GE(mallinfo2().hblkhd, before + block) << "the block came from the allocator's pools";
    std::free(second);
    EXPECT_EQ(mallinfo2().hblkhd, before) << "the block was not given back when freed";
}

// The stretches of [from, to) the system maps with the large-page advice, from smaps.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised_within(std::uintptr_t from, std::uintptr_t to) {
    std::ifstream smaps("/proc/self/smaps");
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> out;
    std::string line;
    std::uintptr_t start = 0, end = 0;
    while (std::getline(smaps, line)) {
        unsigned long a = 0, b = 0;
        // Only a mapping's header line starts with two hex addresses joined by a dash. Its range
        // is remembered for the VmFlags line that follows.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &a, &b) == 2) {  // a mapping's first line
            start = a;
            end = b;
        } else if (line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
            const auto lo = std::max(start, from);
            const auto hi = std::min(end, to);
            if (lo < hi) out.emplace_back(lo, hi);
        }
    }
    return out;
}

TEST(LargePages, AdviceCoversTheWhole2MiBStretchesInsideTheBlock) {
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no large pages here";
    constexpr std::uintptr_t kMiB = 1u << 20;
    // A region of its own, aligned to 2 MiB, so that the expected stretches are known.
    const std::size_t span = 16 * kMiB;
    // An extra 2 MiB is mapped so that a 2 MiB-aligned base with span bytes after it always fits.
    // For example, raw 0x7f0000100000 rounds up to base 0x7f0000200000, and base + 16 MiB stays
    // inside.
    void* raw = ::mmap(nullptr, span + 2 * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    const std::uintptr_t base = (reinterpret_cast<std::uintptr_t>(raw) + 2 * kMiB - 1) & ~(2 * kMiB - 1);
    struct Case {
        const char* what;
        std::uintptr_t offset;  // of the block from base
        std::size_t size;
        std::uintptr_t first, last;  // the advised stretch, from base (equal: none)
    };
    // Only whole 2 MiB stretches inside the block are advised. For an offset of 16 and a size of 6
    // MiB, the block covers [16, 6 MiB+16), so the advice covers [2 MiB, 6 MiB). For an offset of
    // 4096 and a size of 2 MiB, the first and last boundaries are both 2 MiB, so nothing is
    // advised.
    const Case cases[] = {
        {"aligned, whole stretches", 0, 6 * kMiB, 0, 6 * kMiB},
        {"unaligned at both ends", 16, 6 * kMiB, 2 * kMiB, 6 * kMiB},
        {"shorter than one stretch", 4096, 2 * kMiB, 0, 0},
        {"one stretch after the start", kMiB, 3 * kMiB, 2 * kMiB, 4 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh mapping each time: the advice once given stays on the range.
        void* fresh = ::mmap(reinterpret_cast<void*>(base), span, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        // MAP_FIXED replaces the previous mapping at base, dropping the advice given in the last
        // case.
        ASSERT_EQ(fresh, reinterpret_cast<void*>(base));
        advise_large_pages(reinterpret_cast<void*>(base + c.offset), c.size);
        const auto advised = advised_within(base, base + span);
        if (c.first == c.last) {
            EXPECT_TRUE(advised.empty());
        } else {
            // The advised range must appear as exactly one stretch.
            ASSERT_EQ(advised.size(), 1u);
            EXPECT_EQ(advised[0].first - base, c.first);
            EXPECT_EQ(advised[0].second - base, c.last);
        }
    }
    ::munmap(raw, span + 2 * kMiB);
}

}  // namespace
}  // namespace trekmoor::platform
