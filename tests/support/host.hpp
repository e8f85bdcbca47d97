// The one launcher of the real host for tests: `trekmoor --serve --port 0` on a data folder
// and an account of its own under a folder of the test, called through its browser shell
// (POST /ipc/<command> with the launch token, on loopback) and listened to on GET /events.
// The process is stopped and reaped when the object goes, also when a test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "support/child.hpp"

namespace trekmoor::test_support {

class Host {
public:
    struct Options {
        bool phone = false;                            // --edition phone
        std::uint16_t sync_port_base = 0;              // with discovery on loopback only; 0: the defaults
        std::string name;                              // the device name (COMPUTERNAME); empty: not set
        std::map<std::string, std::string> extra_env;  // e.g. the clock offset
    };

    // `root` holds data/ and the account's folders (home, config, runtime): starting again on
    // the same root reopens the same data with the same key protection. Throws when the
    // process does not start or prints no address.
    Host(const std::filesystem::path& root, Options options);
    explicit Host(const std::filesystem::path& root);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Asks the process to end (SIGTERM), kills it when it has not within ten seconds, and
    // reaps it. Nothing happens when it has already been stopped.
    void stop();
    bool started() const { return port_ != 0 && !token_.empty(); }
    bool running();

    // Status and parsed body of POST /ipc/<command> (status 0 when there was no answer).
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object());
    // The command's value, or the sentence it refused with (another failure is described).
    Result<Json> result(const std::string& command, const Json& args = Json::object());
    // The value of a command that must succeed; throws otherwise.
    Json ok(const std::string& command, const Json& args = Json::object());

    // Data-store helpers through the bridge.
    void execute(const std::string& sql, const Json& params = Json::array());
    Json select(const std::string& sql, const Json& params = Json::array());
    // The first column of the first row ("<none>" without rows).
    Json one(const std::string& sql);
    // Rows of a query; a failure fails the test and answers no rows.
    Json rows(const std::string& sql, const Json& params = Json::array());

    // Raw bytes to the browser shell, answered with everything it sent back until it closed
    // the connection; and the head of a call with a given body length.
    std::string raw(const std::string& bytes);
    std::string head(const std::string& command, std::size_t length) const;

    // Payloads of the events on `channel` received since the start, in order; and a wait
    // until at least `count` of them arrived (false after 30 seconds).
    std::vector<Json> events(const std::string& channel = "sync");
    bool wait_for_events(std::size_t count, const std::string& channel = "sync");

    // The event stream as received since the start, and a wait until the text after
    // position `from` contains `needle` (false when `limit` passed or the stream ended).
    std::string transcript();
    bool wait_for_text(const std::string& needle, std::chrono::milliseconds limit, std::size_t from = 0);
    bool events_open();

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    pid_t pid() const;

private:
    void read_address();
    void read_events();

    std::filesystem::path root_;
    Options options_;
    std::filesystem::path data_dir_;
    std::unique_ptr<Child> child_;
    std::uint16_t port_ = 0;
    std::string token_;

    std::thread events_thread_;
    std::mutex events_mutex_;
    std::condition_variable events_changed_;
    bool events_open_ = false;
    bool events_ended_ = false;
    std::string transcript_;
    std::vector<std::pair<std::string, Json>> events_;  // channel, payload
};

// The events of a host from the moment this object is made: `seen()` is the stream's text
// from then on, and `wait_for` looks for a needle in it.
class EventStream {
public:
    explicit EventStream(Host& host);
    bool connected() const { return connected_; }
    // Waits until the text seen so far, from offset `from` on, contains `needle` (true) or
    // `limit` passes.
    bool wait_for(const std::string& needle, std::chrono::milliseconds limit, std::size_t from = 0);
    std::string seen() const;

private:
    Host& host_;
    std::size_t start_ = 0;
    bool connected_ = false;
};

}  // namespace trekmoor::test_support
