// Key forms, the header probe, opening and configuring connections, the key file, and the
// routines that make encrypted copies.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "db/file.hpp"
#include "db/platform_words.hpp"
#include "db/schema.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::kKeyA;
using testing::kKeyB;
using testing::kPlainHeader;
using testing::RawDb;
using testing::read_bytes;
using testing::StoreTest;
using testing::write_bytes;

// The canonical form that normalize_key must produce: 64 lower-case hex digits.
const std::string kCanonical = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Accepted forms differ from the canonical one only in letter case, hyphens (leading and trailing
// ones included) and characters with the Unicode White_Space property, all of which are dropped.
// Refused forms have a wrong digit count, a character that is not ASCII hex, a dash that is not a
// hyphen, or bytes that are not valid white space.
TEST(NormalizeKey, AcceptsTypedFormsAndRefusesTheRest) {
    const std::string display = "01234567-89ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF";
    struct Case {
        std::string typed;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {kCanonical, true},
        {display, true},
        {"01234567-89abCDef-01234567-89ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF\n", true},
        {"  01234567 89ABCDEF\t01234567 89ABCDEF 01234567 89ABCDEF 01234567 89ABCDEF\r\n", true},
        {"01234567\u00A089ABCDEF\u300001234567\u202F89ABCDEF\u200A01234567\u205F89ABCDEF\u202801234567\u008589ABCDEF",
         true},
        {"-" + kCanonical + "--", true},
        {"01234567\u201389ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF", false},  // en dash
        {kCanonical.substr(1), false},                                                           // 63 digits
        {kCanonical + "0", false},                                                               // 65 digits
        {kCanonical.substr(1) + "g", false},
        {"\uFF10" + kCanonical.substr(1), false},  // full-width zero
        {kCanonical.substr(1) + "\u200B", false},  // zero-width space has no White_Space property
        {std::string("\xC0\xA0") + kCanonical, false},  // an overlong space is not white space
        {"", false},
    };
    for (const Case& tc : cases) {
        auto key = normalize_key(tc.typed);
        if (tc.accepted) {
            // ASSERT stops this test before the dereference below when no key came back.
            ASSERT_TRUE(key.has_value()) << tc.typed;
            EXPECT_EQ(*key, kCanonical) << tc.typed;
        } else {
            EXPECT_FALSE(key.has_value()) << tc.typed;
        }
    }
}

// Sixty-four digits in eight groups of eight, joined by seven hyphens, gives 64 + 7 = 71
// characters. The display form normalizes back to the original key.
TEST(DisplayKey, IsEightUpperCaseGroupsOfEight) {
    EXPECT_EQ(display_key(kCanonical),
              "01234567-89ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF-01234567-89ABCDEF");
    EXPECT_EQ(display_key(kCanonical).size(), 71u);
    EXPECT_EQ(normalize_key(display_key(kKeyB)), kKeyB);
}

TEST(MakeDataKey, IsSixtyFourLowerCaseHexDigitsAndFresh) {
    std::string a = make_data_key();
    std::string b = make_data_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Normalizing a fresh key leaves it unchanged, so make_data_key already returns the canonical
    // form.
    EXPECT_EQ(normalize_key(a), a);
    EXPECT_NE(a, b);
}

// Valid UTF-8 passes through unchanged. A stray 0xFF byte becomes the three-byte replacement
// character, and the encoded surrogate becomes three of them, one for each of its bytes.
TEST(PathText, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(path_text("/tmp/caf\xC3\xA9"), "/tmp/caf\xC3\xA9");
    EXPECT_EQ(path_text("/tmp/a\xFF" "b"), "/tmp/a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    // A lead byte with no continuation byte is invalid, while a complete four-byte sequence is
    // valid.
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

class FileTest : public StoreTest {};

// kPlainHeader is 16 bytes, "SQLite format 3" plus a NUL. A missing file or an empty one reads as
// Empty. The exact header, with or without more bytes after it, reads as Plain. Fifteen bytes, a
// wrong sixteenth byte or a single byte read as Other.
TEST_F(FileTest, ProbeHeaderTellsEmptyPlainAndOther) {
    const auto p = data_dir() / "probe";
    EXPECT_EQ(*probe_header(p), Header::Empty);  // missing
    write_bytes(p, "");
    EXPECT_EQ(*probe_header(p), Header::Empty);
    write_bytes(p, kPlainHeader);
    EXPECT_EQ(*probe_header(p), Header::Plain);
    write_bytes(p, kPlainHeader + "more bytes after the header");
    EXPECT_EQ(*probe_header(p), Header::Plain);
    write_bytes(p, kPlainHeader.substr(0, 15));
    EXPECT_EQ(*probe_header(p), Header::Other);
    write_bytes(p, "SQLite format 3X");
    EXPECT_EQ(*probe_header(p), Header::Other);
    write_bytes(p, "x");
    EXPECT_EQ(*probe_header(p), Header::Other);

    const auto dir = data_dir() / "a-folder";
    std::filesystem::create_directory(dir);
    // A folder gives an error whose text is the system message for EISDIR.
    auto error = probe_header(dir);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error(), std::strerror(EISDIR));
}

// A wrong key and no key give the same "wrong-key" error. So does opening a plain file with a key,
// and so does a file of 4,096 identical bytes. A folder that does not exist gives the engine's own
// open message instead.
TEST_F(FileTest, OpenDatabaseTellsAWrongOrMissingKey) {
    {
        RawDb raw(data_file(), kKeyA);
        ASSERT_EQ(raw.exec("CREATE TABLE t (a); INSERT INTO t VALUES (42)"), "");
    }
    EXPECT_EQ(*probe_header(data_file()), Header::Other);

    auto good = open_database(data_file(), kKeyA);
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(open_database(data_file(), kKeyB).error(), "wrong-key");
    EXPECT_EQ(open_database(data_file(), std::nullopt).error(), "wrong-key");

    const auto plain = data_dir() / "plain.db";
    { RawDb raw(plain); raw.exec("CREATE TABLE t (a)"); }
    EXPECT_TRUE(open_database(plain, std::nullopt).ok());
    EXPECT_EQ(open_database(plain, kKeyA).error(), "wrong-key");

    const auto garbage = data_dir() / "garbage.db";
    write_bytes(garbage, std::string(4096, '\x5A'));
    EXPECT_EQ(open_database(garbage, std::nullopt).error(), "wrong-key");

    auto missing_folder = open_database(data_dir() / "no-such-folder" / "x.db", kKeyA);
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error(), "unable to open database file");
}

// Opening creates the file but writes nothing to it: the size is still zero until the first write.
TEST_F(FileTest, OpenDatabaseCreatesAnEmptyFileThatStaysEmptyUntilWritten) {
    auto conn = open_database(data_file(), kKeyA);
    ASSERT_TRUE(conn.ok());
    EXPECT_TRUE(std::filesystem::exists(data_file()));
    EXPECT_EQ(std::filesystem::file_size(data_file()), 0u);
}

// The expected values use SQLite's own encodings: synchronous 2 is FULL, and a negative cache_size
// is a size in KiB.
TEST_F(FileTest, ConfigureSetsWalFullSyncForeignKeysAndTimeOut) {
    auto conn = open_database(data_file(), kKeyA);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(configure(conn->get()).ok());
    sqlite3* db = conn->get();
    auto pragma = [db](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_step(stmt);
        std::string v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return v;
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA synchronous"), "2");
    EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "5000");
    EXPECT_EQ(pragma("PRAGMA cache_size"), "-" + std::to_string(kCacheKiB));
}

TEST_F(FileTest, ConfigureFailsWhenWalIsNotAvailable) {
    // An in-memory database answers "memory" to the WAL request.
    Connection conn;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    conn = Connection(raw);
    Status done = configure(conn.get());
    ASSERT_FALSE(done.ok());
    // The error message names the journal mode that the engine actually reported.
    EXPECT_EQ(done.error(), "Could not switch the database to WAL mode (got memory).");
}

TEST_F(FileTest, OpenDataFileMigratesAndClosesOnFailure) {
    auto conn = open_data_file(data_file(), kKeyA);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // The connection is closed before RawDb opens the same file.
    conn->close();
    RawDb raw(data_file(), kKeyA);
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "15");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM template_item"), "37");
    // Raising user_version above the one this code migrates to makes open_data_file refuse the
    // file.
    raw.exec("PRAGMA user_version = 20");
    EXPECT_EQ(open_data_file(data_file(), kKeyA).error(),
              "This data file was made by a newer version of Trekmoor (data version 20). Install the newer version to "
              "open it.");
    EXPECT_EQ(open_data_file(data_file(), kKeyB).error(), "wrong-key");
}

// migrate alone leaves these indexes out, and open_data_file adds them.
TEST_F(FileTest, OpenDataFileIndexesTheChildKeysThatDeletionsLookUp) {
    // A file made before the indexes existed: migrated, but never opened as the data file.
    {
        auto made = open_database(data_file(), kKeyA);
        ASSERT_TRUE(made.ok()) << made.error();
        ASSERT_TRUE(migrate(made->get()).ok());
    }
    // Joins the last column, the plan's detail text, of every EXPLAIN QUERY PLAN row into one
    // string, one row per line.
    const auto plan = [&](RawDb& raw, const std::string& query) {
        std::string text;
        for (auto& row : raw.rows("EXPLAIN QUERY PLAN " + query)) text += row.back() + "\n";
        return text;
    };
    {
        RawDb raw(data_file(), kKeyA);
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('expense_item', 'checklist_item_template', "
                             "'item_deleted', 'expense_deleted', 'checklist_item_deleted')"),
                  "0");
        // With no "USING" in the plan, the look-up scans the whole table.
        EXPECT_EQ(plan(raw, "SELECT 1 FROM expense WHERE item_id = 'x'").find("USING"), std::string::npos);
    }
    // The second pass shows that reopening finds the indexes already in place and still passes
    // every check.
    for (int open = 0; open < 2; ++open) {  // the second open finds them and changes nothing
        auto conn = open_data_file(data_file(), kKeyA);
        ASSERT_TRUE(conn.ok()) << conn.error();
        conn->close();
        RawDb raw(data_file(), kKeyA);
        for (auto& [index, table, column] : std::vector<std::array<std::string, 3>>{
                 {"expense_item", "expense", "item_id"}, {"checklist_item_template", "checklist_item", "template_id"}}) {
            EXPECT_EQ(raw.scalar("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = '" + index + "'"), table);
            EXPECT_EQ(raw.rows("PRAGMA index_info(" + index + ")").at(0).at(2), column) << index;
            // The look-up the engine makes for each deleted parent row uses it.
            EXPECT_NE(plan(raw, "SELECT 1 FROM " + table + " WHERE " + column + " = 'x'").find("INDEX " + index),
                      std::string::npos)
                << index;
        }
        // The purge's search for rows deleted before the cut-off reads only the deleted rows.
        for (const std::string table : {"item", "expense", "checklist_item"}) {
            // The purge's delete plan must go through the table's "_deleted" index.
            EXPECT_NE(plan(raw, "DELETE FROM " + table + " WHERE deleted_at IS NOT NULL AND deleted_at < 'x'")
                          .find("INDEX " + table + "_deleted"),
                      std::string::npos)
                << table;
        }
    }
}

// The key is written to a working "travel.key.tmp" first, and that file is gone on success. The
// sealed bytes must not contain the key text. Unprotecting with the same label gives back exactly
// the 64 characters, while another account's protection gives nothing back.
TEST_F(FileTest, SaveKeyFileWritesTheProtectedKeyThroughAWorkingFile) {
    ASSERT_TRUE(save_key_file(key_file(), kKeyA, protection()).ok());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "travel.key.tmp"));
    std::string sealed = read_bytes(key_file());
    EXPECT_EQ(sealed.find(kKeyA), std::string::npos);  // never in the clear
    platform::Bytes bytes(sealed.begin(), sealed.end());
    auto plain = protection().unprotect(bytes, platform::kDataKeyLabel);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(std::string(plain->begin(), plain->end()), kKeyA);  // exactly the 64 characters
    EXPECT_FALSE(other_account().unprotect(bytes, platform::kDataKeyLabel).has_value());

    // Replacing keeps one file with the new key.
    ASSERT_TRUE(save_key_file(key_file(), kKeyB, protection()).ok());
    std::string again = read_bytes(key_file());
    auto replaced = protection().unprotect(platform::Bytes(again.begin(), again.end()), platform::kDataKeyLabel);
    EXPECT_EQ(std::string(replaced->begin(), replaced->end()), kKeyB);
}

// Three separate failures. Protection fails because the configuration home is a file (ENOTDIR),
// and then no key file is left behind. The working file cannot be created under a file (ENOTDIR).
// The final rename meets a non-empty folder (EISDIR).
TEST_F(FileTest, SaveKeyFileFailures) {
    // No place for the wrapping key: the configuration home is a file.
    write_bytes(tmp_.path() / "config-file", "x");
    platform::KeyProtection broken(tmp_.path() / "config-file");
    Status no_protect = save_key_file(key_file(), kKeyA, broken);
    ASSERT_FALSE(no_protect.ok());
    EXPECT_EQ(no_protect.error(), words::cannot_protect(ENOTDIR));
    EXPECT_EQ(no_protect.error(), "The system could not protect the encryption key (error " + std::to_string(ENOTDIR) + ").");
    EXPECT_FALSE(std::filesystem::exists(key_file()));

    // The working file cannot be made.
    write_bytes(data_dir() / "not-a-folder", "x");
    Status no_write = save_key_file(data_dir() / "not-a-folder" / "travel.key", kKeyA, protection());
    EXPECT_EQ(no_write.error(), std::string("Could not save the encryption key: ") + std::strerror(ENOTDIR));

    // The rename fails: a folder with something in it stands where the key file goes.
    std::filesystem::create_directories(key_file() / "inside");
    Status no_rename = save_key_file(key_file(), kKeyA, protection());
    EXPECT_EQ(no_rename.error(), std::string("Could not save the encryption key: ") + std::strerror(EISDIR));
}

TEST_F(FileTest, RemoveIfExists) {
    const auto p = data_dir() / "file";
    // A path that does not exist counts as success.
    EXPECT_TRUE(remove_if_exists(p).ok());
    write_bytes(p, "x");
    EXPECT_TRUE(remove_if_exists(p).ok());
    EXPECT_FALSE(std::filesystem::exists(p));
    const auto dir = data_dir() / "folder";
    std::filesystem::create_directory(dir);
    // The message includes the path as well as the system error text.
    EXPECT_EQ(remove_if_exists(dir).error(), "Could not remove " + dir.string() + ": " + std::strerror(EISDIR));
}

// A plain database in WAL mode whose last rows are still only in its -wal file.
void make_plain_with_wal(const std::filesystem::path& path, int rows) {
    RawDb raw(path);
    ASSERT_EQ(raw.exec("PRAGMA journal_mode = WAL"), "");
    ASSERT_EQ(raw.exec("CREATE TABLE t (n INTEGER, s TEXT)"), "");
    // The checkpoint moves the table creation into the main file, so only the inserts below stay
    // in the -wal file.
    ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
    for (int i = 0; i < rows; ++i) {
        raw.exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
    }
    // Turning off the checkpoint at close keeps the inserted rows in the -wal file once the
    // connection closes.
    sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

TEST_F(FileTest, CopyEncryptedOfAPlainFile) {
    const auto src = data_dir() / "plain.db";
    make_plain_with_wal(src, 20);
    ASSERT_GT(std::filesystem::file_size(data_dir() / "plain.db-wal"), 0u);
    const auto target = data_dir() / "copy.db";
    write_bytes(target, "an old file in the way");
    // The old file standing at the target is replaced rather than added to.
    ASSERT_TRUE(copy_encrypted(src, std::nullopt, target, kKeyA).ok());
    EXPECT_NE(read_bytes(target, 16), kPlainHeader);
    EXPECT_EQ(*probe_header(target), Header::Other);
    RawDb copy(target, kKeyA);
    // The copy includes the rows that were only in the -wal file: 20 rows holding 0 to 19, whose
    // sum is 190.
    EXPECT_EQ(copy.scalar("SELECT count(*) || '/' || sum(n) FROM t"), "20/190");
    // The copy is in the default "delete" journal mode, not WAL.
    EXPECT_EQ(copy.scalar("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(open_database(target, std::nullopt).error(), "wrong-key");
    EXPECT_EQ(open_database(target, kKeyB).error(), "wrong-key");
}

TEST_F(FileTest, CopyEncryptedChangesOrKeepsTheKey) {
    const auto src = data_dir() / "src.db";
    {
        // open_data_file migrates the new source, so the copies below must carry the migrated
        // contents.
        auto conn = open_data_file(src, kKeyA);
        ASSERT_TRUE(conn.ok());
    }
    const auto same = data_dir() / "same.db";
    ASSERT_TRUE(copy_encrypted(src, kKeyA, same, kKeyA).ok());
    EXPECT_TRUE(open_database(same, kKeyA).ok());
    EXPECT_NE(read_bytes(same, 16), kPlainHeader);

    const auto other = data_dir() / "other.db";
    ASSERT_TRUE(copy_encrypted(src, kKeyA, other, kKeyB).ok());
    EXPECT_EQ(open_database(other, kKeyA).error(), "wrong-key");
    RawDb raw(other, kKeyB);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM template_item"), "37");
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "15");
    EXPECT_NE(read_bytes(other, 16), kPlainHeader);
}

// A target path holding a 0xFF byte is refused before any file is created.
TEST_F(FileTest, CopyEncryptedRefusesATargetPathThatIsNotUnicode) {
    const auto src = data_dir() / "src.db";
    { RawDb raw(src); raw.exec("CREATE TABLE t (a)"); }
    const auto target = data_dir() / "bad\xFFname.db";
    Status done = copy_encrypted(src, std::nullopt, target, kKeyA);
    EXPECT_EQ(done.error(), "The folder path contains unsupported characters.");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FileTest, CopyEncryptedRemovesTheTargetOnFailure) {
    const auto src = data_dir() / "src.db";
    { RawDb raw(src, kKeyA); raw.exec("CREATE TABLE t (a)"); }
    const auto target = data_dir() / "copy.db";
    write_bytes(target, "old");
    // Opening the source with the wrong key fails, and the old file at the target is removed as
    // well.
    EXPECT_EQ(copy_encrypted(src, kKeyB, target, kKeyA).error(), "wrong-key");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FileTest, EncryptFileInPlaceReplacesThePlainFileAndItsCompanions) {
    make_plain_with_wal(data_file(), 30);
    ASSERT_TRUE(std::filesystem::exists(data_dir() / "travel.db-wal"));
    // The plain file, its -wal and -shm files and the ".encrypting" working copy are replaced by
    // one encrypted file.
    ASSERT_TRUE(encrypt_file_in_place(data_file(), kKeyA).ok());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "travel.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "travel.db-shm"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "travel.db.encrypting"));
    EXPECT_NE(read_bytes(data_file(), 16), kPlainHeader);
    RawDb raw(data_file(), kKeyA);
    // max(s) compares text, so "row 9" sorts after "row 29". This confirms that all 30 rows, 0 to
    // 29, survived the encryption.
    EXPECT_EQ(raw.scalar("SELECT count(*) || '/' || max(s) FROM t"), "30/row 9");
}

TEST_F(FileTest, EncryptFileInPlaceLeavesThePlainFileWhenTheCopyFails) {
    make_plain_with_wal(data_file(), 3);
    // A non-empty folder at the working-copy path makes the copy fail when it tries to clear that
    // path. The plain file stays as it was.
    std::filesystem::create_directories(data_dir() / "travel.db.encrypting" / "x");
    Status done = encrypt_file_in_place(data_file(), kKeyA);
    EXPECT_EQ(done.error(), "Could not remove " + (data_dir() / "travel.db.encrypting").string() + ": " +
                                std::strerror(EISDIR));
    EXPECT_EQ(read_bytes(data_file(), 16), kPlainHeader);
}

}  // namespace
}  // namespace trekmoor::db
