// Programs a test starts: their environment (the account's home and XDG folders moved under a
// folder of the test, so nothing they or their libraries write lands in the real account),
// their standard output read line by line, and their end (every child is reaped by the test
// that started it, also when the test fails).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trekmoor::test_support {

// HOME and the XDG folders under `root`, created (the runtime folder private, as the XDG
// rules ask), as NAME=value lines.
std::vector<std::string> account_folders(const std::filesystem::path& root);

// This process's environment with the account's folders under `root`; `set` (NAME=value
// lines) added or replacing, variables named in `drop` left out.
std::vector<std::string> isolated_environment(const std::filesystem::path& root, const std::vector<std::string>& set = {},
                                              const std::vector<std::string>& drop = {});

// How a child ended: its wait status.
struct Ending {
    int status = 0;
    bool killed() const;         // by SIGKILL
    bool exited_ok() const;      // exit status 0
    bool ended() const;          // by a signal or an exit
};

class Child {
public:
    // Starts argv[0] with the other arguments and its standard output on a pipe. `env` holds
    // NAME=value lines; without it the child gets this process's environment.
    explicit Child(const std::vector<std::string>& argv,
                   const std::optional<std::vector<std::string>>& env = std::nullopt);
    ~Child();  // killed and reaped when still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output; nothing at the end of the output or when none came within
    // `limit` (a hung child fails its test instead of hanging it).
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // SIGKILL now, and reap. Each of these answers how the child ended (again when it had
    // already been reaped).
    Ending kill_now();
    // Waits for the child to end by itself.
    Ending wait();
    // SIGTERM, then SIGKILL when it has not ended within `grace`; reaps.
    Ending stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

    bool running();
    pid_t pid() const { return pid_; }

private:
    Ending reap();
    bool reaped_now();  // reaps without waiting when it has ended

    pid_t pid_ = -1;
    Ending ended_;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace trekmoor::test_support
