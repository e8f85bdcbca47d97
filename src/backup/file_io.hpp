// Plain file work for backups: streaming a file through a fixed 8 KiB buffer, flushing it to
// disk, and copying a file under a working name that is renamed into place only once the
// copy is whole. Failures carry the system's own error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/file_handle.hpp"

namespace trekmoor::backup {

inline constexpr std::size_t kStreamBuffer = 8 * 1024;

using platform::file_id;
using platform::FileHandle;
using platform::FileId;
using platform::kNotARegularFile;
using platform::open_for_reading;
using platform::open_for_writing;
using platform::open_regular_for_reading;
using platform::open_regular_for_replacing;
using platform::system_error_text;

// Which side of a stream failed, and the system's text.
struct StreamFailure {
    bool reading = false;
    std::string error;
};

// Streams `from` into `to` through one 8 KiB buffer; answers the byte count, or which side
// failed. `after_piece` (may be empty) is called after each piece is written.
struct StreamResult {
    bool ok = true;
    std::uint64_t bytes = 0;
    StreamFailure failure;
};
StreamResult stream_file(FileHandle& from, FileHandle& to, const std::function<void()>& after_piece = {});

// Copies `source` to `target` through the working file `target` + ".tmp": written, flushed,
// closed, then renamed over `target`, so `target` is never seen half-written. The working
// file is removed after a failure. Fails with the system's error text.
Status copy_file_via_working_name(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames `from` over `to`, then flushes the folder so that the rename lasts. Fails with
// the system's error text of the rename; a failure to flush the folder is ignored.
Status rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace trekmoor::backup
