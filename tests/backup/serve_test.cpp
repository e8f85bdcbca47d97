// The five backup commands answered by the real program through its browser shell:
// trekmoor --serve on a fresh data folder, called with POST /ipc/<command> on loopback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "app/json.hpp"
#include "fixture.hpp"

extern char** environ;

namespace trekmoor::backup {
namespace {

using namespace testing;

class Served {
public:
    explicit Served(const fs::path& root) {
        fs::create_directories(root / "config");
        fs::create_directories(root / "runtime");
        data_dir = root / "data";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args = {TREKMOOR_BIN, "--serve", "--port", "0", "--data-dir", data_dir.string()};
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("XDG_RUNTIME_DIR=")) continue;
            env_text.push_back(v);
        }
        env_text.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        env_text.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) throw std::runtime_error("spawn failed");
        read_url();
    }
    ~Served() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Status and parsed body of POST /ipc/<command>.
    std::pair<int, Json> call(const std::string& command, const Json& args) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60, 0);
        auto res = client.Post(("/ipc/" + command).c_str(), httplib::Headers{{"X-Trekmoor-Token", token_}},
                               args.dump(), "application/json");
        if (!res) return {0, Json()};
        return {res->status, res->body.empty() ? Json() : Json::parse(res->body)};
    }

    fs::path data_dir;

private:
    void read_url() {
        std::string buffer;
        const std::regex line(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) throw std::runtime_error("no URL printed");
            char chunk[512];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("ended before printing its URL");
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::smatch m;
            if (std::regex_search(buffer, m, line) && buffer.find('\n', static_cast<std::size_t>(m.position(0))) != std::string::npos) {
                port_ = std::stoi(m[1]);
                token_ = m[2];
                return;
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string token_;
};

TEST(BackupCommandsServed, AnswerThroughTheBrowserShell) {
    TempDir tmp;
    Served app(tmp.path());
    const fs::path backups = app.data_dir / "backups";

    auto [s1, made] = app.call("backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}, {"secondDir", nullptr}});
    ASSERT_EQ(s1, 200) << made.dump();
    EXPECT_EQ(made["file"], (backups / "trekmoor-daily-2026-03-14.db").string());
    EXPECT_TRUE(made["second_error"].is_null());

    auto [s2, bad] = app.call("backup_now", Json{{"day", "2026-3-14"}, {"week", "2026-W11"}});
    EXPECT_EQ(s2, 422);
    EXPECT_EQ(bad, "Invalid backup date.");

    auto [s3, list] = app.call("list_backups", Json::object());
    ASSERT_EQ(s3, 200);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"].get<std::string>().substr(0, 9), "trekmoor-");

    const fs::path exported = tmp.path() / "exported.db";
    auto [s4, ex] = app.call("export_backup", Json{{"uri", exported.string()}});
    EXPECT_EQ(s4, 200) << ex.dump();
    EXPECT_TRUE(ex.is_null());
    auto h = db::probe_header(exported);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(*h, db::Header::Other);

    auto [s5, name] = app.call("import_backup", Json{{"uri", exported.string()}});
    ASSERT_EQ(s5, 200) << name.dump();
    ASSERT_TRUE(name.is_string());

    auto [s6, restored] = app.call("restore_backup", Json{{"name", name}, {"backupKey", nullptr}});
    EXPECT_EQ(s6, 200) << restored.dump();
    EXPECT_TRUE(restored.is_null());

    auto [s7, refused] = app.call("restore_backup", Json{{"name", "../travel.db"}, {"backupKey", nullptr}});
    EXPECT_EQ(s7, 422);
    EXPECT_EQ(refused, "That is not a Trekmoor backup file.");

    auto [s8, small] = app.call("import_backup", Json{{"uri", "/dev/null"}});
    EXPECT_EQ(s8, 422);
    EXPECT_EQ(small, "That file isn't a Trekmoor backup.");
    expect_no_plain_file(backups);
}

}  // namespace
}  // namespace trekmoor::backup
