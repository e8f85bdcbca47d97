// Streaming files for backups and copying them under a working name; the open files
// themselves are the platform's (platform/file_handle.hpp).
#include "backup/file_io.hpp"

#include <array>
#include <system_error>

#include "backup/points.hpp"
#include "platform/files.hpp"

namespace trekmoor::backup {

// Reads until read_some answers 0 bytes (end of file); bytes counts only pieces that were fully
// written.
StreamResult stream_file(FileHandle& from, FileHandle& to, const std::function<void()>& after_piece) {
    std::array<unsigned char, kStreamBuffer> buffer;
    StreamResult out;
    for (;;) {
        auto n = from.read_some(buffer.data(), buffer.size());
        if (!n) {
            out.ok = false;
            out.failure = {true, n.error()};
            return out;
        }
        if (*n == 0) return out;
        auto w = to.write_all(buffer.data(), *n);
        if (!w) {
            out.ok = false;
            // reading is false here, so the caller can tell a write failure from a read failure.
            out.failure = {false, w.error()};
            return out;
        }
        out.bytes += *n;
        if (after_piece) after_piece();
    }
}

Status rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    return platform::rename_durably(from, to);
}

Status copy_file_via_working_name(const std::filesystem::path& source, const std::filesystem::path& target) {
    auto working = target;
    working += ".tmp";
    auto give_up = [&](std::string error) -> Status {
        std::error_code ignored;
        std::filesystem::remove(working, ignored);
        return fail(std::move(error));
    };
    auto in = open_for_reading(source);
    // Fails before the working file exists, so there is nothing to remove.
    if (!in) return in.failure();
    auto out = open_for_writing(working);
    if (!out) return give_up(out.error());
    auto streamed = stream_file(*in, *out, [] { at_point("file:piece"); });
    if (!streamed.ok) return give_up(streamed.failure.error);
    // Sync and close come before the rename, so the name only ever points at data already on disk.
    if (auto s = out->sync(); !s) return give_up(s.error());
    if (auto c = out->close(); !c) return give_up(c.error());
    at_point("file:written");
    // A failed rename still removes the working file, leaving target as it was.
    if (auto r = rename_into_place(working, target); !r) return give_up(r.error());
    return ok_status();
}

}  // namespace trekmoor::backup
