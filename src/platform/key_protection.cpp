#include "platform/key_protection.hpp"

#include "platform/paths.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trekmoor::platform {

namespace {

constexpr std::size_t kWrapKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr const char* kWrapKeyName = "account-wrap.key";
constexpr const char* kAppFolder = kIdentifier;

// Wipes a key buffer when it goes.
struct SecretKey {
    unsigned char bytes[kWrapKeySize];
    ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
};

// Reads exactly 32 bytes from the wrapping key file. Answers 0, ENOENT, another errno, or
// kProtectErrorBadWrapKey when the file has another size.
int read_wrap_key(const std::filesystem::path& path, SecretKey& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    std::size_t got = 0;
    unsigned char extra = 0;
    int code = 0;
    while (got < kWrapKeySize) {
        ssize_t n = ::read(fd, key.bytes + got, kWrapKeySize - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            code = errno;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (code == 0 && (got != kWrapKeySize || ::read(fd, &extra, 1) != 0)) code = kProtectErrorBadWrapKey;
    ::close(fd);
    return code;
}

int make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return ec.value();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // The folder is ours: keep it closed to other accounts.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return errno;
    return 0;
}

int write_all(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Loads the wrapping key, creating it when there is none. Two processes racing here end up
// with the same key: the new key is written to a private working file and linked into place
// only if no key exists yet; the loser reads the winner's key.
int load_or_create_wrap_key(const std::filesystem::path& folder, SecretKey& key) {
    const std::filesystem::path path = folder / kWrapKeyName;
    int code = read_wrap_key(path, key);
    if (code != ENOENT) return code;
    if ((code = make_folder(folder)) != 0) return code;

    std::string tmp = (folder / (std::string(kWrapKeyName) + ".XXXXXX")).string();
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return errno;
    SecretKey fresh;
    randombytes_buf(fresh.bytes, sizeof fresh.bytes);
    code = ::fchmod(fd, 0600) != 0 ? errno : 0;
    if (code == 0) code = write_all(fd, fresh.bytes, sizeof fresh.bytes);
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) code = errno;
    ::unlink(tmp.c_str());
    if (code != 0) return code;
    return read_wrap_key(path, key);
}

bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

KeyProtection::KeyProtection(std::filesystem::path config_home) : folder_(std::move(config_home) / kAppFolder) {}

KeyProtection KeyProtection::for_this_account() {
    Result<std::filesystem::path> dir = config_dir();
    // Without a home folder there is nowhere to keep the wrapping key: a folder that cannot
    // be created makes protect() fail with its errno, and unprotect() find nothing.
    if (!dir) return KeyProtection("/nonexistent/.config");
    return KeyProtection(dir->parent_path());
}

std::filesystem::path KeyProtection::wrapping_key_path() const { return folder_ / kWrapKeyName; }

Protected KeyProtection::protect(std::span<const std::uint8_t> data, std::string_view label) const {
    Protected out;
    if (!sodium_ready()) {
        out.code = kProtectErrorCrypto;
        return out;
    }
    SecretKey key;
    if (int code = load_or_create_wrap_key(folder_, key); code != 0) {
        out.code = code;
        return out;
    }
    out.bytes.resize(kNonceSize + data.size() + kTagSize);
    randombytes_buf(out.bytes.data(), kNonceSize);
    unsigned long long sealed_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            out.bytes.data() + kNonceSize, &sealed_size, data.data(), data.size(),
            reinterpret_cast<const unsigned char*>(label.data()), label.size(), nullptr, out.bytes.data(),
            key.bytes) != 0) {
        out.bytes.clear();
        out.code = kProtectErrorCrypto;
        return out;
    }
    out.bytes.resize(kNonceSize + static_cast<std::size_t>(sealed_size));
    return out;
}

std::optional<Bytes> KeyProtection::unprotect(std::span<const std::uint8_t> sealed, std::string_view label) const {
    if (!sodium_ready() || sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    SecretKey key;
    if (read_wrap_key(wrapping_key_path(), key) != 0) return std::nullopt;
    Bytes plain(sealed.size() - kNonceSize - kTagSize);
    unsigned long long plain_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &plain_size, nullptr, sealed.data() + kNonceSize, sealed.size() - kNonceSize,
            reinterpret_cast<const unsigned char*>(label.data()), label.size(), sealed.data(), key.bytes) != 0) {
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(plain_size));
    return plain;
}

}  // namespace trekmoor::platform
