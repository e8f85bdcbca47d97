// Small files replaced whole: written to a working file beside them, flushed to disk, then
// renamed over the real one, so a reader sees either the old or the new content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace trekmoor::platform {

// What went wrong with a file operation, in the system's own words.
struct FileError {
    int code = 0;         // errno
    std::string message;  // strerror text
};

// Writes `bytes` to `working` (created or truncated, with `mode` narrowed by the umask when
// created), flushes it, renames it over `target` and flushes the folder. On failure the text
// says which step failed; the working file may be left behind.
Result<Unit> replace_file(const std::filesystem::path& target, const std::filesystem::path& working,
                          std::string_view bytes, unsigned mode = 0600);

// Renames `from` over `to`, then flushes the folder of `to` so the rename itself survives a
// crash (a folder that cannot be flushed is not an error). The failure is the system's text.
Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a whole file. Nothing with code ENOENT when it does not exist.
struct ReadResult {
    std::optional<std::string> bytes;
    FileError error;
};
ReadResult read_file(const std::filesystem::path& path);

// Reads the first bytes of a file, at most `limit`, with one read (fewer when the file is
// shorter). Nothing with code ENOENT when it does not exist.
ReadResult read_file_start(const std::filesystem::path& path, std::size_t limit);

// Deletes a file. Nothing when it was deleted or did not exist; else the system's error.
std::optional<FileError> remove_file(const std::filesystem::path& path);

}  // namespace trekmoor::platform
