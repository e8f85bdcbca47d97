#include "app/reminders.hpp"

#include <cerrno>
#include <cstdint>

#include "app/context.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace trekmoor::reminders {

namespace fs = std::filesystem;

namespace {

// nlohmann::json (not the ordered kind) keeps object members in a std::map<std::string>,
// whose order is the byte order of the names.
using SortedJson = nlohmann::json;

SortedJson sorted(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            SortedJson out = SortedJson::object();
            for (const auto& [key, member] : value.items()) out[key] = sorted(member);
            return out;
        }
        case Json::value_t::array: {
            SortedJson out = SortedJson::array();
            for (const auto& item : value) out.push_back(sorted(item));
            return out;
        }
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
        case Json::value_t::number_float: return value.get<double>();
        default: return nullptr;
    }
}

}  // namespace

std::string canonical_text(const Json& settings) {
    return sorted(settings).dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

Result<Json> read_settings(const fs::path& data_dir) {
    platform::ReadResult read = platform::read_file(data_dir / "reminders.json");
    if (!read.bytes) {
        if (read.error.code == ENOENT) return Json(nullptr);
        return fail("Couldn't read the reminder settings: " + read.error.message);
    }
    if (!platform::is_valid_utf8(*read.bytes)) {
        return fail("Couldn't read the reminder settings: the file is not valid UTF-8 text");
    }
    // Damaged, nested too deeply or not an object: reads as nothing.
    ParsedJson parsed = parse_json(*read.bytes);
    if (!parsed.ok() || !parsed.value.is_object()) return Json(nullptr);
    return std::move(parsed.value);
}

Result<Json> save_settings(const fs::path& data_dir, const Json& settings) {
    if (!settings.is_object()) return fail("Those aren't reminder settings.");
    std::string text = canonical_text(settings);
    if (text.size() > kMaxSettingsBytes) return fail("Those reminder settings are too large.");
    Result<Unit> written =
        platform::replace_file(data_dir / "reminders.json", data_dir / "reminders.json.tmp", text);
    if (!written) return fail("Couldn't save the reminder settings: " + written.error());
    return Json(nullptr);
}

Result<Json> check_plan(const std::string& plan) {
    if (plan.size() > kMaxPlanBytes) return fail("The reminder plan is too large.");
    if (json_nesting_depth(plan) > kMaxJsonNesting || !Json::accept(plan)) return fail("The reminder plan isn't valid.");
    return Json(nullptr);
}

void register_commands(CommandTable& table, const fs::path& data_dir) {
    table.add("reminders_settings", {}, Runs::Now, [data_dir](const Json&) { return read_settings(data_dir); });
    table.add("reminders_save", {{"settings", ArgType::Any}}, Runs::Now,
              [data_dir](const Json& args) { return save_settings(data_dir, args.at("settings")); });
    table.add("reminders_schedule", {{"plan", ArgType::Text}}, Runs::Now,
              [](const Json& args) { return check_plan(args.at("plan").get_ref<const std::string&>()); });
    table.add("reminders_permission", {{"ask", ArgType::Boolean}}, Runs::Now,
              [](const Json&) -> Result<Json> { return Json("unsupported"); });
    table.add("reminders_open_settings", {}, Runs::Now, [](const Json&) -> Result<Json> { return Json(nullptr); });
    table.add("reminders_take_open", {}, Runs::Now, [](const Json&) -> Result<Json> { return Json(""); });
}

}  // namespace trekmoor::reminders

namespace trekmoor {

void register_reminder_commands(CommandTable& table, AppContext& app) {
    reminders::register_commands(table, app.data_dir);
}

}  // namespace trekmoor
