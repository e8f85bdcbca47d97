// The single-instance guard: one running copy per data directory and user account, without
// a D-Bus session bus.
//
// The first copy takes an exclusive lock on a lock file and listens on a local socket, both
// in a folder private to this account ($XDG_RUNTIME_DIR/com.qorvel.trekmoor, else
// /tmp/com.qorvel.trekmoor-<uid>), named after the data directory. A later copy finds the
// lock taken, connects to the socket and asks the first copy to come forward; the first copy
// answers what it did ("shown" when it raised its window, "serving" when it has no window),
// and the later copy exits. The lock ends with the process, however it ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/result.hpp"

namespace trekmoor::platform {

class InstanceGuard {
public:
    // What a running copy answers when asked to come forward.
    using OnActivate = std::function<std::string()>;

    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Tries to become the one copy for `data_dir`. Answers the guard when this is the first
    // copy, null when another copy holds the data directory, or a failure when the guard's
    // folder or files cannot be used.
    static Result<std::unique_ptr<InstanceGuard>> claim(const std::filesystem::path& runtime_dir,
                                                        const std::filesystem::path& data_dir);

    // Starts answering later copies on a thread of its own; `on_activate` runs on that thread.
    Status listen(OnActivate on_activate);

    // Asks the copy that holds `data_dir` to come forward; answers its reply. Waits up to
    // `timeout_ms` for the copy to start listening and answer.
    static Result<std::string> ask_to_activate(const std::filesystem::path& runtime_dir,
                                               const std::filesystem::path& data_dir, int timeout_ms = 5000);

    // The lock file and socket used for a data directory.
    static std::filesystem::path lock_path(const std::filesystem::path& runtime_dir, const std::filesystem::path& data_dir);
    static std::filesystem::path socket_path(const std::filesystem::path& runtime_dir, const std::filesystem::path& data_dir);

private:
    InstanceGuard(int lock_fd, std::filesystem::path socket_path);
    void serve();

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    OnActivate on_activate_;
    std::thread thread_;
};

}  // namespace trekmoor::platform
