/*
 * Gives this device a lasting sync identity: an id and name are read from sync-device.json when
 * the file holds a usable pair, and otherwise a new pair is made, saved and returned.
 */
#include "app/identity.hpp"

#include "core/hex.hpp"
#include "core/json.hpp"
#include "platform/files.hpp"

namespace trekmoor {

namespace fs = std::filesystem;

bool is_device_id(std::string_view id) { return is_hex_of_length(id, 32); }

namespace {

// Any problem (unreadable file, bad JSON, a non-object, missing or non-text members, a malformed
// id) gives nullopt, so a damaged file is handled like a missing one and replaced by a new
// identity.
std::optional<DeviceIdentity> read_identity(const fs::path& file) {
    platform::ReadResult read = platform::read_file(file);
    if (!read.bytes) return std::nullopt;
    ParsedJson parsed = parse_json(*read.bytes);
    if (!parsed.ok() || !parsed.value.is_object()) return std::nullopt;
    const Json& doc = parsed.value;
    auto id = doc.find("id");
    auto name = doc.find("name");
    if (id == doc.end() || name == doc.end() || !id->is_string() || !name->is_string()) return std::nullopt;
    if (!is_device_id(id->get_ref<const std::string&>())) return std::nullopt;
    return DeviceIdentity{id->get<std::string>(), name->get<std::string>()};
}

}  // namespace

Result<DeviceIdentity> load_or_create_identity(const fs::path& data_dir, const platform::EnvLookup& env) {
    const fs::path file = data_dir / "sync-device.json";
    // A usable file wins outright, so the identity stays the same across launches until the file
    // is lost or damaged.
    if (auto existing = read_identity(file)) return *existing;

    DeviceIdentity identity{platform::random_hex(16), platform::device_name(env)};
    Json doc = Json::object();
    doc["id"] = identity.id;
    doc["name"] = identity.name;
    // The replace handler substitutes invalid UTF-8 in the device name instead of throwing, so an
    // oddly encoded name cannot stop start-up.
    std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The text goes to the .tmp file first and then replaces the real file, so an interrupted
    // write leaves the old file whole.
    Result<Unit> written = platform::replace_file(file, data_dir / "sync-device.json.tmp", text);
    if (!written) return fail("Couldn't save the device identity in " + file.string() + ": " + written.error());
    return identity;
}

}  // namespace trekmoor
