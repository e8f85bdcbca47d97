// libFuzzer target: the command bridge's reading of a call's arguments, as both carriers do
// it (the browser shell's request body, the window shell's message), and the bridge's check of
// the declared arguments against commands of every argument kind.
//
// Properties checked besides the sanitizers: an accepted document is never nested deeper
// than the limit; whatever is accepted can be copied, checked and written out, and what is
// written reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/commands.hpp"
#include "json_depth.hpp"

using namespace trekmoor;
using fuzzing::depth_of;

namespace {

// Commands with the argument shapes of the real table.
const CommandTable& table() {
    static const CommandTable* made = [] {
        auto* t = new CommandTable();
        auto none = [](const Json&) -> Result<Json> { return Json(nullptr); };
        t->add("db_select", {{"sql", ArgType::Text}, {"params", ArgType::List}}, Runs::Now, none);
        t->add("db_execute", {{"statements", ArgType::List}}, Runs::Now, none);
        t->add("backup_now", {{"day", ArgType::Text}, {"week", ArgType::Text}, {"secondDir", ArgType::TextOrNull, true}},
               Runs::Now, none);
        t->add("reminders_save", {{"settings", ArgType::Any}}, Runs::Now, none);
        t->add("reminders_permission", {{"ask", ArgType::Boolean}}, Runs::Now, none);
        t->add("sync_now", {{"mode", ArgType::TextOrNull}, {"auto", ArgType::Boolean}}, Runs::Now, none);
        t->add("window_size", {{"width", ArgType::Integer}, {"extra", ArgType::Object, true}}, Runs::Now, none);
        t->add("app_info", {}, Runs::Now, none);
        return t;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    Result<Json> args = parse_call_arguments("fuzzed", body);
    if (!args) {
        if (args.error().empty()) std::abort();
        return 0;
    }
    if (depth_of(*args) > kMaxJsonNesting) std::abort();
    for (const std::string& name : table().names()) {
        const Json copy = *args;
        (void)CommandTable::check_args(*table().find(name), copy);
    }
    const std::string text = args->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!parse_call_arguments("fuzzed", text).ok()) std::abort();
    return 0;
}
