// The reminder settings store. Reminders belong to the phone edition; on the desktop the six
// reminder commands exist so that the shared interface can call them: the settings object is
// kept in reminders.json, a reminder plan is checked for size and form and then dropped, and
// notification permission is reported as unsupported. No notification is ever shown.
//
// The phone edition has no phone system to show notes, so it plays that system's part in
// files of the data folder: the permission is granted once asked (or refused, when the phone
// is started with --notifications denied) and remembered in `notification-permission`; the
// latest plan handed over is kept whole in `reminders-plan.json`; and the target of a tapped
// note is whatever `reminders-open` holds, taken (and the file removed) by reminders_take_open.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/commands.hpp"
#include "core/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace trekmoor::reminders {

inline constexpr std::size_t kMaxSettingsBytes = 65536;
inline constexpr std::size_t kMaxPlanBytes = 1048576;

// The stored settings object, or null when there is none or the file is damaged.
Result<Json> read_settings(const std::filesystem::path& data_dir);

// Stores an object, written compactly with members in byte order of their names.
Result<Json> save_settings(const std::filesystem::path& data_dir, const Json& settings);

// Checks a plan (JSON text) for size and form; nothing is stored.
Result<Json> check_plan(const std::string& plan);

// The settings object as stored: compact, members of every object in byte order of their names.
std::string canonical_text(const Json& settings);

// How the phone edition's stand-in for the phone's notification system answers.
struct PhoneNotifications {
    bool deny = false;  // the system refuses notifications when asked
};

inline constexpr const char* kPermissionFile = "notification-permission";
inline constexpr const char* kPlanFile = "reminders-plan.json";
inline constexpr const char* kOpenFile = "reminders-open";

// The phone edition's answers: the permission ("granted" or "denied"; "denied" until asked),
// keeping the plan, and taking the target of a tapped note ("" when there is none).
Result<Json> phone_permission(const std::filesystem::path& data_dir, const PhoneNotifications& phone, bool ask);
Result<Json> phone_schedule(const std::filesystem::path& data_dir, const std::string& plan);
Result<Json> phone_take_open(const std::filesystem::path& data_dir);

// Registers reminders_settings, reminders_save, reminders_schedule, reminders_permission,
// reminders_open_settings and reminders_take_open, all answered at once; with `phone` set they
// answer as the phone edition does.
void register_commands(CommandTable& table, const std::filesystem::path& data_dir,
                       std::optional<PhoneNotifications> phone = std::nullopt);

}  // namespace trekmoor::reminders

namespace trekmoor {

// The reminder commands for this launch: answered as the phone edition does when it runs.
void register_reminder_commands(CommandTable& table, AppContext& app);

}  // namespace trekmoor
