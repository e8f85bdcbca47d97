// restore_backup, export_backup and import_backup against a real encrypted data store.
#include <gtest/gtest.h>

#include <set>

#include "backup/backups.hpp"
#include "backup/points.hpp"
#include "db/schema.hpp"
#include "db/startup.hpp"
#include "fixture.hpp"
#include "platform/key_protection.hpp"

namespace trekmoor::backup {
namespace {

using namespace testing;

// Device id passed to every restore through the fixture; after a restore, only pairings whose
// owner equals this value remain in sync_peer.
constexpr const char* kDevice = "0123456789abcdef0123456789abcdef";
// Owner of the pairing that a restore on kDevice is expected to drop.
constexpr const char* kOtherDevice = "ffffffffffffffffffffffffffffffff";

// Each test gets its own temporary folder and a Store under "here", with the live setting "marker"
// set to "live", so a test can tell whether the live data was replaced.
class Restore : public ::testing::Test {
protected:
    TempDir tmp;
    // Initialised from tmp, which works only because tmp is declared above store and so is
    // constructed first.
    Store store{tmp.path() / "here"};

    void SetUp() override {
        store.set_setting("marker", "live");
        // The backups folder must exist before own_backup writes into it and before count_prefix
        // lists it.
        fs::create_directories(store.backups);
    }

    // A now of 0 means "use the clock", so a test cannot pass a real 0. Tests that pass seconds
    // times 1000 get predictable names: a now of 4000 yields "trekmoor-prerestore-000000000004.db"
    // in the rotation test.
    Status restore(const std::string& name, std::optional<std::string> key = std::nullopt, std::int64_t now = 0) {
        return restore_backup(*store.state, store.backups, kDevice, name, key, now ? now : now_ms());
    }

    // A backup of this store's data as it is now.
    std::string own_backup(const std::string& marker, const std::string& name = "trekmoor-daily-2026-03-14.db") {
        // The marker is swapped in only for the copy and then put back, so the backup holds the
        // requested marker while the live store keeps its earlier value.
        const auto saved = store.setting("marker");
        store.set_setting("marker", marker);
        // The copy runs on the live connection and is encrypted with the store's own data key. The
        // default name follows the daily pattern that restore accepts.
        auto r = store.state->with_connection(
            [&](sqlite3* c) -> Status { return copy_live_database(c, store.backups / name, store.key); });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
        // in a function that returns a name.
        EXPECT_TRUE(r.ok()) << r.error();
        store.set_setting("marker", saved.value_or(""));
        return name;
    }

    // Pairings: two of this device (one with sync memory), one of another device.
    void add_pairings() {
        // phone-a belongs to this device and has tokens, a last sync and a next_mode of 'merge'.
        // phone-b belongs to this device and has never synced. phone-c belongs to kOtherDevice.
        // The secrets are 64 repeated letters.
        store.exec(std::string("INSERT INTO sync_peer (id, owner, name, role, secret, token, prev_token, "
                               "last_sync_ms, paired_at, restored, next_mode) VALUES "
                               "('phone-a', '") + kDevice + "', 'A', 'client', '" + std::string(64, 'a') +
                   "', 't2', 't1', 5, '2026-01-01', 0, 'merge'), "
                   "('phone-b', '" + kDevice + "', 'B', 'client', '" + std::string(64, 'b') +
                   "', NULL, NULL, NULL, '2026-01-02', 0, NULL), "
                   "('phone-c', '" + kOtherDevice + "', 'C', 'client', '" + std::string(64, 'c') +
                   "', 't9', NULL, 1, '2026-01-03', 0, NULL)");
        // Snapshots for phone-a, for phone-c and for a peer 'gone' that has no sync_peer row. A
        // restore must remove all three, including the orphan.
        store.exec("INSERT INTO sync_base (peer, token, tbl, id, row) VALUES ('phone-a', 't2', 'setting', "
                   "'theme', '{}'), ('phone-c', 't9', 'setting', 'theme', '{}'), ('gone', 't0', 'setting', "
                   "'theme', '{}')");
    }

    // Counts the file names in the backups folder that start with prefix. Tests use it to count
    // pre-restore copies.
    std::size_t count_prefix(const std::string& prefix) {
        auto names = names_in(store.backups);
        return static_cast<std::size_t>(
            std::count_if(names.begin(), names.end(), [&](auto& n) { return n.starts_with(prefix); }));
    }
};

TEST_F(Restore, OwnBackupWithoutKey) {
    add_pairings();
    // The backup is made after add_pairings, so it contains the three pairings together with their
    // tokens.
    const auto name = own_backup("from backup");
    // Restoring marks this device's pairings, whatever the backup held: give the backup's
    // copy of the pairings a different state than the live one.
    store.exec("UPDATE sync_peer SET name = 'changed after the backup'");

    std::set<std::string> seen;
    // The observer lambda captures nothing, so it reaches the local set through a function-local
    // static pointer. The pointer is reassigned on each run because the initialisation happens
    // only once.
    static std::set<std::string>* points = nullptr;
    points = &seen;
    set_point_observer([](std::string_view p) { points->insert(std::string(p)); });
    auto r = restore(name);
    // The observer is cleared before the ASSERT. A failing ASSERT returns at once and would
    // otherwise leave the observer writing into a destroyed set during later tests.
    set_point_observer(nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    // Even a backup made with the data key goes through a prepared copy, which forgets the
    // syncs before the live file takes it; the copy is gone afterwards.
    EXPECT_TRUE(seen.contains("restore:prepared"));

    EXPECT_EQ(store.setting("marker"), "from backup");
    // Each successful restore makes exactly one pre-restore copy of the live data.
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 1u);
    auto names = names_in(store.backups);
    // No ".restoring" working file is left behind after a successful restore.
    for (const auto& n : names) EXPECT_FALSE(n.ends_with(".restoring")) << n;
    // The pre-restore copy holds the data from before the restore.
    const auto pre = *std::find_if(names.begin(), names.end(), [](auto& n) { return n.starts_with("trekmoor-prerestore-"); });
    // The pre-restore copy opens with the store's data key and still holds the old "live" marker.
    EXPECT_EQ(setting_in_file(store.backups / pre, store.key, "marker"), "live");

    // Sync memory: other owners' pairings gone, ours marked restored without tokens, no snapshots.
    EXPECT_EQ(store.query_text("SELECT group_concat(id) FROM (SELECT id FROM sync_peer ORDER BY id)"), "phone-a,phone-b");
    // Both kept pairings are marked restored and have token, prev_token and next_mode cleared,
    // including phone-a, which had all three set before.
    EXPECT_EQ(store.query_text("SELECT count(*) FROM sync_peer WHERE restored = 1 AND token IS NULL AND prev_token "
                               "IS NULL AND next_mode IS NULL"),
              "2");
    // The count includes the orphan row for 'gone', so snapshots are cleared wholesale, not only
    // those of removed peers.
    EXPECT_EQ(store.query_text("SELECT count(*) FROM sync_base"), "0");
    // The live connection is back at its working settings.
    EXPECT_EQ(store.query_text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(store.query_text("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(store.query_text("PRAGMA user_version"), "15");
    EXPECT_EQ(store.query_text("PRAGMA integrity_check"), "ok");
    expect_no_plain_file(store.backups);
}

TEST_F(Restore, TheRestoreIsSeenByTheDataChangeCounter) {
    const auto name = own_backup("from backup");
    // The counter is read before and after, so any increase made by the restore shows.
    const auto before = store.state->data_changes();
    ASSERT_TRUE(restore(name).ok());
    EXPECT_GT(store.state->data_changes(), before);
}

// The backup is written into this store's backups folder but encrypted with the other store's key.
TEST_F(Restore, ABackupWithAnotherKeyNeedsThatKey) {
    // The other machine's own store, with its own key and account.
    Store other(tmp.path() / "other");
    other.set_setting("marker", "from the other PC");
    ASSERT_NE(other.key, store.key);
    const std::string name = "trekmoor-daily-2026-02-01.db";
    auto made = other.state->with_connection(
        [&](sqlite3* c) -> Status { return copy_live_database(c, store.backups / name, other.key); });
    ASSERT_TRUE(made.ok()) << made.error();

    // With no key given, the result is the short code "backup-needs-key", not a sentence. No
    // pre-restore copy is made and the live marker is untouched.
    auto without = restore(name);
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error(), "backup-needs-key");
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 0u);
    EXPECT_EQ(store.setting("marker"), "live");

    // A well-formed key that does not open the file fails with a full sentence, and still nothing
    // is copied or changed.
    auto wrong = restore(name, other_key(other.key));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "That key doesn't open this backup. Check the key; if it's right, the file may be damaged.");
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 0u);

    // The key as the other PC displays it, typed with spaces around it.
    auto with = restore(name, "  " + db::display_key(other.key) + "\n");
    ASSERT_TRUE(with.ok()) << with.error();
    EXPECT_EQ(store.setting("marker"), "from the other PC");
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 1u);
    for (const auto& n : names_in(store.backups)) EXPECT_FALSE(n.ends_with(".restoring")) << n;

    // The live file stays readable with this machine's key: start again from the files.
    store.state.reset();
    // After the restore, the live file is encrypted with this machine's key again; the backup's
    // key no longer opens it.
    EXPECT_EQ(setting_in_file(store.data_dir / "travel.db", store.key, "marker"), "from the other PC");
    EXPECT_FALSE(opens_and_checks(store.data_dir / "travel.db", other.key));
    // Startup from the folder still finds a usable data key, so the restore did not disturb the
    // key file.
    auto again = db::open_at_startup(store.data_dir, platform::KeyProtection(store.config_dir));
    EXPECT_TRUE(again->get_data_key().ok());
    expect_no_plain_file(store.backups);
}

TEST_F(Restore, APlainBackupFromAnOlderVersionGoesThroughAnEncryptedRestoringCopy) {
    const std::string name = "trekmoor-weekly-2024-W01.db";
    // A plain database at schema version 10 with the given marker.
    make_plain_database(store.backups / name, 10, "plain and old");

    static fs::path restoring;
    static std::optional<db::Header> header;
    restoring = store.backups / (name + ".restoring");
    header.reset();
    set_point_observer([](std::string_view p) {
        if (p == "restore:restoring") {
            auto h = db::probe_header(restoring);
            if (h) header = *h;
        }
    });
    // A key given for a plain backup is ignored.
    auto r = restore(name, db::display_key(other_key(store.key)));
    set_point_observer(nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(header.has_value()) << "no restoring copy was made";
    EXPECT_EQ(*header, db::Header::Other);
    EXPECT_FALSE(fs::exists(restoring));
    EXPECT_EQ(store.setting("marker"), "plain and old");
    // A version 10 backup comes out at version 15, so migration runs as part of the restore.
    EXPECT_EQ(store.query_text("PRAGMA user_version"), "15");
    // The plain backup itself is left as it was.
    EXPECT_EQ(setting_in_file(store.backups / name, std::nullopt, "marker"), "plain and old");
}

TEST_F(Restore, ARestoredFileHasTheLookupIndexesAtOnce) {
    // A backup from before the indexes were made when the file opens.
    const char* const kCount =
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('expense_item', "
        "'checklist_item_template', 'item_deleted', 'expense_deleted', 'checklist_item_deleted')";
    // All five indexes are dropped from the live store before own_backup runs, so the backup has
    // none. After the restore, all five must exist in the live file.
    for (const char* index :
         {"expense_item", "checklist_item_template", "item_deleted", "expense_deleted", "checklist_item_deleted"}) {
        store.exec(std::string("DROP INDEX ") + index);
    }
    ASSERT_EQ(store.query_text(kCount), "0");
    const std::string name = own_backup("without indexes");
    auto r = restore(name);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(store.setting("marker"), "without indexes");
    EXPECT_EQ(store.query_text(kCount), "5");
}

TEST_F(Restore, VersionsOutsideOneToFifteenAreRefusedBeforeAnythingChanges) {
    // Both sides of the accepted range. version % 10 gives distinct names, "...000000000000.db"
    // and "...000000000006.db", which follow the imported pattern.
    for (int version : {0, 16}) {
        const std::string name = "trekmoor-imported-00000000000" + std::to_string(version % 10) + ".db";
        make_plain_database(store.backups / name, 14, "wrong version");
        {
            // The scope closes this connection before restore opens the same file.
            auto c = db::open_database(store.backups / name, std::nullopt);
            ASSERT_TRUE(c.ok());
            exec_on(c->get(), "PRAGMA user_version = " + std::to_string(version));
        }
        auto r = restore(name);
        ASSERT_FALSE(r.ok()) << version;
        EXPECT_EQ(r.error(), "The backup was made by a different version of Trekmoor and cannot be restored here.");
        EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 0u);
        EXPECT_EQ(store.setting("marker"), "live");
    }
}

TEST_F(Restore, RefusalsInTheOrderOfTheirChecks) {
    const auto own = own_backup("own");
    // 1000 and 4097 bytes are refused as damaged. 4096 bytes of no database reaches the key
    // question. 0 bytes is refused as empty.
    write_bytes(store.backups / "trekmoor-daily-2026-01-01.db", 1000);
    write_bytes(store.backups / "trekmoor-daily-2026-01-02.db", 4097);
    write_bytes(store.backups / "trekmoor-daily-2026-01-03.db", 4096);  // right size, no database
    write_bytes(store.backups / "trekmoor-daily-2026-01-04.db", 0);
    // A plain database whose table pages are damaged: it opens, but fails its check.
    const fs::path damaged = store.backups / "trekmoor-daily-2026-01-05.db";
    make_plain_database(damaged, 14, "damaged");
    // The test needs the page number where the setting table's tree starts.
    int root_page = 0;
    {
        auto c = db::open_database(damaged, std::nullopt);
        ASSERT_TRUE(c.ok());
        root_page = std::stoi(query_text_on(c->get(), "SELECT rootpage FROM sqlite_master WHERE name = 'setting'"));
        // Page 1 begins with the 100-byte file header, so offset 8 on it would hit that header
        // rather than the table page.
        ASSERT_GT(root_page, 1);
    }
    {
        // The cell pointers of the setting table's page point nowhere.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 8 of a leaf table page is where its cell pointer array starts; this assumes
        // 4096-byte pages. For example, root page 2 gives offset 4104. Overwriting 64 bytes there
        // leaves the table unreadable, while the schema is still intact.
        f.seekp(4096 * (root_page - 1) + 8);
        f << std::string(64, '\x7f');
    }
    // A real 4096-byte file outside the backups folder, so "../data/travel-copy.db" can only be
    // refused for its name.
    write_bytes(tmp.path() / "here" / "data" / "travel-copy.db", 4096);
    // A plain database whose first page (the schema's) is damaged: it cannot be read at all.
    const fs::path unreadable = store.backups / "trekmoor-daily-2026-01-06.db";
    make_plain_database(unreadable, 14, "unreadable");
    {
        std::fstream f(unreadable, std::ios::in | std::ios::out | std::ios::binary);
        // This overwrites the 200 bytes right after the 100-byte database header, inside the first
        // page that holds the schema. The resulting SQLite message is passed through in the error
        // text.
        f.seekp(100);
        f << std::string(200, '\x7f');
    }

    struct Case {
        std::string name;
        std::optional<std::string> key;
        std::string expected;
    };
    // 63 characters, one short of a full key.
    const std::string bad_key = std::string(63, 'a');
    // Read top to bottom, the cases give the order of checks: key form, then the name pattern (a
    // ".DB" suffix, a space in the date, a bare "travel.db" and any path part all fail), then
    // existence, emptiness and size. A real key on a file of the wrong size is still "damaged".
    // The last key case uses a dash that is not a hyphen.
    const std::vector<Case> cases = {
        {"../travel.db", std::nullopt, "That is not a Trekmoor backup file."},
        {"../data/travel-copy.db", std::nullopt, "That is not a Trekmoor backup file."},
        {"trekmoor-daily-2026-03-14.DB", std::nullopt, "That is not a Trekmoor backup file."},
        {"trekmoor-daily-2026 03-14.db", std::nullopt, "That is not a Trekmoor backup file."},
        {"travel.db", std::nullopt, "That is not a Trekmoor backup file."},
        {"trekmoor-daily-2099-01-01.db", std::nullopt, "That backup file no longer exists."},
        {"trekmoor-daily-2026-01-04.db", std::nullopt, "The backup file is empty, so it was not restored."},
        {"trekmoor-daily-2026-01-01.db", std::nullopt, "The backup file is damaged, so it was not restored."},
        {"trekmoor-daily-2026-01-02.db", std::nullopt, "The backup file is damaged, so it was not restored."},
        {"trekmoor-daily-2026-01-02.db", db::make_data_key(), "The backup file is damaged, so it was not restored."},
        {"trekmoor-daily-2026-01-03.db", std::nullopt, "backup-needs-key"},
        {"trekmoor-daily-2026-01-05.db", std::nullopt, "The backup file is damaged, so it was not restored."},
        {"trekmoor-daily-2026-01-06.db", std::nullopt, "The backup could not be read: database disk image is malformed"},
        // The key's form is checked before anything else about the backup.
        {own, bad_key, "That isn't a Trekmoor key. A key has 64 letters and digits (0–9 and A–F), shown in 8 groups "
                       "of 8."},
        {"../travel.db", bad_key, "That isn't a Trekmoor key. A key has 64 letters and digits (0–9 and A–F), "
                                  "shown in 8 groups of 8."},
        {own, "0123–4567", "That isn't a Trekmoor key. A key has 64 letters and digits (0–9 and A–F), shown in 8 "
                           "groups of 8."},
    };
    for (const auto& c : cases) {
        auto r = restore(c.name, c.key);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.expected) << c.name;
    }
    // None of the refusals made a pre-restore copy or touched the live data.
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 0u);
    EXPECT_EQ(store.setting("marker"), "live");
}

TEST_F(Restore, ABlankKeyCountsAsNone) {
    const auto name = own_backup("own");
    // Whitespace alone is treated as no key, so a backup made with the data key restores.
    auto r = restore(name, std::string("   "));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(store.setting("marker"), "own");
}

TEST_F(Restore, TheDataKeyGivenAsBackupKeyRestores) {
    const auto name = own_backup("own");
    store.set_setting("marker", "live");
    // Giving the data key explicitly, in display form, works the same as giving none.
    auto r = restore(name, db::display_key(store.key));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(store.setting("marker"), "own");
    for (const auto& n : names_in(store.backups)) EXPECT_FALSE(n.ends_with(".restoring")) << n;
}

TEST_F(Restore, LeftoversAreClearedAndThreePreRestoreCopiesKept) {
    const auto name = own_backup("own");
    // Leftover ".restoring" and ".tmp" files of an earlier run must be removed by the next
    // restore.
    write_bytes(store.backups / "trekmoor-daily-2020-01-01.db.restoring", 100);
    write_bytes(store.backups / "trekmoor-daily-2020-01-01.db.tmp", 100);
    // Restores at 1000 to 4000 make pre-restore copies 1 to 4. Only the newest three, 2 to 4, are
    // kept.
    for (std::int64_t s = 1; s <= 4; ++s) ASSERT_TRUE(restore(name, std::nullopt, s * 1000).ok());
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 3u);
    EXPECT_FALSE(fs::exists(store.backups / "trekmoor-prerestore-000000000001.db"));
    EXPECT_TRUE(fs::exists(store.backups / "trekmoor-prerestore-000000000004.db"));
    EXPECT_FALSE(fs::exists(store.backups / "trekmoor-daily-2020-01-01.db.restoring"));
    EXPECT_FALSE(fs::exists(store.backups / "trekmoor-daily-2020-01-01.db.tmp"));
}

TEST_F(Restore, ALockedStoreCannotRestoreOrExportButCanImport) {
    const auto name = own_backup("own");
    // With the state dropped and travel.key removed, startup comes up locked.
    store.state.reset();
    fs::remove(store.data_dir / "travel.key");
    auto locked = db::open_at_startup(store.data_dir, platform::KeyProtection(store.config_dir));

    auto r = restore_backup(*locked, store.backups, kDevice, name, std::nullopt, now_ms());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The data file is locked.");
    // The export refuses before it creates the output file.
    auto e = export_backup(*locked, store.backups, (tmp.path() / "out.db").string(), now_ms());
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "The data file is locked.");
    EXPECT_FALSE(fs::exists(tmp.path() / "out.db"));

    write_bytes(tmp.path() / "in.db", 4096);
    // Import takes no data store and only copies the file's bytes, so a locked store does not stop
    // it, and 4096 bytes of anything is accepted.
    auto i = import_backup(store.backups, (tmp.path() / "in.db").string(), now_ms());
    EXPECT_TRUE(i.ok()) << i.error();
}

// ---- export and import ----------------------------------------------------------------------

TEST_F(Restore, ExportWritesAnEncryptedCopyAndLeavesNoTemporaryFile) {
    store.set_setting("marker", "exported");
    // A leftover from an earlier export. It must be cleared too, because the folder is empty
    // afterwards.
    write_bytes(store.backups / "trekmoor-export-000000000005.db", 4096);  // left by an export cut short
    const fs::path out = tmp.path() / "my backup.db";
    auto r = export_backup(*store.state, store.backups, out.string(), 1773480000000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(setting_in_file(out, store.key, "marker"), "exported");
    // The output cannot be opened without the key, and its header is not that of a plain database.
    EXPECT_FALSE(opens_and_checks(out, std::nullopt));
    auto h = db::probe_header(out);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(*h, db::Header::Other);
    EXPECT_TRUE(follows_size_rule(fs::file_size(out)));
    // The export's temporary copy and the earlier leftover are both gone.
    EXPECT_TRUE(names_in(store.backups).empty());

    // An existing file is replaced, and a file: URL names a path too.
    write_bytes(out, 100000);
    auto again = export_backup(*store.state, store.backups, "file://" + tmp.path().string() + "/my%20backup.db", 1);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(setting_in_file(out, store.key, "marker"), "exported");
    EXPECT_TRUE(follows_size_rule(fs::file_size(out)));
}

TEST_F(Restore, ExportToAPlaceThatCannotBeWritten) {
    // The parent folder does not exist. The content: URI has no file path, and it fails with the
    // same message prefix.
    auto r = export_backup(*store.state, store.backups, (tmp.path() / "no folder" / "x.db").string(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Couldn't open that file to write the backup: ")) << r.error();
    auto u = export_backup(*store.state, store.backups, "content://com.android.providers/x", 1);
    ASSERT_FALSE(u.ok());
    EXPECT_TRUE(u.error().starts_with("Couldn't open that file to write the backup: ")) << u.error();
    EXPECT_TRUE(names_in(store.backups).empty());
}

TEST_F(Restore, ImportSizeRuleAndRotation) {
    // 600 and 4097 bytes fail the size rule, and nothing is left in the backups folder.
    write_bytes(tmp.path() / "small.bin", 600);
    auto small = import_backup(store.backups, (tmp.path() / "small.bin").string(), 1000);
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(small.error(), "That file isn't a Trekmoor backup.");
    EXPECT_TRUE(names_in(store.backups).empty());

    write_bytes(tmp.path() / "odd.bin", 4097);
    auto odd = import_backup(store.backups, (tmp.path() / "odd.bin").string(), 1000);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error(), "That file isn't a Trekmoor backup.");
    EXPECT_TRUE(names_in(store.backups).empty());

    write_bytes(tmp.path() / "any.bin", 4096, 3);
    // Import names come from now in seconds: 1000 gives "...000000000001.db". The copy matches the
    // source byte for byte.
    for (std::int64_t s = 1; s <= 3; ++s) {
        auto r = import_backup(store.backups, (tmp.path() / "any.bin").string(), s * 1000);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, "trekmoor-imported-00000000000" + std::to_string(s) + ".db");
        EXPECT_EQ(read_all(store.backups / *r), read_all(tmp.path() / "any.bin"));
    }
    // A localhost file URL is accepted. The fourth import pushes out the oldest of the imported
    // copies, leaving 2 to 4.
    auto fourth = import_backup(store.backups, "file://localhost" + (tmp.path() / "any.bin").string(), 4000);
    ASSERT_TRUE(fourth.ok()) << fourth.error();
    EXPECT_EQ(names_in(store.backups),
              (std::vector<std::string>{"trekmoor-imported-000000000002.db", "trekmoor-imported-000000000003.db",
                                        "trekmoor-imported-000000000004.db"}));
}

TEST_F(Restore, ImportFailuresLeaveNoWorkingFile) {
    auto missing = import_backup(store.backups, (tmp.path() / "missing.db").string(), 1000);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().starts_with("Couldn't open that file: ")) << missing.error();

    fs::create_directories(tmp.path() / "a folder");
    // A folder is refused as not a regular file before anything is copied.
    auto folder = import_backup(store.backups, (tmp.path() / "a folder").string(), 1000);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Couldn't open that file: it is not a regular file");
    EXPECT_TRUE(names_in(store.backups).empty());

    // A file URL naming another host does not resolve to a local path, so it is refused.
    auto remote = import_backup(store.backups, "file://elsewhere/share/x.db", 1000);
    ASSERT_FALSE(remote.ok());
    EXPECT_TRUE(remote.error().starts_with("Couldn't open that file: ")) << remote.error();
}

TEST_F(Restore, AnExportFromAnotherPcIsImportedThenRestoredWithItsKey) {
    Store other(tmp.path() / "other");
    other.set_setting("marker", "travelled");
    const fs::path file = tmp.path() / "from-other.db";
    // The export is encrypted with the other store's key, so it only restores here when that key
    // is given.
    ASSERT_TRUE(export_backup(*other.state, other.backups, file.string(), 1).ok());

    auto name = import_backup(store.backups, file.string(), 5000);
    ASSERT_TRUE(name.ok()) << name.error();
    auto list = list_backups(store.backups);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    // The imported file shows up under the name that import_backup returned.
    EXPECT_EQ(list->front().name, *name);

    auto needs = restore(*name);
    ASSERT_FALSE(needs.ok());
    EXPECT_EQ(needs.error(), "backup-needs-key");
    // The raw key is accepted here, not just its display form.
    ASSERT_TRUE(restore(*name, other.key).ok());
    EXPECT_EQ(store.setting("marker"), "travelled");
    expect_no_plain_file(store.backups);
}

TEST(PathFromUri, PlainPathsAndFileUrls) {
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    // Windows drive paths and colons inside names stay paths. Percent escapes, UTF-8 bytes
    // included, are decoded, and the scheme is matched without regard to case. An empty or
    // localhost host and the single-slash form are accepted, and the query and fragment are
    // dropped. An invalid escape such as "100%" is kept as written. Other hosts, an encoded or
    // literal NUL, and other schemes are refused. The last case passes length 8 so the NUL and the
    // "b" after it stay in the string.
    const std::vector<Case> cases = {
        {"/home/a/b.db", "/home/a/b.db"},
        {"relative/b.db", "relative/b.db"},
        {"C:\\Users\\a\\b.db", "C:\\Users\\a\\b.db"},  // one-letter scheme: a drive, so a path
        {"/tmp/a:b.db", "/tmp/a:b.db"},
        {"file:///tmp/my%20file.db", "/tmp/my file.db"},
        {"FILE:///tmp/x.db", "/tmp/x.db"},
        {"file://localhost/tmp/x.db", "/tmp/x.db"},
        {"file:/tmp/x.db", "/tmp/x.db"},
        {"file:///tmp/%E2%82%B9.db", "/tmp/\xE2\x82\xB9.db"},
        {"file:///tmp/x.db?query#frag", "/tmp/x.db"},
        {"file:///tmp/100%.db", "/tmp/100%.db"},
        {"file://server/share/x.db", std::nullopt},
        {"file:///tmp/a%00b.db", std::nullopt},
        {"content://media/external/1", std::nullopt},
        {"https://example.invalid/x.db", std::nullopt},
        {std::string("/tmp/a\0b", 8), std::nullopt},
    };
    // Each case either expects exactly that path or expects a refusal.
    for (const auto& c : cases) {
        auto r = path_from_uri(c.uri);
        if (c.path) {
            ASSERT_TRUE(r.ok()) << c.uri << ": " << r.error();
            EXPECT_EQ(r->string(), *c.path) << c.uri;
        } else {
            EXPECT_FALSE(r.ok()) << c.uri;
        }
    }
}

}  // namespace
}  // namespace trekmoor::backup

namespace trekmoor::backup {
namespace {

using namespace testing;

// The data store's own refusals reach every command that needs the key or the connection,
// in the order the commands take them: the key first, then the connection.
TEST(DataStoreRefusals, BrokenLocksAndNoConnection) {
    TempDir tmp;
    TempDir elsewhere;  // the export's target, outside the data folder
    const fs::path backups = tmp.path() / "backups";
    // The message every command gives once a lock of the data store has been broken by an
    // exception.
    const std::string unavailable = "The database is unavailable after an earlier error. Restart Trekmoor.";
    // Runs backup_now, restore and export against one state and collects each error in that order,
    // or "ok".
    auto run_all = [&](db::DbState& state) {
        std::vector<std::string> errors;
        auto b = backup_now(state, backups, "2026-03-14", "2026-W11", std::nullopt);
        errors.push_back(b.ok() ? "ok" : b.error());
        auto r = restore_backup(state, backups, "me", "trekmoor-daily-2026-03-14.db", std::nullopt, 1);
        errors.push_back(r.ok() ? "ok" : r.error());
        auto e = export_backup(state, backups, (elsewhere.path() / "out.db").string(), 1);
        errors.push_back(e.ok() ? "ok" : e.error());
        return errors;
    };

    {  // A key is known but no connection is open.
        // A key is set but no connection was opened, so all three commands answer that the
        // database is not open.
        db::DbState state(tmp.path(), platform::KeyProtection(tmp.path() / "config"));
        ASSERT_TRUE(state.set_status(db::StatusRecord::open(db::make_data_key())).ok());
        EXPECT_EQ(run_all(state), std::vector<std::string>(3, "The database is not open."));
    }
    {  // The status lock was broken: the key cannot be read.
        db::DbState state(tmp.path(), platform::KeyProtection(tmp.path() / "config"));
        ASSERT_TRUE(state.set_status(db::StatusRecord::open(db::make_data_key())).ok());
        try {
            // The callback throws while the status lock is held. Afterwards all three commands
            // report the store unavailable instead of using it.
            state.hold_status_lock([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(run_all(state), std::vector<std::string>(3, unavailable));
    }
    {  // The connection lock was broken.
        db::DbState state(tmp.path(), platform::KeyProtection(tmp.path() / "config"));
        ASSERT_TRUE(state.set_status(db::StatusRecord::open(db::make_data_key())).ok());
        try {
            // The same as above for the connection lock, with the same answer from all three
            // commands.
            state.hold_connection_lock([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(run_all(state), std::vector<std::string>(3, unavailable));
    }
    {  // Locked: no key. The key is asked for before the stamps are checked.
        db::DbState state(tmp.path(), platform::KeyProtection(tmp.path() / "config"));
        ASSERT_TRUE(state.set_status(db::StatusRecord::locked("no key")).ok());
        EXPECT_EQ(run_all(state), std::vector<std::string>(3, "The data file is locked."));
        // The day and week stamps are invalid, yet the answer is still "locked", because the key
        // is asked for first.
        auto b = backup_now(state, backups, "bad", "bad", std::nullopt);
        EXPECT_EQ(b.error(), "The data file is locked.");
    }
    // No refusal got as far as creating the backups folder.
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(Restore, ExportThatCannotBeWrittenToTheEnd) {
    // /dev/full accepts the open but fails every write, which is how a write that cannot finish is
    // reached; systems without it skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    auto r = export_backup(*store.state, store.backups, "/dev/full", 1);
    ASSERT_FALSE(r.ok());
    // The failure shows up as a write error, not an open error, and the temporary copy is still
    // removed.
    EXPECT_TRUE(r.error().starts_with("Writing the backup failed: ")) << r.error();
    // The temporary copy goes also after a failure.
    EXPECT_TRUE(names_in(store.backups).empty());
}

TEST_F(Restore, ACopyThatTheOnlineBackupRefusesLeavesTheLiveDataAsItWas) {
    // A plain database with 1024-byte pages cannot be copied page by page into the live file
    // (4096-byte pages, write-ahead logging).
    const std::string name = "trekmoor-weekly-2016-W01.db";
    {
        auto c = db::open_database(store.backups / name, std::nullopt);
        ASSERT_TRUE(c.ok());
        exec_on(c->get(), "PRAGMA page_size = 1024");
        exec_on(c->get(), "PRAGMA foreign_keys = ON");
        // The file is migrated to version 14 only after the page size is set, so its tables are
        // stored in 1024-byte pages.
        ASSERT_TRUE(db::migrate_to(c->get(), 14).ok());
        exec_on(c->get(), "INSERT INTO setting (id, value, created_at, updated_at) VALUES ('marker', 'small pages', "
                          "'2016-01-01T00:00:00.000Z', '2016-01-01T00:00:00.000Z')");
        ASSERT_EQ(query_text_on(c->get(), "PRAGMA page_size"), "1024");
    }
    auto r = restore(name);
    ASSERT_FALSE(r.ok());
    // The page-by-page copy into the live file fails, and the error comes through with the
    // "Restoring failed: " prefix.
    EXPECT_TRUE(r.error().starts_with("Restoring failed: ")) << r.error();
    EXPECT_EQ(store.setting("marker"), "live");
    // The live data keeps its marker and passes its integrity check after the failed copy.
    EXPECT_EQ(store.query_text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(count_prefix("trekmoor-prerestore-"), 1u);  // made before the copy was tried
    for (const auto& n : names_in(store.backups)) EXPECT_FALSE(n.ends_with(".restoring")) << n;
}

}  // namespace
}  // namespace trekmoor::backup
