// Protection of the key text bound to this user account.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "platform/key_protection.hpp"
#include "support/temp_dir.hpp"

namespace trekmoor::platform {
namespace {

// Converts text byte for byte into the Bytes type that protect and unprotect take.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Replaces the file's whole content with raw bytes. Used to plant a malformed wrapping key.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A data folder and the configuration folders of two accounts (this one and another) under
// a fresh folder.
class KeyProtectionTest : public ::testing::Test {
protected:
    // All three folders exist before each test. data_dir is never passed to KeyProtection, so a
    // test can check that it stays empty.
    void SetUp() override {
        std::filesystem::create_directories(data_dir());
        std::filesystem::create_directories(config_home());
        std::filesystem::create_directories(other_config_home());
    }
    std::filesystem::path data_dir() const { return tmp_.path() / "data"; }
    std::filesystem::path config_home() const { return tmp_.path() / "config"; }
    std::filesystem::path other_config_home() const { return tmp_.path() / "other-config"; }
    // Each call builds a fresh object. Sealing with one and opening with another shows that the
    // wrapping key persists in the config folder, not in the object.
    KeyProtection protection() const { return KeyProtection(config_home()); }
    KeyProtection other_account() const { return KeyProtection(other_config_home()); }

    test_support::TempDir tmp_;
};

TEST_F(KeyProtectionTest, LabelIsThirtyOneAsciiBytes) {
    EXPECT_EQ(kDataKeyLabel.size(), 31u);
    for (char c : kDataKeyLabel) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    EXPECT_NE(kDataKeyLabel.find("com.qorvel.trekmoor"), std::string_view::npos);
}

TEST_F(KeyProtectionTest, RoundTripForThisAccountOnly) {
    const Bytes secret = bytes_of("the key text");
    Protected sealed = protection().protect(secret, kDataKeyLabel);
    ASSERT_TRUE(sealed.ok()) << sealed.code;
    // The sealed form is 24 bytes before the text and 16 after. The 12 bytes of "the key text"
    // seal to 52 bytes.
    EXPECT_EQ(sealed.bytes.size(), 24 + secret.size() + 16);
    EXPECT_EQ(protection().unprotect(sealed.bytes, kDataKeyLabel), secret);

    // Another account, with or without a wrapping key of its own.
    EXPECT_FALSE(other_account().unprotect(sealed.bytes, kDataKeyLabel).has_value());
    ASSERT_TRUE(other_account().protect(secret, kDataKeyLabel).ok());
    EXPECT_FALSE(other_account().unprotect(sealed.bytes, kDataKeyLabel).has_value());
    // Another label.
    EXPECT_FALSE(protection().unprotect(sealed.bytes, "com.qorvel.trekmoor data key v2").has_value());
}

TEST_F(KeyProtectionTest, DamagedBytesDoNotUnprotect) {
    Protected sealed = protection().protect(bytes_of("secret"), kDataKeyLabel);
    ASSERT_TRUE(sealed.ok());
    // Flipping the lowest bit of each byte in turn must make unprotect fail, whichever byte it is.
    for (std::size_t i = 0; i < sealed.bytes.size(); ++i) {
        Bytes damaged = sealed.bytes;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(protection().unprotect(damaged, kDataKeyLabel).has_value()) << i;
    }
    // Input one byte short, or empty, is refused as well.
    Bytes shorter(sealed.bytes.begin(), sealed.bytes.end() - 1);
    EXPECT_FALSE(protection().unprotect(shorter, kDataKeyLabel).has_value());
    EXPECT_FALSE(protection().unprotect(Bytes{}, kDataKeyLabel).has_value());
}

TEST_F(KeyProtectionTest, SealingIsFreshEachTime) {
    Protected a = protection().protect(bytes_of("same"), kDataKeyLabel);
    Protected b = protection().protect(bytes_of("same"), kDataKeyLabel);
    ASSERT_TRUE(a.ok() && b.ok());
    // Two seals of identical text under the same key must differ, so equal inputs cannot be
    // recognised from their sealed bytes.
    EXPECT_NE(a.bytes, b.bytes);
    // Both were sealed with the one wrapping key made on first use.
    EXPECT_EQ(protection().unprotect(a.bytes, kDataKeyLabel), bytes_of("same"));
}

TEST_F(KeyProtectionTest, WrappingKeyIsPrivateToTheAccount) {
    ASSERT_TRUE(protection().protect(bytes_of("x"), kDataKeyLabel).ok());
    // The folder must be owner-only (0700), and the wrapping key file must be owner read/write
    // only (0600) and exactly 32 bytes.
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(protection().folder().c_str(), &folder), 0);
    ASSERT_EQ(::stat(protection().wrapping_key_path().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(file.st_size, 32);
    EXPECT_EQ(protection().folder(), config_home() / "com.qorvel.trekmoor");
    // Nothing of it is in the data folder.
    EXPECT_TRUE(std::filesystem::is_empty(data_dir()));
}

TEST_F(KeyProtectionTest, UnprotectNeverCreatesAWrappingKey) {
    // With no wrapping key yet, unprotect fails and must not create the folder. Only protect makes
    // the key.
    EXPECT_FALSE(protection().unprotect(Bytes(64, 1), kDataKeyLabel).has_value());
    EXPECT_FALSE(std::filesystem::exists(protection().folder()));
}

TEST_F(KeyProtectionTest, AWrappingKeyOfTheWrongSizeIsRefused) {
    std::filesystem::create_directories(protection().folder());
    // A 5-byte key file is refused with kProtectErrorBadWrapKey rather than used or silently
    // replaced.
    write_bytes(protection().wrapping_key_path(), "short");
    Protected sealed = protection().protect(bytes_of("x"), kDataKeyLabel);
    EXPECT_EQ(sealed.code, kProtectErrorBadWrapKey);
}

TEST_F(KeyProtectionTest, ProtectFailureCarriesErrno) {
    write_bytes(tmp_.path() / "a-file", "x");
    // A regular file given as the config home makes folder creation fail. The code reported is the
    // system's errno (ENOTDIR), and no bytes are returned.
    Protected sealed = KeyProtection(tmp_.path() / "a-file").protect(bytes_of("x"), kDataKeyLabel);
    EXPECT_EQ(sealed.code, ENOTDIR);
    EXPECT_TRUE(sealed.bytes.empty());
}

// Four threads make their first protect at once with no key on disk. Every result must open with
// the key left afterwards, so all threads must end up sealing with the same key.
TEST_F(KeyProtectionTest, ConcurrentFirstUsesAgreeOnOneWrappingKey) {
    std::vector<Protected> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&r, this] { r = protection().protect(bytes_of("race"), kDataKeyLabel); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(protection().unprotect(r.bytes, kDataKeyLabel), bytes_of("race"));
    }
}

TEST_F(KeyProtectionTest, ThisAccountFollowsXdgConfigHome) {
    // The variable is saved first, then restored or unset right after for_this_account, so later
    // tests see the environment they started with.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_CONFIG_HOME", other_config_home().c_str(), 1);
    KeyProtection mine = KeyProtection::for_this_account();
    if (old != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // for_this_account reads XDG_CONFIG_HOME when it is called. The folder it chose is kept after
    // the variable changes back.
    EXPECT_EQ(mine.folder(), other_config_home() / "com.qorvel.trekmoor");
}

}  // namespace
}  // namespace trekmoor::platform
