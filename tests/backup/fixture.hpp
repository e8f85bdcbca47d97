// Shared pieces of the backup tests: a temporary folder, an opened data store with its own
// key (its own "account"), and helpers that build database files and read them back.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/file.hpp"
#include "db/state.hpp"
#include "support/temp_dir.hpp"

namespace trekmoor::backup::testing {

namespace fs = std::filesystem;

// A fresh folder, memory-backed when the system has one: the copies flush to disk often, and
// the tests are about what a killed process leaves, not about the disk.
struct TempDir : test_support::TempDir {
    TempDir() : test_support::TempDir(test_support::Place::Memory) {}
};

// A data store as start-up leaves it: data folder `root/data` with travel.db and travel.key,
// its key protected for the account whose configuration folder is `root/config`.
struct Store {
    explicit Store(const fs::path& root);
    fs::path root;
    fs::path data_dir;
    fs::path config_dir;
    fs::path backups;
    std::shared_ptr<db::DbState> state;
    std::string key;  // canonical data key

    // Runs statements on the live connection; fails the test on error.
    void exec(const std::string& sql);
    // The value of a setting row, or nothing.
    std::optional<std::string> setting(const std::string& id);
    void set_setting(const std::string& id, const std::string& value);
    // One text from the live connection.
    std::string query_text(const std::string& sql);
};

// Runs statements on a connection; fails the test on error.
void exec_on(sqlite3* db, const std::string& sql);
std::string query_text_on(sqlite3* db, const std::string& sql);

// Opens a database file with a key (or none) and answers a setting's value ("" when absent),
// failing the test when the file does not open or fails its integrity check.
std::string setting_in_file(const fs::path& file, const std::optional<std::string>& key, const std::string& id);

// True when the file opens with the key and passes integrity_check.
bool opens_and_checks(const fs::path& file, const std::optional<std::string>& key);

// Builds a plain (unencrypted) database at `file` with the schema up to `version` and the
// setting "marker" = `marker`, in rollback-journal mode.
void make_plain_database(const fs::path& file, int version, const std::string& marker);

// Writes `size` bytes from a fixed pattern.
void write_bytes(const fs::path& file, std::size_t size, unsigned char seed = 7);

// Raw bytes of a file.
std::string read_all(const fs::path& file);

// Names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder);

// Fails the test when a file in the folder (not a sub-folder) begins with the plain SQLite header.
void expect_no_plain_file(const fs::path& folder);

// A second, valid key that is not `key`.
std::string other_key(const std::string& key);

}  // namespace trekmoor::backup::testing
