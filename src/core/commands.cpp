/*
 * Keeps the registry of named commands and dispatches calls to them. CommandTable::add stores each
 * Command under a unique name. Bridge::call finds the command, turns null arguments into an empty
 * object and checks them against its ArgSpecs. It then runs the body on the calling thread or
 * posts it to an asio thread pool, and hands the result to the reply callback. run_body wraps
 * every body so that exceptions become failure texts, while parse_call_arguments and max_call_body
 * serve carriers before they reach the bridge.
 */
#include "core/commands.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <future>
#include <stdexcept>

namespace trekmoor {

namespace {

const char* type_words(ArgType type) {
    switch (type) {
        case ArgType::Text: return "text";
        case ArgType::TextOrNull: return "text or null";
        case ArgType::Boolean: return "true or false";
        case ArgType::Integer: return "a whole number";
        case ArgType::List: return "a list";
        case ArgType::Object: return "an object";
        case ArgType::Any: return "a value";
    }
    return "a value";
}

bool has_type(const Json& value, ArgType type) {
    switch (type) {
        case ArgType::Text: return value.is_string();
        case ArgType::TextOrNull: return value.is_string() || value.is_null();
        case ArgType::Boolean: return value.is_boolean();
        case ArgType::Integer: return value.is_number_integer();
        case ArgType::List: return value.is_array();
        case ArgType::Object: return value.is_object();
        case ArgType::Any: return true;
    }
    return false;
}

// Runs a body so that nothing escapes it: an exception becomes an error text.
Result<Json> run_body(const Command& command, const Json& args) {
    try {
        return command.body(args);
    } catch (const std::exception& e) {
        // Exceptions derived from std::exception keep their what() text; anything else thrown gets
        // a fixed sentence.
        return fail("The command " + command.name + " failed unexpectedly: " + e.what());
    } catch (...) {
        return fail("The command " + command.name + " failed unexpectedly.");
    }
}

}  // namespace

void CommandTable::add(std::string name, std::vector<ArgSpec> args, Runs runs, CommandBody body) {
    // The duplicate check throws before anything is stored, so the table is unchanged.
    if (commands_.count(name) != 0) {
        throw std::logic_error("the command " + name + " is registered twice");
    }
    // name is copied into the Command before being moved in as the map key, so this order matters.
    Command command{name, std::move(args), runs, std::move(body)};
    commands_.emplace(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    // std::map nodes don't move on later inserts, so the pointer stays valid as long as the table
    // lives.
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    // Names come out in the map's sorted order.
    for (const auto& [name, _] : commands_) out.push_back(name);
    return out;
}

Status CommandTable::check_args(const Command& command, const Json& args) {
    if (!args.is_object()) {
        return fail("The command " + command.name + " takes an object of named arguments.");
    }
    // Only declared arguments are checked; extra members in args are ignored.
    for (const ArgSpec& spec : command.args) {
        auto it = args.find(spec.name);
        if (it == args.end()) {
            // A TextOrNull argument may be absent even when not marked optional. Example: spec
            // {"note", TextOrNull} passes with args {}, but fails the type check with {"note": 3}.
            if (spec.optional || spec.type == ArgType::TextOrNull) continue;
            return fail("The command " + command.name + " is missing its argument " + spec.name + ".");
        }
        if (!has_type(*it, spec.type)) {
            return fail("The argument " + spec.name + " of the command " + command.name + " must be " +
                        type_words(spec.type) + ".");
        }
    }
    return ok_status();
}

std::size_t max_call_body(std::string_view command) {
    // Only db_execute gets the 64 MiB limit; every other name, unknown ones included, gets 8 MiB.
    return command == "db_execute" ? kMaxCallBody : kMaxSmallCallBody;
}

Result<Json> parse_call_arguments(std::string_view command, std::string_view body) {
    // An empty body becomes {} without parsing, but a body of only whitespace still goes to the
    // parser.
    if (body.empty()) return Json::object();
    ParsedJson parsed = parse_json(body);
    switch (parsed.outcome) {
        case ParsedJson::Outcome::Ok: return std::move(parsed.value);
        case ParsedJson::Outcome::TooDeep:
            return fail("The arguments of " + std::string(command) + " are nested too deeply.");
        // NotJson leaves the switch and falls through to the shared sentence below.
        case ParsedJson::Outcome::NotJson: break;
    }
    return fail("The arguments of " + std::string(command) + " aren't valid JSON.");
}

struct Bridge::Impl {
    explicit Impl(std::size_t workers) : pool(workers) {}
    asio::thread_pool pool;
};

// A worker count of 0 is raised to 1, so OnWorker commands always have a thread to run on.
Bridge::Bridge(const CommandTable& table, std::size_t workers)
    : table_(table), impl_(std::make_unique<Impl>(workers == 0 ? 1 : workers)) {}

// Joining the pool here means no posted call is still running after the bridge is gone.
Bridge::~Bridge() { drain(); }

void Bridge::drain() {
    // join blocks until the queued handlers have run and the pool's threads have ended.
    if (impl_) impl_->pool.join();
}

void Bridge::call(std::string_view name, Json args, Reply reply) {
    const Command* command = table_.find(name);
    if (command == nullptr) {
        reply(fail("There is no command named " + std::string(name) + "."));
        return;
    }
    // Null arguments are treated as an empty object before checking, so commands with only
    // optional arguments accept them.
    if (args.is_null()) args = Json::object();
    if (Status checked = CommandTable::check_args(*command, args); !checked.ok()) {
        reply(checked.failure());
        return;
    }
    if (command->runs == Runs::Now) {
        reply(run_body(*command, args));
        return;
    }
    // The lambda keeps a pointer into the table, so the table must outlive every posted call. args
    // and reply are moved in so that they live until a worker runs it.
    asio::post(impl_->pool, [command, args = std::move(args), reply = std::move(reply)]() {
        Result<Json> result = run_body(*command, args);
        try {
            reply(std::move(result));
        } catch (...) {
            // A carrier that can no longer deliver the answer (page gone) is not our crash.
        }
    });
}

Result<Json> Bridge::call_and_wait(std::string_view name, Json args) {
    // The promise is shared because the reply may run on a worker after call has returned, and the
    // callback must keep it alive.
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    call(name, std::move(args), [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    // Blocks until the reply fires; call invokes reply once on each of its paths, so this returns.
    return future.get();
}

}  // namespace trekmoor
