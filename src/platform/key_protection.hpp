// Protection of small secrets (the data key text) bound to this user account.
//
// protect() seals bytes with a 32-byte wrapping key that lives in this account's
// configuration folder ($XDG_CONFIG_HOME, default ~/.config, then /com.qorvel.trekmoor/),
// never in the data folder: a copied data folder can only be opened with the typed key.
// The sealing is XChaCha20-Poly1305 with the caller's label as associated data, so bytes
// protected under one label never unprotect under another. The output is opaque:
// a 24-byte nonce followed by the ciphertext and its 16-byte tag.
//
// The configuration folder is injectable: a KeyProtection built on another folder behaves
// as another account would (tests use this).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trekmoor::platform {

using Bytes = std::vector<std::uint8_t>;

// The label the data key is protected under: ASCII, exactly 31 bytes.
inline constexpr std::string_view kDataKeyLabel = "com.qorvel.trekmoor data key v1";
static_assert(kDataKeyLabel.size() == 31);

// Our own error codes, beside errno values, for protect() failures.
inline constexpr int kProtectErrorCrypto = 10001;      // the crypto library could not start or seal
inline constexpr int kProtectErrorBadWrapKey = 10002;  // the wrapping key file exists but is not 32 bytes

struct Protected {
    Bytes bytes;   // the sealed bytes when code == 0
    int code = 0;  // 0 on success, else errno or one of the codes above
    bool ok() const { return code == 0; }
};

class KeyProtection {
public:
    // Protection for the account whose configuration folder (the one holding
    // "com.qorvel.trekmoor/") is `config_home`.
    explicit KeyProtection(std::filesystem::path config_home);

    // This user account: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
    static KeyProtection for_this_account();

    // The folder holding the wrapping key, and the wrapping key file itself.
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path wrapping_key_path() const;

    // Seals `data`; creates the wrapping key (folder 0700, file 0600) on first use.
    Protected protect(std::span<const std::uint8_t> data, std::string_view label) const;

    // Opens bytes sealed by protect() with the same label for the same account; nothing
    // when they were sealed for another account or label, are damaged, or no wrapping key
    // exists here. Never creates a wrapping key.
    std::optional<Bytes> unprotect(std::span<const std::uint8_t> sealed, std::string_view label) const;

private:
    std::filesystem::path folder_;
};

}  // namespace trekmoor::platform
