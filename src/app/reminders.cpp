/*
 * Backs the reminder commands with files in the data folder. Settings are kept as one object in
 * reminders.json, written through canonical_text and read back as null when absent or damaged.
 * register_commands chooses one of two handler sets. With phone answers, plans, permission and
 * tapped targets go through files that play the phone system's part. Without them, plans are only
 * checked and permission answers "unsupported". Each write goes through platform::replace_file
 * with a working name beside the target.
 */
#include "app/reminders.hpp"

#include <cerrno>
#include <cstdint>

#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace trekmoor::reminders {

namespace fs = std::filesystem;

namespace {

// nlohmann::json (not the ordered kind) keeps object members in a std::map<std::string>,
// whose order is the byte order of the names.
using SortedJson = nlohmann::json;

// Rebuilds the value as a plain nlohmann::json, whose objects sort their members by name, and does
// so at every depth. For example, {"b":1,"a":{"d":0,"c":0}} becomes {"a":{"c":0,"d":0},"b":1}.
// Discarded values and any other kind, such as binary, become null.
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
    // An indent of -1 writes everything on one line. The replace handler turns invalid UTF-8
    // inside strings into U+FFFD instead of throwing.
    return sorted(settings).dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

Result<Json> read_settings(const fs::path& data_dir) {
    platform::ReadResult read = platform::read_file(data_dir / "reminders.json");
    if (!read.bytes) {
        // A missing file is the ordinary first-run case, so it answers null rather than failing;
        // any other read error fails.
        if (read.error.code == ENOENT) return Json(nullptr);
        return fail("Couldn't read the reminder settings: " + read.error.message);
    }
    if (!is_valid_utf8(*read.bytes)) {
        return fail("Couldn't read the reminder settings: the file is not valid UTF-8 text");
    }
    // Damaged, nested too deeply or not an object: reads as nothing.
    ParsedJson parsed = parse_json(*read.bytes);
    if (!parsed.ok() || !parsed.value.is_object()) return Json(nullptr);
    return std::move(parsed.value);
}

Result<Json> save_settings(const fs::path& data_dir, const Json& settings) {
    // Only objects are stored, which matches read_settings treating any non-object as nothing.
    if (!settings.is_object()) return fail("Those aren't reminder settings.");
    std::string text = canonical_text(settings);
    // The limit applies to the canonical text, not to how the caller wrote it. A 65536-byte text
    // is kept; 65537 bytes fails.
    if (text.size() > kMaxSettingsBytes) return fail("Those reminder settings are too large.");
    Result<Unit> written =
        platform::replace_file(data_dir / "reminders.json", data_dir / "reminders.json.tmp", text);
    if (!written) return fail("Couldn't save the reminder settings: " + written.error());
    return Json(nullptr);
}

Result<Json> check_plan(const std::string& plan) {
    if (plan.size() > kMaxPlanBytes) return fail("The reminder plan is too large.");
    // Depth is measured first, so text nested past kMaxJsonNesting fails before Json::accept
    // parses it.
    if (json_nesting_depth(plan) > kMaxJsonNesting || !Json::accept(plan)) return fail("The reminder plan isn't valid.");
    return Json(nullptr);
}

Result<Json> phone_permission(const fs::path& data_dir, const PhoneNotifications& phone, bool ask) {
    const fs::path file = data_dir / kPermissionFile;
    if (ask) {
        // When asked, the answer comes at once from the launch option and is remembered in the
        // permission file.
        const std::string answer = phone.deny ? "denied" : "granted";
        Result<Unit> written = platform::replace_file(file, data_dir / "notification-permission.tmp", answer);
        if (!written) return fail("Couldn't save the notification permission: " + written.error());
        return Json(answer);
    }
    // A refusing system refuses whatever was answered before (the user turned it off there).
    if (phone.deny) return Json("denied");
    platform::ReadResult read = platform::read_file(file);
    // Only the exact bytes "granted" count. A missing file, an unreadable file or "granted\n" all
    // answer "denied".
    if (read.bytes && *read.bytes == "granted") return Json("granted");
    return Json("denied");
}

Result<Json> phone_schedule(const fs::path& data_dir, const std::string& plan) {
    Result<Json> checked = check_plan(plan);
    if (!checked) return checked;
    // The plan text is kept exactly as given and replaces any earlier plan.
    Result<Unit> written = platform::replace_file(data_dir / kPlanFile, data_dir / "reminders-plan.json.tmp", plan);
    if (!written) return fail("Couldn't keep the reminder plan: " + written.error());
    return Json(nullptr);
}

Result<Json> phone_take_open(const fs::path& data_dir) {
    const fs::path file = data_dir / kOpenFile;
    platform::ReadResult read = platform::read_file(file);
    if (!read.bytes) return Json("");
    std::error_code ignored;
    // The file is removed before its content is checked, so even an invalid target is dropped
    // after one take. If the removal fails, the same target is taken again next time.
    fs::remove(file, ignored);  // a target is taken once
    std::string target = *read.bytes;
    while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
    if (!is_valid_utf8(target)) return Json("");
    return Json(target);
}

void register_commands(CommandTable& table, const fs::path& data_dir, std::optional<PhoneNotifications> phone) {
    table.add("reminders_settings", {}, Runs::Now, [data_dir](const Json&) { return read_settings(data_dir); });
    table.add("reminders_save", {{"settings", ArgType::Any}}, Runs::Now,
              [data_dir](const Json& args) { return save_settings(data_dir, args.at("settings")); });
    table.add("reminders_open_settings", {}, Runs::Now, [](const Json&) -> Result<Json> { return Json(nullptr); });
    if (phone) {
        const PhoneNotifications answers = *phone;
        table.add("reminders_schedule", {{"plan", ArgType::Text}}, Runs::Now, [data_dir](const Json& args) {
            return phone_schedule(data_dir, args.at("plan").get_ref<const std::string&>());
        });
        table.add("reminders_permission", {{"ask", ArgType::Boolean}}, Runs::Now, [data_dir, answers](const Json& args) {
            return phone_permission(data_dir, answers, args.at("ask").get<bool>());
        });
        table.add("reminders_take_open", {}, Runs::Now, [data_dir](const Json&) { return phone_take_open(data_dir); });
        // Returning here keeps the desktop handlers below from adding the same three names a
        // second time.
        return;
    }
    table.add("reminders_schedule", {{"plan", ArgType::Text}}, Runs::Now,
              [](const Json& args) { return check_plan(args.at("plan").get_ref<const std::string&>()); });
    table.add("reminders_permission", {{"ask", ArgType::Boolean}}, Runs::Now,
              [](const Json&) -> Result<Json> { return Json("unsupported"); });
    table.add("reminders_take_open", {}, Runs::Now, [](const Json&) -> Result<Json> { return Json(""); });
}

}  // namespace trekmoor::reminders

namespace trekmoor {

void register_reminder_commands(CommandTable& table, AppContext& app) {
    std::optional<reminders::PhoneNotifications> phone;
    // Every other edition passes no answers, so its handlers are the desktop ones.
    if (app.options.edition == Edition::Phone) phone = reminders::PhoneNotifications{app.options.notifications_denied};
    reminders::register_commands(table, app.data_dir, phone);
}

}  // namespace trekmoor
