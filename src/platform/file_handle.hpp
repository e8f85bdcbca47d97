// Open files as the system has them: reading and writing through a descriptor, flushing to
// disk, cutting, and telling which file a path or descriptor is. Failures carry the system's
// own error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace trekmoor::platform {

// Which file a path or descriptor is, whatever name reached it (links, relative paths).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The file or folder a path names after following links; nothing when it cannot be read.
std::optional<FileId> file_id(const std::filesystem::path& path);

// An open file descriptor, closed when the object goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Reads up to `size` bytes (0 at the end), retrying a read that was interrupted.
    Result<std::size_t> read_some(void* buffer, std::size_t size);
    // Writes all bytes, retrying interrupted and partial writes.
    Status write_all(const void* buffer, std::size_t size);
    // Flushes the file's data to disk. Files that cannot be flushed by their nature (pipes,
    // terminals) count as flushed.
    Status sync();
    // Closes now and reports a failure of the close itself.
    Status close();
    // Cuts the file to no bytes.
    Status truncate();
    // Device and inode of the open file.
    Result<FileId> id() const;

private:
    int fd_ = -1;
};

Result<FileHandle> open_for_reading(const std::filesystem::path& path);
// Creates or truncates; a new file is private to this account (0600).
Result<FileHandle> open_for_writing(const std::filesystem::path& path);

// Files picked by the user. A file to read must be a regular file; anything else (a named
// pipe, a device, a folder) is refused before it is opened, and the open itself never waits:
// a pipe with no writer would otherwise hold a worker, and with it the backups lock, for good.
inline constexpr std::string_view kNotARegularFile = "it is not a regular file";
Result<FileHandle> open_regular_for_reading(const std::filesystem::path& path);
// A file to write: a regular file, opened or created (0600) without truncating, so the
// caller can look at which file it is before anything in it changes (truncate() once it may
// be written). A character device (/dev/null) is taken as it is: writing to it never waits.
// Pipes, sockets, folders and disks are refused.
Result<FileHandle> open_regular_for_replacing(const std::filesystem::path& path);

// The system's text for an error number.
std::string system_error_text(int error_number);

}  // namespace trekmoor::platform
