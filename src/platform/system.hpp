// Facts about this system: its cryptographic random source, environment variables and the
// device name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace trekmoor::platform {

// Fills `out` from the system's cryptographic random source (getrandom). Never fails: a
// source that cannot be read aborts the process, as no safe value can replace it.
void random_bytes(std::span<std::uint8_t> out);

// `count` random bytes written as 2*count lower-case hexadecimal digits.
std::string random_hex(std::size_t count);

// Flushes standard output and error, then ends the process at once with `code`: no static
// destructors and no waiting for threads.
[[noreturn]] void end_process_now(int code);

// Looks up an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> real_env(const char* name);

// The system's host name (gethostname); nothing when it cannot be read.
using HostNameLookup = std::function<std::optional<std::string>()>;
std::optional<std::string> real_host_name();

// The device name shown to a paired device: COMPUTERNAME, else HOSTNAME, else the system's
// host name, each trimmed of white space at both ends; "PC" when none gives a name. Most
// desktops do not export HOSTNAME to programs, so the host name is what usually answers.
std::string device_name(const EnvLookup& env = real_env, const HostNameLookup& host_name = real_host_name);

// Blocks of at least this size get a mapping of their own from the system, given back the
// moment they are freed.
inline constexpr std::size_t kOwnMappingBytes = 128u << 10;

// Makes every allocation of kOwnMappingBytes or more a mapping of its own, for the life of
// the process. The host's large blocks are whole answers and bodies (a table's rows as text,
// a batch of records) made and freed on many threads; left to itself the allocator raises
// its own threshold after the first such block is freed and from then on keeps them in
// per-thread pools, which hold the memory after the answer has gone. Call once, early.
void return_large_blocks_to_system();

// Asks the system to back the whole 2 MiB stretches inside [start, start + size) with large
// pages when they are first touched. A block of tens of MiB (a whole message) then costs a
// few dozen page faults instead of thousands, each of which the system must fill with
// zeros and map. Only for blocks of their own mapping (kOwnMappingBytes or more), given
// back whole when freed; best effort, nothing happens where the system declines.
void advise_large_pages(void* start, std::size_t size);

// Hands the allocator's free memory back to the system, from every thread's pool. For after
// work that held the whole data for a moment (a sync), so the resident memory returns to
// what it was before.
void give_back_free_memory();

// Whether the machine has a GPU render node in `dri` (a "renderD…" device): without one, a
// web view's "hardware" compositing is drawn by a software GL on the processor.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace trekmoor::platform
