// The reminder settings store. Reminders belong to the phone edition; on this host the six
// reminder commands exist so that the shared interface can call them: the settings object is
// kept in reminders.json, a reminder plan is checked for size and form and then dropped, and
// notification permission is reported as unsupported. No notification is ever shown.
#pragma once

#include <cstddef>
#include <filesystem>

#include "app/commands.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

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

// Registers reminders_settings, reminders_save, reminders_schedule, reminders_permission,
// reminders_open_settings and reminders_take_open, all answered at once.
void register_commands(CommandTable& table, const std::filesystem::path& data_dir);

}  // namespace trekmoor::reminders
