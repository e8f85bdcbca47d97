/*
 * Provides whole-file helpers over raw descriptors, with an Fd guard that closes on scope exit.
 * replace_file writes the new bytes to a working path, flushes and closes it, then renames it over
 * the target with rename_durably. rename_durably also flushes the parent folder so the rename
 * itself reaches disk. Failures carry strerror text, and ReadResult and FileError also keep the
 * errno value.
 */
#include "platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace trekmoor::platform {

namespace {

// Setting fd to -1 takes the descriptor away from the guard, so it is not closed here.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string error_text(int code) { return std::strerror(code); }

// On failure it returns false with errno still set, so the caller can read the cause.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<Unit> replace_file(const std::filesystem::path& target, const std::filesystem::path& working,
                          std::string_view bytes, unsigned mode) {
    {
        // An existing working file is truncated and keeps its old mode; `mode` applies only when
        // the file is created.
        Fd file{::open(working.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode))};
        if (file.fd < 0) return fail(error_text(errno));
        if (!write_all(file.fd, bytes)) return fail(error_text(errno));
        if (::fsync(file.fd) != 0) return fail(error_text(errno));
        // The descriptor is detached before closing, so a failed close is reported and the guard
        // does not close it again.
        int fd = file.fd;
        file.fd = -1;
        if (::close(fd) != 0) return fail(error_text(errno));
    }
    // The rename happens only after the data is flushed, so the target holds either its old bytes
    // or all the new ones.
    return rename_durably(working, target);
}

Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(error_text(errno));
    std::filesystem::path parent = to.parent_path();
    // A bare file name has an empty parent, which means the current folder.
    if (parent.empty()) parent = ".";
    Fd dir{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A folder that cannot be opened or flushed is not reported; once the rename succeeds, the
    // call succeeds.
    if (dir.fd >= 0) (void)::fsync(dir.fd);
    return ok_status();
}

// Reads until read returns 0. If a read fails partway, the bytes read so far are dropped and only
// the error is returned.
ReadResult read_file(const std::filesystem::path& path) {
    ReadResult out;
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        out.error = {errno, error_text(errno)};
        return out;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = {errno, error_text(errno)};
            return out;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    out.bytes = std::move(bytes);
    return out;
}

ReadResult read_file_start(const std::filesystem::path& path, std::size_t limit) {
    ReadResult out;
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        out.error = {errno, error_text(errno)};
        return out;
    }
    // A single read of at most `limit` bytes, then trimmed to what arrived. For example, limit
    // 4096 on a 100-byte file gives 100 bytes.
    std::string bytes(limit, '\0');
    ssize_t n;
    do {
        n = ::read(file.fd, bytes.data(), limit);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        out.error = {errno, error_text(errno)};
        return out;
    }
    bytes.resize(static_cast<std::size_t>(n));
    out.bytes = std::move(bytes);
    return out;
}

// An already-missing file counts as removed; nothing returned means success.
std::optional<FileError> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return FileError{errno, error_text(errno)};
}

}  // namespace trekmoor::platform
