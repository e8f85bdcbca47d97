// This device's identity for sync, kept in sync-device.json in the data directory.
#pragma once

#include <filesystem>

#include "core/context.hpp"
#include "core/result.hpp"
#include "platform/system.hpp"

namespace trekmoor {

// True for exactly 32 hexadecimal digits (either case).
bool is_device_id(std::string_view id);

// Reads sync-device.json and uses it unchanged when it is a JSON object with text members
// `id` (32 hexadecimal digits) and `name`. Otherwise makes a new identity (16 random bytes
// as 32 lower-case hexadecimal digits, and the device name) and writes it to
// sync-device.json.tmp, then renames that over sync-device.json. A failure to write or
// rename fails with a sentence; start-up then fails.
Result<DeviceIdentity> load_or_create_identity(const std::filesystem::path& data_dir,
                                               const platform::EnvLookup& env = platform::real_env);

}  // namespace trekmoor
