// backup_now, rotation, the second folder, encryption of plain copies, leftovers, the
// listing and the pre-sync copy, against a real encrypted data store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/context.hpp"
#include "backup/backups.hpp"
#include "backup/commands.hpp"
#include "backup/points.hpp"
#include "db/startup.hpp"
#include "fixture.hpp"
#include "platform/key_protection.hpp"

namespace trekmoor::backup {
namespace {

using namespace testing;

class Copies : public ::testing::Test {
protected:
    // tmp is declared before store on purpose: members are built in declaration order, and the
    // Store is built inside the temporary folder, so that folder must exist first.
    TempDir tmp;
    Store store{tmp.path()};

    // Passes the day and week stamps through unchanged. The second folder is left out by default,
    // so most tests cover only the main backups folder.
    Result<BackupNowResult> backup(const std::string& day, const std::string& week,
                                   std::optional<std::string> second = std::nullopt) {
        return backup_now(*store.state, store.backups, day, week, second);
    }
    fs::path in_backups(const std::string& name) const { return store.backups / name; }
};

// A single backup_now call writes two files, a daily copy and a weekly copy. Both must be
// encrypted databases that stand alone and hold the data as it was when the call was made.
TEST_F(Copies, DailyAndWeeklyCopiesAreEncryptedCompleteDatabases) {
    store.set_setting("marker", "first");
    auto r = backup("2026-03-14", "2026-W11");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->file, in_backups("trekmoor-daily-2026-03-14.db"));
    EXPECT_FALSE(r->second_error.has_value());
    // Exactly these two names must be present, so no working file or extra copy may be left
    // behind.
    EXPECT_EQ(names_in(store.backups),
              (std::vector<std::string>{"trekmoor-daily-2026-03-14.db", "trekmoor-weekly-2026-W11.db"}));
    for (const auto& n : names_in(store.backups)) {
        // Each copy is opened with the store's key and must hold the marker that was set just
        // before the backup.
        EXPECT_EQ(setting_in_file(in_backups(n), store.key, "marker"), "first") << n;
        // A self-contained copy: rollback journal, not write-ahead logging.
        auto c = db::open_database(in_backups(n), store.key);
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(query_text_on(c->get(), "PRAGMA journal_mode"), "delete");
    }
    // The daily copy must fail to open without a key, which shows it is not stored in plain form.
    EXPECT_FALSE(opens_and_checks(in_backups("trekmoor-daily-2026-03-14.db"), std::nullopt));
    expect_no_plain_file(store.backups);
}

// Same stamps mean the same file names, so running the backup again overwrites the copies in place
// instead of adding a third file.
TEST_F(Copies, ASecondBackupOnTheSameDayReplacesTheDailyAndWeeklyCopy) {
    store.set_setting("marker", "morning");
    ASSERT_TRUE(backup("2026-03-14", "2026-W11").ok());
    store.set_setting("marker", "evening");
    ASSERT_TRUE(backup("2026-03-14", "2026-W11").ok());
    EXPECT_EQ(names_in(store.backups),
              (std::vector<std::string>{"trekmoor-daily-2026-03-14.db", "trekmoor-weekly-2026-W11.db"}));
    // Both copies now hold the later marker, so the second run replaced them rather than leaving
    // the earlier files in place.
    EXPECT_EQ(setting_in_file(in_backups("trekmoor-daily-2026-03-14.db"), store.key, "marker"), "evening");
    EXPECT_EQ(setting_in_file(in_backups("trekmoor-weekly-2026-W11.db"), store.key, "marker"), "evening");

    // The weekly copy is the latest daily copy of its week.
    store.set_setting("marker", "next day");
    // A new day in the same week adds a second daily file. The weekly name is unchanged, so the
    // weekly copy is overwritten with the newest data, while the previous daily copy keeps
    // "evening".
    ASSERT_TRUE(backup("2026-03-15", "2026-W11").ok());
    EXPECT_EQ(setting_in_file(in_backups("trekmoor-weekly-2026-W11.db"), store.key, "marker"), "next day");
    EXPECT_EQ(setting_in_file(in_backups("trekmoor-daily-2026-03-14.db"), store.key, "marker"), "evening");
}

// Stamps are checked for their shape before anything touches the disk.
TEST_F(Copies, StampsOfTheWrongShapeWriteNothing) {
    struct Case {
        std::string day, week;
        bool ok;
    };
    // The rejected cases are a one-digit month, a week without "W", a one-digit week, look-alike
    // hyphens, empty stamps and a trailing space. The last case, month 13, day 45 and week 99, is
    // accepted, so the check covers digits and separators, not calendar sense.
    const std::vector<Case> cases = {
        {"2026-3-14", "2026-W11", false}, {"2026-03-14", "2026-11", false},  {"2026-03-14", "2026-W1", false},
        {"2026‐03‐14", "2026-W11", false},  // U+2010 hyphens
        {"", "", false},                  {"2026-03-14", "2026-W11 ", false}, {"2026-13-45", "2026-W99", true},
    };
    for (const auto& c : cases) {
        auto r = backup(c.day, c.week);
        if (c.ok) {
            EXPECT_TRUE(r.ok()) << c.day << " " << c.week;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.day << " " << c.week;
        EXPECT_EQ(r.error(), "Invalid backup date.");
        // Not even the backups folder may be created, which shows that validation runs before any
        // folder is made.
        EXPECT_FALSE(fs::exists(store.backups)) << "nothing may be written for " << c.day << " " << c.week;
    }
}

TEST_F(Copies, TheEighthDayDeletesTheLowestDailyCopyOnly) {
    fs::create_directories(store.backups);
    // Copies of other kinds stay whatever their number.
    for (int i = 1; i <= 5; ++i) write_bytes(in_backups("trekmoor-imported-00000000000" + std::to_string(i) + ".db"), 4096);
    // Days 01 to 08 go with weeks W01 to W08, so each run adds one new daily copy and one new
    // weekly copy.
    for (int d = 1; d <= 8; ++d) {
        char day[16], week[16];
        // %02d keeps the two-digit shape the stamp check requires; a plain %d would give
        // "2026-03-1" and be rejected.
        std::snprintf(day, sizeof day, "2026-03-%02d", d);
        std::snprintf(week, sizeof week, "2026-W%02d", d);
        ASSERT_TRUE(backup(day, week).ok()) << day;
    }
    auto names = names_in(store.backups);
    // Eight daily copies were made and seven are kept, so exactly one was deleted: the copy whose
    // name sorts lowest, 03-01.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.starts_with("trekmoor-daily-"); }), 7);
    EXPECT_FALSE(fs::exists(in_backups("trekmoor-daily-2026-03-01.db")));
    EXPECT_TRUE(fs::exists(in_backups("trekmoor-daily-2026-03-02.db")));
    // Weeks: the four newest of eight.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.starts_with("trekmoor-weekly-"); }), 4);
    // W05 to W08 survive and W04 is the first one removed, which marks the boundary.
    EXPECT_TRUE(fs::exists(in_backups("trekmoor-weekly-2026-W05.db")));
    EXPECT_FALSE(fs::exists(in_backups("trekmoor-weekly-2026-W04.db")));
    // All five imported copies are still there.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.starts_with("trekmoor-imported-"); }), 5);
}

TEST_F(Copies, AFutureDatedCopyOutlivesNewerRealDays) {
    ASSERT_TRUE(backup("2027-01-01", "2027-W01").ok());  // the clock was put forward once
    // These seven real days plus the 2027 copy make eight daily copies. Rotation removes the
    // lowest name, 2026-03-01, not the file written first, so the 2027 copy survives because its
    // name sorts highest.
    for (int d = 1; d <= 7; ++d) {
        char day[16];
        std::snprintf(day, sizeof day, "2026-03-%02d", d);
        ASSERT_TRUE(backup(day, "2026-W10").ok());
    }
    EXPECT_TRUE(fs::exists(in_backups("trekmoor-daily-2027-01-01.db")));
    EXPECT_FALSE(fs::exists(in_backups("trekmoor-daily-2026-03-01.db")));
    EXPECT_TRUE(fs::exists(in_backups("trekmoor-daily-2026-03-07.db")));
}

TEST_F(Copies, SecondFolderBlankOrMissing) {
    // A value made only of whitespace counts as no second folder, so no error is reported.
    auto blank = backup("2026-03-14", "2026-W11", std::string(" \t "));
    ASSERT_TRUE(blank.ok());
    EXPECT_FALSE(blank->second_error.has_value());

    const std::string missing = (tmp.path() / "no such folder").string();
    // Spaces and the newline around the path are trimmed, because the expected message contains
    // the bare path.
    auto r = backup("2026-03-14", "2026-W11", "  " + missing + "\n");
    // A bad second folder does not fail the command. The main backup succeeds, and the problem is
    // reported in second_error.
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->second_error.has_value());
    EXPECT_EQ(*r->second_error, "The second backup folder " + missing + " was not found.");
    // A missing second folder is reported, never created.
    EXPECT_FALSE(fs::exists(missing));

    // A file is not a folder.
    write_bytes(tmp.path() / "a file", 10);
    // A path that points to an ordinary file gets the same "not found" message as a missing path.
    auto file = backup("2026-03-14", "2026-W11", (tmp.path() / "a file").string());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->second_error, "The second backup folder " + (tmp.path() / "a file").string() + " was not found.");
}

TEST_F(Copies, SecondFolderGetsTheDailyCopyAndItsOwnRotation) {
    const fs::path second = tmp.path() / "second";
    fs::create_directories(second);
    // Seven older daily copies, a weekly copy and an unrelated file already there.
    for (int d = 1; d <= 7; ++d) {
        char name[48];
        std::snprintf(name, sizeof name, "trekmoor-daily-2026-02-%02d.db", d);
        // copy_encrypted writes real encrypted databases, so the rotation in the second folder
        // works on readable copies, not byte filler.
        ASSERT_TRUE(db::copy_encrypted(store.data_dir / "travel.db", store.key, second / name, store.key).ok());
    }
    write_bytes(second / "trekmoor-weekly-2020-W01.db", 4096);
    write_bytes(second / "holiday.jpg", 100);
    write_bytes(second / "trekmoor-daily-2026-01-09.db.tmp", 100);  // an earlier copy cut short

    store.set_setting("marker", "mirrored");
    // The second folder already holds seven daily copies. The new one makes eight, so one of them
    // must be deleted.
    auto r = backup("2026-03-14", "2026-W11", second.string());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->second_error.has_value()) << *r->second_error;
    EXPECT_EQ(setting_in_file(second / "trekmoor-daily-2026-03-14.db", store.key, "marker"), "mirrored");
    // The lowest name, 02-01, is deleted and 02-02 is kept, the same rule of seven dailies as in
    // the main folder.
    EXPECT_FALSE(fs::exists(second / "trekmoor-daily-2026-02-01.db"));
    EXPECT_TRUE(fs::exists(second / "trekmoor-daily-2026-02-02.db"));
    // The weekly copy already there and the unrelated file are both left in place.
    EXPECT_TRUE(fs::exists(second / "trekmoor-weekly-2020-W01.db"));
    EXPECT_TRUE(fs::exists(second / "holiday.jpg"));
    // Weekly copies never go to the second folder, and no working file stays.
    EXPECT_FALSE(fs::exists(second / "trekmoor-weekly-2026-W11.db"));
    // Neither this run's working file nor the leftover from an earlier interrupted copy may remain
    // afterwards.
    EXPECT_FALSE(fs::exists(second / "trekmoor-daily-2026-03-14.db.tmp"));
    EXPECT_FALSE(fs::exists(second / "trekmoor-daily-2026-01-09.db.tmp"));
}

TEST_F(Copies, SecondFolderFailuresAreReportedButNeverFailTheCommand) {
    const fs::path second = tmp.path() / "second";

    // The copy cannot be written: its working name is taken by a folder.
    fs::create_directories(second / "trekmoor-daily-2026-03-14.db.tmp" / "inside");
    // Eight older daily copies, so rotation would delete 01-01 if it ran after the failed copy.
    for (int d = 1; d <= 8; ++d) write_bytes(second / ("trekmoor-daily-2026-01-0" + std::to_string(d) + ".db"), 4096);
    auto copy_failed = backup("2026-03-14", "2026-W11", second.string());
    ASSERT_TRUE(copy_failed.ok());
    ASSERT_TRUE(copy_failed->second_error.has_value());
    EXPECT_TRUE(copy_failed->second_error->starts_with("Copying to the second backup folder failed: "))
        << *copy_failed->second_error;
    // The message carries some text after its fixed prefix, so the underlying cause is passed
    // along.
    EXPECT_GT(copy_failed->second_error->size(), std::string("Copying to the second backup folder failed: ").size());
    // Not pruned after a failed copy.
    EXPECT_TRUE(fs::exists(second / "trekmoor-daily-2026-01-01.db"));
    // The folder is wiped so each of the three failure setups starts from nothing.
    fs::remove_all(second);

    // The rotation cannot delete: the lowest copy is a folder with something in it.
    fs::create_directories(second / "trekmoor-daily-2000-01-01.db" / "inside");
    for (int d = 1; d <= 7; ++d) write_bytes(second / ("trekmoor-daily-2026-01-0" + std::to_string(d) + ".db"), 4096);
    auto prune_failed = backup("2026-03-14", "2026-W11", second.string());
    ASSERT_TRUE(prune_failed.ok());
    ASSERT_TRUE(prune_failed->second_error.has_value());
    // The message is neither the copy failure nor the encryption failure, so the error came from
    // the pruning step.
    EXPECT_FALSE(prune_failed->second_error->starts_with("Copying")) << *prune_failed->second_error;
    EXPECT_FALSE(prune_failed->second_error->starts_with("Encrypting")) << *prune_failed->second_error;
    // The new copy is still written even though pruning failed.
    EXPECT_TRUE(fs::exists(second / "trekmoor-daily-2026-03-14.db"));
    fs::remove_all(second);

    // An older plain copy that cannot be encrypted: a plain header on a damaged file.
    fs::create_directories(second);
    {
        // The standard 16-byte SQLite header makes the file look like a plain database. The filler
        // after it makes the file unreadable, so encrypting it in place must fail.
        std::string bytes("SQLite format 3\0", 16);
        bytes += std::string(4096 - 16, '\x5a');
        std::ofstream(second / "trekmoor-daily-2026-03-01.db", std::ios::binary) << bytes;
    }
    auto encrypt_failed = backup("2026-03-14", "2026-W11", second.string());
    ASSERT_TRUE(encrypt_failed.ok());
    ASSERT_TRUE(encrypt_failed->second_error.has_value());
    // The message names the file whose encryption failed.
    EXPECT_TRUE(encrypt_failed->second_error->starts_with(
        "Encrypting older copies in the second backup folder failed: trekmoor-daily-2026-03-01.db: "))
        << *encrypt_failed->second_error;
}

TEST_F(Copies, PlainCopiesAreEncryptedInPlaceWithTheSameListing) {
    fs::create_directories(store.backups);
    const fs::path second = tmp.path() / "second";
    fs::create_directories(second);
    // Plain databases under backup names, in both folders, are the ones a backup run must encrypt.
    make_plain_database(in_backups("trekmoor-daily-2025-12-31.db"), 14, "old main");
    make_plain_database(in_backups("trekmoor-imported-000000000001.db"), 9, "old import");
    make_plain_database(second / "trekmoor-daily-2025-12-30.db", 14, "old second");
    // This name does not follow the backup naming, so it must stay plain and untouched.
    make_plain_database(in_backups("not-ours.db"), 14, "left alone");

    auto before = list_backups(store.backups);
    ASSERT_TRUE(before.ok());
    auto r = backup("2026-03-14", "2026-W11", second.string());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->second_error.has_value()) << *r->second_error;

    EXPECT_EQ(setting_in_file(in_backups("trekmoor-daily-2025-12-31.db"), store.key, "marker"), "old main");
    EXPECT_EQ(setting_in_file(in_backups("trekmoor-imported-000000000001.db"), store.key, "marker"), "old import");
    EXPECT_EQ(setting_in_file(second / "trekmoor-daily-2025-12-30.db", store.key, "marker"), "old second");
    // It still opens without a key, so it really was left alone.
    EXPECT_EQ(setting_in_file(in_backups("not-ours.db"), std::nullopt, "marker"), "left alone");
    // It is removed so that the no-plain-file check on the main folder can pass.
    fs::remove(in_backups("not-ours.db"));
    expect_no_plain_file(store.backups);
    expect_no_plain_file(second);

    auto after = list_backups(store.backups);
    ASSERT_TRUE(after.ok());
    std::vector<std::string> before_names, after_names;
    for (auto& e : *before) before_names.push_back(e.name);
    // The listing from after the run is filtered down to the copies that existed before, leaving
    // out the new 2026 daily and weekly copies. Matching names show that encryption kept every
    // name.
    for (auto& e : *after)
        if (e.name.starts_with("trekmoor-daily-2025") || e.name.starts_with("trekmoor-imported-"))
            after_names.push_back(e.name);
    std::sort(before_names.begin(), before_names.end());
    std::sort(after_names.begin(), after_names.end());
    EXPECT_EQ(before_names, after_names);
}

TEST_F(Copies, StartUpTidiesTheMainFolder) {
    fs::create_directories(store.backups);
    make_plain_database(in_backups("trekmoor-weekly-2025-W50.db"), 14, "plain weekly");
    write_bytes(in_backups("trekmoor-daily-2026-03-14.db.tmp"), 100);
    write_bytes(in_backups("trekmoor-daily-2026-03-14.db.restoring"), 100);
    write_bytes(in_backups("notes.tmp"), 100);

    // A second start of the same data folder.
    store.state.reset();
    auto state = db::open_at_startup(store.data_dir, platform::KeyProtection(store.config_dir));
    AppContext app;
    app.data_dir = store.data_dir;
    app.backup_dir = store.backups;
    app.db = state;
    // The .tmp and .restoring leftovers of a backup name are removed and the plain weekly copy is
    // encrypted. notes.tmp stays because it is not under a backup name.
    tidy_at_startup(app);

    EXPECT_EQ(names_in(store.backups), (std::vector<std::string>{"notes.tmp", "trekmoor-weekly-2025-W50.db"}));
    EXPECT_EQ(setting_in_file(in_backups("trekmoor-weekly-2025-W50.db"), store.key, "marker"), "plain weekly");
}

TEST_F(Copies, StartUpWithoutAKeyLeavesTheFolderAlone) {
    fs::create_directories(store.backups);
    make_plain_database(in_backups("trekmoor-weekly-2025-W50.db"), 14, "plain weekly");
    write_bytes(in_backups("trekmoor-daily-2026-03-14.db.tmp"), 100);
    store.state.reset();
    // Without travel.key the reopened state cannot provide the data key.
    fs::remove(store.data_dir / "travel.key");
    auto state = db::open_at_startup(store.data_dir, platform::KeyProtection(store.config_dir));
    ASSERT_FALSE(state->get_data_key().ok());
    AppContext app;
    app.backup_dir = store.backups;
    app.db = state;
    // With no key, tidying touches nothing: even the working file survives along with the plain
    // copy.
    tidy_at_startup(app);
    EXPECT_EQ(names_in(store.backups),
              (std::vector<std::string>{"trekmoor-daily-2026-03-14.db.tmp", "trekmoor-weekly-2025-W50.db"}));
}

TEST(ClearLeftovers, RemovesOnlyWorkingFilesOfBackupNames) {
    TempDir tmp;
    // Only .tmp and .restoring files of well-formed backup names are removed. A malformed name
    // with a .tmp suffix, a finished copy and an .encrypting file are all kept.
    for (const char* n : {"trekmoor-daily-2026-03-14.db.tmp", "trekmoor-daily-2026-03-14.db.restoring",
                          "trekmoor-imported-000000000001.db.tmp", "notes.tmp", "trekmoor-daily-x..db.tmp",
                          "trekmoor-daily-2026-03-14.db", "trekmoor-daily-2026-03-14.db.encrypting"})
        write_bytes(tmp.path() / n, 10);
    clear_leftovers(tmp.path());
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"notes.tmp", "trekmoor-daily-2026-03-14.db",
                                                              "trekmoor-daily-2026-03-14.db.encrypting",
                                                              "trekmoor-daily-x..db.tmp"}));
    // A folder that does not exist makes clear_leftovers do nothing, with no error.
    clear_leftovers(tmp.path() / "missing");  // quietly nothing
}

TEST(ListBackups, MissingFolderIsEmpty) {
    TempDir tmp;
    auto r = list_backups(tmp.path() / "backups");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->empty());
}

TEST(ListBackups, ListsBackupNamesNewestFirstWithSizeAndTime) {
    TempDir tmp;
    const auto& f = tmp.path();
    struct File {
        std::string name;
        std::size_t size;
        std::int64_t ms;
    };
    // Names that are not listed are the export, the working file, the upper-case ".DB", the name
    // with a space and "old.db".
    const std::vector<File> files = {
        {"trekmoor-daily-2026-03-13.db", 4096, 1773400000000},
        {"trekmoor-daily-2026-03-14.db", 8192, 1773480000000},
        {"trekmoor-weekly-2026-W11.db", 1024, 1773480000000},  // same time: greater name first
        {"trekmoor-imported-001773480000.db", 2048, 1773480005000},
        {"trekmoor-export-001773480000.db", 4096, 1773490000000},  // never listed
        {"trekmoor-daily-2026-03-14.db.tmp", 4096, 1773490000000},
        {"trekmoor-daily-2026-03-14.DB", 4096, 1773490000000},
        {"trekmoor-daily 2026.db", 4096, 1773490000000},
        {"old.db", 4096, 1773490000000},
        {"trekmoor-prerestore-000000000001.db", 1024, -5000},  // before 1970 lists as 0
    };
    for (const auto& file : files) {
        write_bytes(f / file.name, file.size);
        using namespace std::chrono;
        // file_clock::from_sys converts the wall-clock milliseconds into the file clock that
        // last_write_time expects.
        fs::last_write_time(f / file.name,
                            file_clock::from_sys(system_clock::time_point(milliseconds(file.ms))));
    }
    auto r = list_backups(f);
    ASSERT_TRUE(r.ok()) << r.error();
    // Sorting is newest time first: imported at ...5000, then weekly and daily tied at ...0000
    // with the greater name, weekly, first, then the 13th. The pre-1970 time of -5000 is listed as
    // 0 and comes last.
    const std::vector<BackupEntry> expected = {
        {"trekmoor-imported-001773480000.db", 2048, 1773480005000},
        {"trekmoor-weekly-2026-W11.db", 1024, 1773480000000},
        {"trekmoor-daily-2026-03-14.db", 8192, 1773480000000},
        {"trekmoor-daily-2026-03-13.db", 4096, 1773400000000},
        {"trekmoor-prerestore-000000000001.db", 1024, 0},
    };
    EXPECT_EQ(*r, expected);
}

// A file where the folder should be is an error, unlike a missing folder, which gives an empty
// list.
TEST(ListBackups, AFileInsteadOfTheFolderIsAnError) {
    TempDir tmp;
    write_bytes(tmp.path() / "backups", 10);
    auto r = list_backups(tmp.path() / "backups");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
}

TEST_F(Copies, PresyncCopyKeepsThreeAndIsEncrypted) {
    for (int i = 0; i < 5; ++i) {
        store.set_setting("marker", "sync " + std::to_string(i));
        // The permit is reserved first, then used inside with_connection, so the copy is taken
        // from the store's live connection.
        auto permit = reserve_presync_copy();
        auto r = store.state->with_connection(
            [&](sqlite3* c) -> Status { return make_presync_copy(permit, c, store.backups, store.key); });
        ASSERT_TRUE(r.ok()) << r.error();
        // Distinct milliseconds for distinct names.
        auto t = now_ms();
        // This busy-wait lasts until the millisecond changes, so no two copies share a name.
        while (now_ms() == t) {
        }
    }
    auto names = names_in(store.backups);
    // Five copies were made and three remain.
    ASSERT_EQ(names.size(), 3u);
    for (const auto& n : names) EXPECT_TRUE(n.starts_with("trekmoor-presync-")) << n;
    // The newest marker, "sync 4", and the oldest kept, "sync 2", show that the copies with "sync
    // 0" and "sync 1" were the ones deleted.
    EXPECT_EQ(setting_in_file(in_backups(names.back()), store.key, "marker"), "sync 4");
    EXPECT_EQ(setting_in_file(in_backups(names.front()), store.key, "marker"), "sync 2");
    expect_no_plain_file(store.backups);
    // Each is a whole database of its own, with a rollback journal.
    for (const auto& n : names) {
        auto c = db::open_database(in_backups(n), store.key);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(query_text_on(c->get(), "PRAGMA journal_mode"), "delete") << n;
        EXPECT_EQ(query_text_on(c->get(), "PRAGMA integrity_check"), "ok") << n;
    }
}

TEST_F(Copies, LockedStoreRefusesBackupsButStillLists) {
    ASSERT_TRUE(backup("2026-03-14", "2026-W11").ok());
    store.state.reset();
    fs::remove(store.data_dir / "travel.key");
    auto locked = db::open_at_startup(store.data_dir, platform::KeyProtection(store.config_dir));
    // With the key file gone, the state opens but is locked, so backup_now refuses to run.
    auto r = backup_now(*locked, store.backups, "2026-03-15", "2026-W11", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The data file is locked.");
    auto list = list_backups(store.backups);
    ASSERT_TRUE(list.ok());
    // Listing needs no key, so it still shows the two copies made earlier.
    EXPECT_EQ(list->size(), 2u);
}

TEST_F(Copies, BackupPathThatIsNotUnicodeIsRefused) {
    // Byte 0xff can never appear in UTF-8, so this path cannot be turned into Unicode text.
    const fs::path odd = tmp.path() / std::string("bad\xff" "folder");
    auto r = backup_now(*store.state, odd, "2026-03-14", "2026-W11", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The backup folder path contains unsupported characters.");
}

TEST_F(Copies, ABackupsFolderThatCannotBeCreatedGivesTheSystemText) {
    write_bytes(tmp.path() / "blocker", 10);
    // The file named "blocker" stands where a folder is needed, so creating the backups folder
    // fails.
    auto r = backup_now(*store.state, tmp.path() / "blocker" / "backups", "2026-03-14", "2026-W11", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    // The error is the system's text, not the date message, so the stamps passed validation and
    // the failure happened later.
    EXPECT_NE(r.error(), "Invalid backup date.");
}

}  // namespace
}  // namespace trekmoor::backup
