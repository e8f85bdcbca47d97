// Crash safety: a child process writes batches through the gateway and is killed with SIGKILL
// at varied moments; after each kill the data file opens with the key, passes its integrity
// check, holds every batch the child reported as committed, and holds each batch wholly or
// not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "db/file.hpp"
#include "db/startup.hpp"
#include "db_fixture.hpp"

extern char** environ;

namespace trekmoor::db {
namespace {

using testing::StoreTest;

// A child process with its standard output on a pipe; killed and reaped when it goes.
class Child {
public:
    Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) {
            ::close(out_);
            throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
        }
    }
    ~Child() {
        kill_now();
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output, or nothing at end of output.
    std::optional<std::string> line() {
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            char chunk[4096];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // SIGKILL and reap; answers whether it was the signal that ended the child.
    bool kill_now() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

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
            ASSERT_TRUE(child.kill_now());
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
