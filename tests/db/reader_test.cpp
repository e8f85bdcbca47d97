// An independent reader (a program linked only with the SQLite3 Multiple Ciphers library)
// reads the data file the host wrote, given the key as encryption_key shows it; and no file
// the host writes (data file, its WAL, copies) begins with the plain SQLite header.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "db/file.hpp"
#include "db/gateway.hpp"
#include "db/schema.hpp"
#include "db/startup.hpp"
#include "db_fixture.hpp"

namespace trekmoor::db {
namespace {

using testing::kPlainHeader;
using testing::read_bytes;
using testing::StoreTest;

// Runs the reader; answers its exit code and output.
std::pair<int, std::string> run_reader(const std::filesystem::path& file, const std::string& key) {
    std::string command = std::string(DB_INDEPENDENT_READER) + " '" + file.string() + "' '" + key + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The key as the user would copy it off the screen, turned back into the engine's passphrase
// by this test's own reading of the display form: drop the dashes, lower-case the letters.
std::string passphrase_from_display(const std::string& shown) {
    std::string out;
    for (char c : shown) {
        if (c == '-') continue;
        out += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return out;
}

const std::string kSeedListing =
    "backup_dir2=\n"
    "home_currency=INR\n"
    "home_tz=Asia/Kolkata\n"
    "number_format=IN\n"
    "theme=system\n"
    "cat-activities\ncat-flights\ncat-food\ncat-insurance\ncat-other\ncat-shopping\ncat-stay\ncat-transport\n"
    "cat-visa\n";

class ReaderTest : public StoreTest {};

TEST_F(ReaderTest, ReadsTheSeedRowsWithTheDisplayedKey) {
    auto state = open_at_startup(data_dir(), protection());
    const std::string shown = *encryption_key(*state);
    ASSERT_EQ(shown.size(), 71u);
    const std::string passphrase = passphrase_from_display(shown);

    // While the host keeps the file open in WAL mode, with a change only in the WAL.
    ASSERT_TRUE(db_execute(*state, Json::array({{{"sql", "UPDATE setting SET value = 'dark' WHERE id = 'theme'"}}})).ok());
    const auto wal = data_dir() / "travel.db-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    ASSERT_GE(std::filesystem::file_size(wal), 16u);
    EXPECT_NE(read_bytes(wal, 16), kPlainHeader);
    EXPECT_NE(read_bytes(data_file(), 16), kPlainHeader);
    std::string dark = kSeedListing;
    dark.replace(dark.find("theme=system"), 12, "theme=dark");
    EXPECT_EQ(run_reader(data_file(), passphrase), std::make_pair(0, dark));

    // A wrong key reads nothing.
    auto wrong = run_reader(data_file(), std::string(64, 'a'));
    EXPECT_EQ(wrong.first, 1);
    EXPECT_EQ(wrong.second.find("theme"), std::string::npos);

    // Copies made by the shared copy routines.
    const auto copy = data_dir() / "copy.db";
    ASSERT_TRUE(copy_encrypted(data_file(), *state->get_data_key(), copy, *state->get_data_key()).ok());
    EXPECT_NE(read_bytes(copy, 16), kPlainHeader);
    EXPECT_EQ(run_reader(copy, passphrase), std::make_pair(0, dark));

    const std::string other_key = make_data_key();
    const auto rekeyed = data_dir() / "rekeyed.db";
    ASSERT_TRUE(copy_encrypted(data_file(), *state->get_data_key(), rekeyed, other_key).ok());
    EXPECT_NE(read_bytes(rekeyed, 16), kPlainHeader);
    EXPECT_EQ(run_reader(rekeyed, other_key), std::make_pair(0, dark));
    EXPECT_EQ(run_reader(rekeyed, passphrase).first, 1);
}

TEST_F(ReaderTest, ReadsAFileEncryptedInPlace) {
    {
        testing::RawDb raw(data_file());
        ASSERT_TRUE(migrate(raw.get()).ok());
    }
    ASSERT_EQ(read_bytes(data_file(), 16), kPlainHeader);
    ASSERT_TRUE(encrypt_file_in_place(data_file(), testing::kKeyA).ok());
    EXPECT_NE(read_bytes(data_file(), 16), kPlainHeader);
    EXPECT_EQ(run_reader(data_file(), testing::kKeyA), std::make_pair(0, kSeedListing));
}

}  // namespace
}  // namespace trekmoor::db
