/*
 * Wraps POSIX file descriptors in FileHandle, which owns one descriptor (-1 for none), hands it
 * over on move and closes it on destruction. Each system call that can be interrupted is retried
 * on EINTR, and any other failure becomes a Result failure carrying the system's text for errno.
 * The opening helpers for user-picked files check the file type both before and after opening, and
 * they open without blocking so a named pipe cannot stall the caller. id() and file_id() give
 * device and inode, so two names can be compared as the same file.
 */
#include "platform/file_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace trekmoor::platform {

// The generic category turns a POSIX errno value into that error's message text.
std::string system_error_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// The self-move check matters: without it the descriptor would be closed and then kept as fd_. The
// moved-from object is left holding -1, so its destructor closes nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// One read, so fewer than `size` bytes may come back before the end; callers loop until it returns
// 0.
Result<std::size_t> FileHandle::read_some(void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(system_error_text(errno));
    }
}

// A short write moves on by what was written. For example, 10 bytes with a first write of 4
// continues with 6 bytes from p+4.
Status FileHandle::write_all(const void* buffer, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return ok_status();
}

Status FileHandle::sync() {
    if (::fsync(fd_) == 0) return ok_status();
    if (errno == EINVAL || errno == EROFS) return ok_status();  // a pipe, a terminal, a special file
    return fail(system_error_text(errno));
}

// fd_ is cleared before closing, so neither a second close() nor the destructor touches the number
// again, even if the system has reused it.
Status FileHandle::close() {
    if (fd_ < 0) return ok_status();
    int fd = fd_;
    fd_ = -1;
    // After close() the descriptor is gone whatever it answers; EINTR is not retried.
    if (::close(fd) != 0 && errno != EINTR) return fail(system_error_text(errno));
    return ok_status();
}

// If fstat fails, the type check is skipped and ftruncate reports any error. Non-regular files
// such as a character device succeed without being cut.
Status FileHandle::truncate() {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) return ok_status();  // a device has nothing to cut
    int rc;
    do {
        rc = ::ftruncate(fd_, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(system_error_text(errno));
    return ok_status();
}

Result<FileId> FileHandle::id() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(system_error_text(errno));
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// This uses stat, which follows links. A missing path and an unreadable one both give nothing.
std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// Opens without waiting (O_NONBLOCK), checks that what was opened is a regular file, then
// makes the descriptor blocking again for the streaming.
Result<FileHandle> open_regular(const std::filesystem::path& path, int flags, bool character_device_too) {
    struct stat st {};
    auto acceptable = [&] { return S_ISREG(st.st_mode) || (character_device_too && S_ISCHR(st.st_mode)); };
    // A missing path is allowed only when O_CREAT will create it; any other stat error fails
    // before opening.
    if (::stat(path.c_str(), &st) == 0) {
        if (!acceptable()) return fail(std::string(kNotARegularFile));
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return fail(system_error_text(errno));
    }
    int fd;
    do {
        // O_NONBLOCK lets opening a FIFO with no writer return at once instead of waiting. The
        // 0600 mode only applies to a newly created file.
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(system_error_text(errno));
    // The handle owns the descriptor from here, so every early return below closes it.
    FileHandle handle(fd);
    // The name may have been replaced between the look and the open.
    if (::fstat(fd, &st) != 0) return fail(system_error_text(errno));
    if (!acceptable()) return fail(std::string(kNotARegularFile));
    // Clears only O_NONBLOCK and keeps the other status flags, so later reads and writes wait as
    // usual.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return fail(system_error_text(errno));
    return handle;
}

}  // namespace

Result<FileHandle> open_regular_for_reading(const std::filesystem::path& path) {
    return open_regular(path, O_RDONLY, false);
}

// There is no O_TRUNC, so an existing file keeps its bytes until truncate() is called.
Result<FileHandle> open_regular_for_replacing(const std::filesystem::path& path) {
    return open_regular(path, O_WRONLY | O_CREAT, true);
}

// No type check is done here; a pipe or device is opened like any file.
Result<FileHandle> open_for_reading(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(system_error_text(errno));
    return FileHandle(fd);
}

// O_TRUNC empties an existing file at once, unlike open_regular_for_replacing.
Result<FileHandle> open_for_writing(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(system_error_text(errno));
    return FileHandle(fd);
}

}  // namespace trekmoor::platform
