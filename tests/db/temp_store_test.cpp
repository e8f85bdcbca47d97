// The engine's temporary storage: sorting and grouping large reads must not put clear text
// on disk. The engine does not encrypt its temporary files, so it keeps them in memory.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/file.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::StoreTest;

constexpr const char* kMarker = "clear-text-marker-7Qz";

// Every regular file this process has open (temporary files are unlinked at once, but stay
// readable through their descriptors), with its target name and whether it holds the marker.
struct OpenFile {
    std::string target;
    bool holds_marker = false;
};

std::vector<OpenFile> open_files_holding_marker() {
    std::vector<OpenFile> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(entry.path(), ec)) continue;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string content;
        char chunk[1 << 16];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        out.push_back({target, content.find(kMarker) != std::string::npos});
    }
    return out;
}

class TempStore : public StoreTest {};

TEST_F(TempStore, ASortedLargeReadWritesNoClearTextToAnyFile) {
    auto opened = open_data_file(data_file(), testing::kKeyA);
    ASSERT_TRUE(opened.ok()) << opened.error();
    sqlite3* c = opened->get();
    ASSERT_EQ(sqlite3_exec(c,
                           "CREATE TABLE city_names (name TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                           "INSERT INTO city_names SELECT 'clear-text-marker-7Qz ' || hex(randomblob(100)) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(c);
    // About 8.5 MB to sort: several times what the engine sorts in memory when it may spill.
    sqlite3_stmt* sort = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c, "SELECT name FROM city_names ORDER BY name", -1, &sort, nullptr), SQLITE_OK);
    // The first row comes only once everything is sorted; whatever the sort wrote is still
    // open while the statement is.
    ASSERT_EQ(sqlite3_step(sort), SQLITE_ROW);
    const std::string first = reinterpret_cast<const char*>(sqlite3_column_text(sort, 0));
    EXPECT_EQ(first.rfind(kMarker, 0), 0u);
    for (const auto& file : open_files_holding_marker()) {
        EXPECT_FALSE(file.holds_marker) << "clear text in " << file.target;
    }
    sqlite3_finalize(sort);

    // A grouped read as well.
    sqlite3_stmt* group = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c, "SELECT name, count(*) FROM city_names GROUP BY name", -1, &group, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(group), SQLITE_ROW);
    for (const auto& file : open_files_holding_marker()) {
        EXPECT_FALSE(file.holds_marker) << "clear text in " << file.target;
    }
    sqlite3_finalize(group);
}

}  // namespace
}  // namespace trekmoor::db
