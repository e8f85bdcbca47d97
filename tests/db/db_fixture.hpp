// Shared by the data-store tests: a fresh temporary folder per test with a data folder and
// two configuration folders (this account, and "another account"), and small SQL helpers
// that work on a raw connection independently of the gateway.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_protection.hpp"
#include "support/temp_dir.hpp"

namespace trekmoor::db::testing {

using test_support::TempDir;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(data_dir());
        std::filesystem::create_directories(config_home());
        std::filesystem::create_directories(other_config_home());
    }
    std::filesystem::path data_dir() const { return tmp_.path() / "data"; }
    std::filesystem::path data_file() const { return data_dir() / "travel.db"; }
    std::filesystem::path key_file() const { return data_dir() / "travel.key"; }
    std::filesystem::path config_home() const { return tmp_.path() / "config"; }
    std::filesystem::path other_config_home() const { return tmp_.path() / "other-config"; }
    platform::KeyProtection protection() const { return platform::KeyProtection(config_home()); }
    platform::KeyProtection other_account() const { return platform::KeyProtection(other_config_home()); }

    TempDir tmp_;
};

inline std::string read_bytes(const std::filesystem::path& path, std::size_t limit = std::string::npos) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline const std::string kPlainHeader = std::string("SQLite format 3") + '\0';

// A raw connection opened the plain engine way (no trekmoor code), keyed when a key is given.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& path, const std::optional<std::string>& key = std::nullopt) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("open failed");
        }
        if (key) exec("PRAGMA key = '" + *key + "'");
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    sqlite3* get() const { return db_; }

    // Runs SQL; answers the engine's error text, or "" on success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return text;
    }

    // Every row of a query as text columns ("NULL" for NULL); throws on failure.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        std::vector<std::vector<std::string>> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* t = sqlite3_column_text(stmt, i);
                row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
            }
            out.push_back(std::move(row));
        }
        std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (!error.empty()) throw std::runtime_error(error);
        return out;
    }

    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "" : r[0][0];
    }

private:
    sqlite3* db_ = nullptr;
};

inline const std::string kKeyA = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline const std::string kKeyB = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

}  // namespace trekmoor::db::testing
