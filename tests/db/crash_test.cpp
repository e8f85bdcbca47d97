// Crash safety: a child process writes batches through the gateway and is killed with SIGKILL
// at varied moments; after each kill the data file opens with the key, passes its integrity
// check, holds every batch the child reported as committed, and holds each batch wholly or
// not at all.
#include <gtest/gtest.h>

#include "db/file.hpp"
#include "db/startup.hpp"
#include "db_fixture.hpp"
#include "support/child.hpp"

namespace trekmoor::db {
namespace {

using testing::StoreTest;

using test_support::Child;

class CrashTest : public StoreTest {};

TEST_F(CrashTest, KilledWritersLeaveWholeBatchesOnly) {
    std::string key;
    {
        auto state = open_at_startup(data_dir(), protection());
        ASSERT_TRUE(state->status()->encrypted);
        key = *state->get_data_key();
    }
    constexpr int kKills = 55;
    std::uint64_t rnd = 20260214;  // fixed seed for the kill points
    long committed = 0;            // the last batch any child reported as committed
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rnd = rnd * 6364136223846793005ull + 1442695040888963407ull;
        // Kill after 0 to 5 reported batches: while opening, or while writing later batches.
        const int after = static_cast<int>((rnd >> 33) % 6);
        {
            Child child({DB_CRASH_CHILD, data_dir().string(), config_home().string()});
            auto ready = child.line();
            ASSERT_TRUE(ready.has_value() && ready->rfind("ready ", 0) == 0) << ready.value_or("(no output)");
            EXPECT_EQ(std::stol(ready->substr(6)), committed + 1);  // nothing committed was lost on reopening
            for (int i = 0; i < after; ++i) {
                auto l = child.line();
                ASSERT_TRUE(l.has_value() && l->rfind("batch ", 0) == 0) << l.value_or("(no output)");
                committed = std::stol(l->substr(6));
            }
            ASSERT_TRUE(child.kill_now().killed());
        }

        auto conn = open_database(data_file(), key);
        ASSERT_TRUE(conn.ok()) << conn.error();
        sqlite3* db = conn->get();
        auto rows = [db](const std::string& sql) {
            std::vector<std::vector<std::string>> out;
            sqlite3_stmt* stmt = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const unsigned char* t = sqlite3_column_text(stmt, i);
                    row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
                }
                out.push_back(row);
            }
            sqlite3_finalize(stmt);
            return out;
        };
        ASSERT_EQ(rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
        const long present = std::stol(rows("SELECT ifnull(max(sort), 0) FROM person")[0][0]);
        EXPECT_GE(present, committed);
        committed = present;
        // Batches 1..present are all there, each with exactly its documents, and nothing more.
        EXPECT_EQ(rows("SELECT count(*), ifnull(min(sort), 1) FROM person")[0],
                  (std::vector<std::string>{std::to_string(present), "1"}));
        auto bad = rows("SELECT p.sort, count(d.id) FROM person p LEFT JOIN document d ON d.person_id = p.id "
                        "GROUP BY p.id HAVING count(d.id) <> 1 + (7 * p.sort) % 13");
        EXPECT_TRUE(bad.empty()) << "batch " << bad[0][0] << " has " << bad[0][1] << " documents";
        EXPECT_EQ(rows("SELECT count(*) FROM document WHERE person_id NOT IN (SELECT id FROM person)")[0][0], "0");
        EXPECT_EQ(rows("SELECT value FROM setting WHERE id = 'theme'")[0][0],
                  present == 0 ? "system" : std::to_string(present));
    }
    EXPECT_GT(committed, 20);
}

}  // namespace
}  // namespace trekmoor::db
