// The start-up decision tree, unlock_with_key and encryption_key.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "db/file.hpp"
#include "db/platform_words.hpp"
#include "db/schema.hpp"
#include "db/startup.hpp"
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

// The exact texts the start-up code is expected to put in key_problem or return from
// unlock_with_key; the tests compare whole strings, so any change of wording there must be made
// here too.
constexpr const char* kNoSavedKey = "The data file is encrypted, but this PC has no saved key for it.";
constexpr const char* kDamaged = "The encryption key file is damaged.";
constexpr const char* kSavedKeyWrong = "The saved key doesn't open this data file.";
// unlock_with_key returns this before it tries the key at all, even when the state is already open
// (see AlreadyOpenAnswersSuccessWithoutChecking).
constexpr const char* kNotAKey =
    "That isn't a Trekmoor key. A key has 64 letters and digits (0\u20139 and A\u2013F), shown in 8 groups of 8.";
constexpr const char* kTypedKeyWrong = "That key doesn't open this data file. Check it and try again.";
// Reported whenever protection().unprotect rejects the key file's bytes: a file sealed for another
// account, random bytes and an empty file all end here, while a file that unseals to bad text gets
// kDamaged instead.
constexpr const char* kCannotUnprotect =
    "The saved encryption key can't be unlocked by this user account. This happens after moving to a new PC.";

class StartupTest : public StoreTest {
protected:
    // Builds a fresh DbState each call by running the whole start-up decision against the
    // fixture's data directory and this account's protection, so a test can start twice on the
    // same files.
    std::shared_ptr<DbState> start() { return open_at_startup(data_dir(), protection()); }

    // The key the key file holds, read back with this account's protection.
    std::optional<std::string> saved_key() {
        // Reads the file's raw sealed bytes; a key file that this account cannot unseal gives
        // nullopt, so EXPECT_EQ(saved_key(), kKeyA) fails cleanly instead of dereferencing
        // nothing.
        std::string sealed = read_bytes(key_file());
        auto plain = protection().unprotect(platform::Bytes(sealed.begin(), sealed.end()), platform::kDataKeyLabel);
        if (!plain) return std::nullopt;
        return std::string(plain->begin(), plain->end());
    }

    void write_key_file(const std::string& text, const platform::KeyProtection& with) {
        // Sealing with other_account() instead of protection() yields a key file this account
        // cannot unprotect; the label must match the one saved_key and start-up use.
        auto sealed = with.protect(platform::Bytes(text.begin(), text.end()), platform::kDataKeyLabel);
        // An ASSERT in a void helper only returns from the helper; the calling test keeps running
        // after the recorded failure.
        ASSERT_TRUE(sealed.ok());
        write_bytes(key_file(), std::string(sealed.bytes.begin(), sealed.bytes.end()));
    }

    // An encrypted data file at version 14 holding one person.
    void make_encrypted(const std::string& key) {
        // The key is passed straight to open_data_file, so the new file is encrypted under it; no
        // key file is written, which leaves each test to decide what the key file holds.
        auto conn = open_data_file(data_file(), key);
        ASSERT_TRUE(conn.ok()) << conn.error();
        ASSERT_EQ(sqlite3_exec(conn->get(),
                               "INSERT INTO person (id, name, kind, weight, created_at, updated_at) VALUES ('p1', "
                               "'Asha', 'adult', 1, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    // An open state: no error or key problem, encrypted, and with_connection actually runs its
    // callback.
    static void expect_open(DbState& state) {
        auto s = state.status();
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s->open_error, std::nullopt);
        EXPECT_EQ(s->key_problem, std::nullopt);
        EXPECT_FALSE(s->needs_key);
        EXPECT_TRUE(s->encrypted);
        EXPECT_TRUE(state.with_connection([](sqlite3*) { return ok_status(); }).ok());
    }
    // A locked state reports needs_key with the reason in key_problem and encrypted false; both
    // guards refuse with fixed texts rather than the reason.
    static void expect_locked(DbState& state, const std::string& reason) {
        auto s = state.status();
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s->open_error, std::nullopt);
        EXPECT_EQ(s->key_problem, reason);
        EXPECT_TRUE(s->needs_key);
        EXPECT_FALSE(s->encrypted);
        EXPECT_EQ(state.with_connection([](sqlite3*) { return ok_status(); }).error(), "The database is not open.");
        EXPECT_EQ(state.get_data_key().error(), "The data file is locked.");
    }
    // Unlike the locked case, a failed open is echoed verbatim by with_connection itself, and
    // needs_key stays false because no key can help.
    static void expect_failed(DbState& state, const std::string& reason) {
        auto s = state.status();
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s->open_error, reason);
        EXPECT_EQ(s->key_problem, std::nullopt);
        EXPECT_FALSE(s->needs_key);
        EXPECT_FALSE(s->encrypted);
        EXPECT_EQ(state.with_connection([](sqlite3*) { return ok_status(); }).error(), reason);
    }
};

TEST_F(StartupTest, FirstStartWithNoFiles) {
    auto state = start();
    expect_open(*state);
    auto key = saved_key();
    ASSERT_TRUE(key.has_value());
    // The saved form is already the normal form, so normalizing it again changes nothing.
    EXPECT_EQ(normalize_key(*key), key);
    EXPECT_EQ(*state->get_data_key(), *key);
    // The first 16 bytes differ from the plain database header, which shows the new file is
    // encrypted; the size check below makes sure this is not just a short read.
    EXPECT_NE(read_bytes(data_file(), 16), kPlainHeader);
    EXPECT_EQ(read_bytes(data_file(), 16).size(), 16u);
    // No temporary key file is left beside the real one after the key is saved.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "travel.key.tmp"));
    // Dropping the state closes its connection before the file is opened a second time.
    state.reset();
    RawDb raw(data_file(), *key);
    // A new database comes with 9 seeded categories.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM category"), "9");
}

TEST_F(StartupTest, PlainFileFromAnEarlierVersionIsEncryptedInPlace) {
    {
        RawDb raw(data_file());
        // WAL mode, migration to version 2 and a truncating checkpoint put the schema into the
        // main file, so the insert that follows lands only in the -wal companion.
        ASSERT_EQ(raw.exec("PRAGMA journal_mode = WAL"), "");
        ASSERT_TRUE(migrate_to(raw.get(), 2).ok());
        ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
        ASSERT_EQ(raw.exec("INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, "
                           "created_at, updated_at) VALUES ('t1', 'Goa', '2024-01-01', '2024-01-05', 'INR', 'INR', "
                           "'#111111', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')"),
                  "");
        // Stops the close from checkpointing, so the inserted row stays in the WAL when start-up
        // finds the file.
        sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    // The last row is still only in the -wal companion.
    ASSERT_GT(std::filesystem::file_size(data_dir() / "travel.db-wal"), 0u);
    ASSERT_TRUE(std::filesystem::exists(data_dir() / "travel.db-shm"));
    const std::string old_wal = read_bytes(data_dir() / "travel.db-wal");

    auto state = start();
    expect_open(*state);
    // The intermediate copy made while encrypting is removed once the data file is replaced.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "travel.db.encrypting"));
    EXPECT_NE(read_bytes(data_file(), 16), kPlainHeader);
    // The WAL may be gone or rewritten; if it is still there it must no longer be the old plain
    // one.
    if (std::filesystem::exists(data_dir() / "travel.db-wal")) {
        EXPECT_NE(read_bytes(data_dir() / "travel.db-wal"), old_wal);
    }
    const std::string key = *saved_key();
    state.reset();
    RawDb raw(data_file(), key);
    // The row from the WAL survived; 'personal' and the empty item table come from migrations
    // after version 2, so the file was migrated as well as encrypted.
    EXPECT_EQ(raw.scalar("SELECT name || '/' || kind || '/' || booking_count FROM trip, (SELECT count(*) AS "
                         "booking_count FROM item)"),
              "Goa/personal/0");
    // 15 is the version start-up migrates to; 16 counts as newer (see
    // NewerDataFileFailsAndIsLeftAlone).
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "15");
}

TEST_F(StartupTest, EncryptedFileWithoutAKeyFileIsLocked) {
    make_encrypted(kKeyA);
    auto state = start();
    expect_locked(*state, kNoSavedKey);
    // Start-up creates no key file while locked; only a typed key that opens the file leads to
    // one.
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(StartupTest, KeyFileOfAnotherAccountIsLockedThenUnlockedByTheTypedKey) {
    make_encrypted(kKeyA);
    write_key_file(kKeyA, other_account());
    const std::string foreign = read_bytes(key_file());
    auto state = start();
    expect_locked(*state, kCannotUnprotect);
    EXPECT_EQ(read_bytes(key_file()), foreign);  // never deleted or rewritten while locked

    // The key is typed in display form, with groups and hyphens.
    ASSERT_TRUE(unlock_with_key(*state, display_key(kKeyA)).ok());
    expect_open(*state);
    EXPECT_EQ(saved_key(), kKeyA);  // rewritten for this account
    // encryption_key gives the display form, not the 64-character saved form.
    EXPECT_EQ(*encryption_key(*state), display_key(kKeyA));
}

TEST_F(StartupTest, ZeroLengthDataFileWithAValidKeyFileGetsANewDatabase) {
    write_key_file(kKeyA, protection());
    // A zero-length data file counts as no database: a new one is made with the key already saved
    // instead of a new key.
    write_bytes(data_file(), "");
    auto state = start();
    expect_open(*state);
    EXPECT_EQ(*state->get_data_key(), kKeyA);
    state.reset();
    RawDb raw(data_file(), kKeyA);
    // A new database comes with 5 seeded settings.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM setting"), "5");
}

TEST_F(StartupTest, DamagedKeyFiles) {
    make_encrypted(kKeyA);
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string reason;
    };
    // The cases run in order on the same files, each one overwriting the key file: bytes that
    // cannot be unsealed give kCannotUnprotect, while sealed text that is not a 64-digit key,
    // including one with a leading byte that is not UTF-8, gives kDamaged.
    const std::vector<Case> cases = {
        {"random bytes", [&] { write_bytes(key_file(), std::string(80, '\x17')); }, kCannotUnprotect},
        {"empty", [&] { write_bytes(key_file(), ""); }, kCannotUnprotect},
        {"not a key", [&] { write_key_file("hello", protection()); }, kDamaged},
        {"63 digits", [&] { write_key_file(kKeyA.substr(1), protection()); }, kDamaged},
        {"not UTF-8", [&] { write_key_file(std::string("\xFF") + kKeyA, protection()); }, kDamaged},
    };
    // Each start builds a new state from whatever key file the case left.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        tc.make();
        auto state = start();
        expect_locked(*state, tc.reason);
    }
    // A saved key in display form is still a key.
    write_key_file(display_key(kKeyA) + "\n", protection());
    expect_open(*start());
}

TEST_F(StartupTest, UnreadableKeyFile) {
    // A directory at the key file's path makes the read fail with EISDIR, and the OS text is
    // appended to the message; this locks rather than fails.
    std::filesystem::create_directory(key_file());
    auto state = start();
    expect_locked(*state, std::string("Could not read the encryption key file: ") + std::strerror(EISDIR));
}

TEST_F(StartupTest, SavedKeyThatDoesNotOpenTheFile) {
    make_encrypted(kKeyA);
    write_key_file(kKeyB, protection());
    // The saved key unseals and has the right shape but does not open the file, which locks with
    // its own reason.
    expect_locked(*start(), kSavedKeyWrong);
}

TEST_F(StartupTest, UnreadableDataFile) {
    // An unreadable data file is a failure, not a lock, and no key file is made for it.
    std::filesystem::create_directory(data_file());
    auto state = start();
    expect_failed(*state, std::string("Could not read the data file: ") + std::strerror(EISDIR));
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(StartupTest, NewerDataFileFailsAndIsLeftAlone) {
    make_encrypted(kKeyA);
    { RawDb raw(data_file(), kKeyA); raw.exec("PRAGMA user_version = 16"); }
    write_key_file(kKeyA, protection());
    const std::string before = read_bytes(data_file());
    expect_failed(*start(),
                  "This data file was made by a newer version of Trekmoor (data version 16). Install the newer "
                  "version to open it.");
    // The newer file is left byte for byte as it was.
    EXPECT_EQ(read_bytes(data_file()), before);
}

TEST_F(StartupTest, KeyThatCannotBeProtected) {
    write_bytes(tmp_.path() / "config-file", "x");
    // The protection's storage path lies under a regular file, so saving the new key fails with
    // ENOTDIR; the first start then fails instead of making a database whose key cannot be kept.
    auto state = open_at_startup(data_dir(), platform::KeyProtection(tmp_.path() / "config-file"));
    expect_failed(*state, words::cannot_protect(ENOTDIR));
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(StartupTest, PlainFileThatCannotBeEncrypted) {
    { RawDb raw(data_file()); raw.exec("CREATE TABLE t (a)"); }
    // A directory with a child at the intermediate path cannot be removed with a plain file
    // removal (EISDIR), so encrypting stops before the data file is touched.
    std::filesystem::create_directories(data_dir() / "travel.db.encrypting" / "x");
    expect_failed(*start(), "Could not encrypt the data file: Could not remove " +
                                (data_dir() / "travel.db.encrypting").string() + ": " + std::strerror(EISDIR));
    // The data file still has the plain header.
    EXPECT_EQ(read_bytes(data_file(), 16), kPlainHeader);
}

TEST_F(StartupTest, SecondStartOpensWithTheSavedKey) {
    std::string first;
    {
        auto state = start();
        // The braces close the first state before the second start reads the same files.
        first = *state->get_data_key();
    }
    auto again = start();
    expect_open(*again);
    // The second start reuses the saved key instead of making a new one.
    EXPECT_EQ(*again->get_data_key(), first);
}

// ---- unlock_with_key ----------------------------------------------------------------

class UnlockTest : public StartupTest {
protected:
    // Every unlock test starts from a file encrypted under kKeyA and no key file, so start() alone
    // gives the kNoSavedKey lock.
    void SetUp() override {
        StartupTest::SetUp();
        make_encrypted(kKeyA);
    }
};

TEST_F(UnlockTest, AcceptsTypedForms) {
    std::string mixed = display_key(kKeyA);
    // Lowercases every third character of the display form, hyphens included, so case is mixed
    // across the groups.
    for (std::size_t i = 0; i < mixed.size(); i += 3) mixed[i] = static_cast<char>(std::tolower(mixed[i]));
    // Mixed case, a trailing newline, the bare 64 digits, and surrounding spaces with CRLF all
    // have to be accepted.
    const std::vector<std::string> forms = {mixed, display_key(kKeyA) + "\n", kKeyA, " " + display_key(kKeyA) + "\r\n"};
    for (const std::string& typed : forms) {
        SCOPED_TRACE(typed);
        // Removing the key file written by the previous form makes each start lock with no saved
        // key again.
        std::filesystem::remove(key_file());
        auto state = start();
        expect_locked(*state, kNoSavedKey);
        ASSERT_TRUE(unlock_with_key(*state, typed).ok());
        expect_open(*state);
        // Whatever form was typed, the key file ends up holding the normal form.
        EXPECT_EQ(saved_key(), kKeyA);
    }
}

TEST_F(UnlockTest, RefusesTextThatIsNotAKey) {
    auto state = start();
    std::string en_dash = display_key(kKeyA);
    // Index 8 is the first group separator; an en dash there instead of a hyphen is refused, as
    // are 63 digits and empty text.
    en_dash.replace(8, 1, "\u2013");
    for (const std::string& typed : {en_dash, kKeyA.substr(1), std::string("")}) {
        EXPECT_EQ(unlock_with_key(*state, typed).error(), kNotAKey);
    }
    // Refused text leaves the state locked and writes no key.
    expect_locked(*state, kNoSavedKey);
}

TEST_F(UnlockTest, RefusesAnotherKeyAndStaysLocked) {
    auto state = start();
    EXPECT_EQ(unlock_with_key(*state, kKeyB).error(), kTypedKeyWrong);
    expect_locked(*state, kNoSavedKey);
    // A wrong key that has the right shape leaves the state locked and writes no key file.
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(UnlockTest, AlreadyOpenAnswersSuccessWithoutChecking) {
    write_key_file(kKeyA, protection());
    auto state = start();
    expect_open(*state);
    // Once open, any well-formed key is answered with success; the open key and the saved key stay
    // kKeyA.
    ASSERT_TRUE(unlock_with_key(*state, kKeyB).ok());
    EXPECT_EQ(*state->get_data_key(), kKeyA);
    EXPECT_EQ(saved_key(), kKeyA);
    // Text that is no key at all is still refused first.
    EXPECT_EQ(unlock_with_key(*state, "nope").error(), kNotAKey);
}

TEST_F(UnlockTest, KeyThatCannotBeSavedLeavesNothingOfTheAttempt) {
    write_bytes(tmp_.path() / "config-file", "x");
    // The typed key opens the file, but saving it fails with ENOTDIR, so unlock reports that and
    // the state stays locked as before.
    auto state = open_at_startup(data_dir(), platform::KeyProtection(tmp_.path() / "config-file"));
    expect_locked(*state, kNoSavedKey);
    EXPECT_EQ(unlock_with_key(*state, kKeyA).error(), words::cannot_protect(ENOTDIR));
    expect_locked(*state, kNoSavedKey);
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(UnlockTest, UnlockAfterAFailedOpenReturnsTheOpenFailureUnchanged) {
    { RawDb raw(data_file(), kKeyA); raw.exec("PRAGMA user_version = 16"); }
    auto state = start();
    EXPECT_EQ(unlock_with_key(*state, kKeyA).error(),
              "This data file was made by a newer version of Trekmoor (data version 16). Install the newer version to "
              "open it.");
}

TEST_F(UnlockTest, EncryptionKeyIsTheDisplayTextOrLocked) {
    auto state = start();
    EXPECT_EQ(encryption_key(*state).error(), "The data file is locked.");
    ASSERT_TRUE(unlock_with_key(*state, kKeyA).ok());
    auto shown = encryption_key(*state);
    ASSERT_TRUE(shown.ok());
    // 64 hex digits in 8 groups of 8 plus 7 hyphens between them make 71 characters.
    EXPECT_EQ(shown->size(), 71u);
    EXPECT_EQ(*shown, "00112233-44556677-8899AABB-CCDDEEFF-00112233-44556677-8899AABB-CCDDEEFF");
}

}  // namespace
}  // namespace trekmoor::db
