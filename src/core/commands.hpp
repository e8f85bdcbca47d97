// The command table and the bridge that runs it.
//
// Every call is a command name and one JSON object of named arguments, and answers one
// JSON value or one error text. The bridge checks the declared arguments before a body
// runs, runs data-store, backup and sync commands on the worker pool and answers the
// rest at once, and turns any escaping exception into an error text instead of a crash.
// Carriers (the window shell, the browser shell, tests) only move names, JSON and text.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace trekmoor {

enum class ArgType {
    Text,        // JSON string
    TextOrNull,  // JSON string or null (a missing member counts as null)
    Boolean,     // JSON true/false
    Integer,     // JSON number without a fraction
    List,        // JSON array
    Object,      // JSON object
    Any,         // any JSON value, but it must be present
};

struct ArgSpec {
    std::string name;
    ArgType type;
    bool optional = false;  // may be left out entirely
};

enum class Runs {
    Now,       // answered on the thread that received the call
    OnWorker,  // runs on the worker pool; the reply comes from a worker thread
};

using CommandBody = std::function<Result<Json>(const Json& args)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    Runs runs;
    CommandBody body;
};

class CommandTable {
public:
    // Registering two commands with one name is a programming error: throws std::logic_error,
    // which start-up turns into a failed start.
    void add(std::string name, std::vector<ArgSpec> args, Runs runs, CommandBody body);

    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

    // The bridge's own argument check: a missing argument or one of the wrong JSON type is
    // refused with a sentence naming the argument and the command.
    static Status check_args(const Command& command, const Json& args);

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// The largest body of arguments a carrier accepts for a command: db_execute batches carry
// whole tables when the interface writes many records at once; every other command takes a
// few values (a reminder plan of at most 1 MiB, escaped).
inline constexpr std::size_t kMaxCallBody = 64u << 20;
inline constexpr std::size_t kMaxSmallCallBody = 8u << 20;
inline constexpr std::string_view kCallTooLarge = "That request is too large for Trekmoor.";
std::size_t max_call_body(std::string_view command);

// The arguments of one call as a carrier received them: an empty body is no arguments (an
// empty object); anything else must be a JSON document nested no deeper than
// kMaxJsonNesting. The failure is a sentence naming the command.
Result<Json> parse_call_arguments(std::string_view command, std::string_view body);

class Bridge {
public:
    using Reply = std::function<void(Result<Json>)>;

    explicit Bridge(const CommandTable& table, std::size_t workers = 4);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Calls a command. `reply` is called exactly once: on the calling thread for commands
    // that run now and for refusals, on a worker thread otherwise.
    void call(std::string_view name, Json args, Reply reply);

    // Calls a command and waits for its answer (tests, HTTP carrier threads).
    Result<Json> call_and_wait(std::string_view name, Json args);

    // Waits for every queued worker call to finish; no new calls may be made afterwards.
    void drain();

private:
    struct Impl;
    const CommandTable& table_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trekmoor
