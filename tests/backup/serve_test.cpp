// The five backup commands answered by the real program through its browser shell:
// trekmoor --serve on a fresh data folder, called with POST /ipc/<command> on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/json.hpp"
#include "fixture.hpp"
#include "support/host.hpp"

namespace trekmoor::backup {
namespace {

using namespace testing;

using test_support::Host;

TEST(BackupCommandsServed, AnswerThroughTheBrowserShell) {
    TempDir tmp;
    Host app(tmp.path());
    const fs::path backups = app.data_dir() / "backups";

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

    write_bytes(tmp.path() / "small.db", 600);
    auto [s8, small] = app.call("import_backup", Json{{"uri", (tmp.path() / "small.db").string()}});
    EXPECT_EQ(s8, 422);
    EXPECT_EQ(small, "That file isn't a Trekmoor backup.");

    // Only regular files are read: a device is refused before it is opened.
    auto [s9, device] = app.call("import_backup", Json{{"uri", "/dev/null"}});
    EXPECT_EQ(s9, 422);
    EXPECT_EQ(device, "Couldn't open that file: it is not a regular file");
    expect_no_plain_file(backups);
}

TEST(BackupCommandsServed, TheDataFolderAndEveryFileInItArePrivate) {
    TempDir tmp;
    // A usual mask, which leaves new files readable by everyone unless the program says otherwise.
    const mode_t old_mask = ::umask(022);
    Host app(tmp.path());
    ::umask(old_mask);

    ASSERT_EQ(app.call("backup_now", Json{{"day", "2026-03-14"}, {"week", "2026-W11"}}).first, 200);
    ASSERT_EQ(app.call("reminders_save", Json{{"settings", {{"on", true}}}}).first, 200);
    const fs::path exported = tmp.path() / "exported.db";
    ASSERT_EQ(app.call("export_backup", Json{{"uri", exported.string()}}).first, 200);
    ASSERT_EQ(app.call("import_backup", Json{{"uri", exported.string()}}).first, 200);
    ASSERT_EQ(app.call("db_execute", Json{{"statements", Json::array()}}).first, 200);

    auto mode_of = [](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode_of(app.data_dir()), 0700u);
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(app.data_dir())) {
        if (entry.is_directory()) {
            EXPECT_EQ(mode_of(entry.path()), 0700u) << entry.path();
        } else {
            ++files;
            EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
        }
    }
    // travel.db with its WAL and shared memory, travel.key, sync-device.json, reminders.json,
    // the daily, weekly and imported copies.
    EXPECT_GE(files, 9u);
}

TEST(BackupCommandsServed, HostileBodiesAreRefusedAndTheHostKeepsAnswering) {
    TempDir tmp;
    Host app(tmp.path());
    // Settings nested 30,000 levels deep, 60 kB in all.
    const std::string deep = "{\"settings\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
    const std::string refused = app.raw(app.head("reminders_save", deep.size()) + deep);
    EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 422") << refused.substr(0, 200);
    EXPECT_NE(refused.find("\"The arguments of reminders_save are nested too deeply.\""), std::string::npos);
    ASSERT_TRUE(app.running());

    // 50 MB of small integers: refused from the head alone, nothing read or parsed.
    const std::string large = app.raw(app.head("reminders_save", 50u * 1000 * 1000));
    EXPECT_EQ(large.substr(0, 12), "HTTP/1.1 413") << large.substr(0, 200);
    EXPECT_NE(large.find("\"That request is too large for Trekmoor.\""), std::string::npos);

    ASSERT_TRUE(app.running());
    EXPECT_EQ(app.call("app_info", Json::object()).first, 200);
}

}  // namespace
}  // namespace trekmoor::backup
