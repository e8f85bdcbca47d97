/*
 * Thin wrappers over Linux and glibc calls (getrandom, _exit, getenv, gethostname, mallopt,
 * madvise, malloc_trim) plus a directory scan; each answers a plain value or acts on the process
 * as a whole.
 */
#include "platform/system.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "core/hex.hpp"

namespace trekmoor::platform {

void random_bytes(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        // With flags 0, getrandom waits until the system's pool is ready and may fill less than
        // asked, so the loop continues from `got`.
        ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fputs("trekmoor: the system's random source cannot be read\n", stderr);
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
}

// to_hex turns each byte into two digits, so a count of 4 gives 8 characters.
std::string random_hex(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    random_bytes(bytes);
    return to_hex(bytes);
}

// _exit skips the C library's own flushing, so buffered output is flushed here first.
void end_process_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

std::optional<std::string> real_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace {

std::string trim(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::optional<std::string> real_host_name() {
    // A host name is at most 255 bytes (HOST_NAME_MAX is 64 on Linux); one more keeps room
    // for the terminating zero, which gethostname may leave out when it truncates.
    char name[257] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
}

// Each candidate is trimmed before the emptiness check, so a variable holding only white space
// falls through to the next one; a HOSTNAME of "  box\n" answers "box". An empty HostNameLookup is
// skipped.
std::string device_name(const EnvLookup& env, const HostNameLookup& host_name) {
    for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
        if (auto value = env(name)) {
            std::string trimmed = trim(*value);
            if (!trimmed.empty()) return trimmed;
        }
    }
    if (host_name) {
        if (auto value = host_name()) {
            std::string trimmed = trim(*value);
            if (!trimmed.empty()) return trimmed;
        }
    }
    return "PC";
}

void return_large_blocks_to_system() {
    // Setting the threshold also fixes it: the allocator no longer moves it up on its own.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
}

// Rounds the start up and the end down to a 2 MiB boundary. A start at 1 MiB with a size of 5 MiB
// advises [2 MiB, 6 MiB). A block that holds no whole aligned 2 MiB stretch is left alone.
void advise_large_pages(void* start, std::size_t size) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    if (start == nullptr) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(kLargePage - 1);
    if (last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// A pad of 0 asks malloc_trim to keep no spare memory at the top of the heap.
void give_back_free_memory() { ::malloc_trim(0); }

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    // The error_code form ends the scan on a missing or unreadable folder, answering false instead
    // of throwing.
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace trekmoor::platform
