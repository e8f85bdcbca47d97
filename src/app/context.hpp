// What start-up builds once and every command shares: the options of this launch, the
// application data directory, the device identity, the event channel and the managed
// states of the subsystems. Each subsystem registers its own commands through the hooks
// declared at the bottom of this file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/result.hpp"

namespace trekmoor {

namespace db { class DbState; }
namespace sync { class SyncState; }

// The PC runs the server side of pairing and sync; the phone edition runs the client side,
// the nudge listener and reports "android" to the shared interface.
enum class Edition { Pc, Phone };

struct AppOptions {
    std::optional<std::filesystem::path> data_dir;  // --data-dir
    bool serve = false;                             // --serve: browser shell instead of a window
    int port = 0;                                   // --port for --serve (0: any free port)
    Edition edition = Edition::Pc;                  // --edition pc|phone
    std::uint16_t sync_port_base = 47815;           // --sync-port-base: TCP N, discovery N+1, nudges N+2
    std::vector<std::string> discovery_targets;     // --discovery-targets: replaces broadcast addresses
    bool notifications_denied = false;              // --notifications denied: the phone refuses notifications
};

struct DeviceIdentity {
    std::string id;    // 32 lower-case hexadecimal digits
    std::string name;  // shown to the paired device
};

struct AppContext {
    AppOptions options;
    std::filesystem::path data_dir;    // created at start-up
    std::filesystem::path backup_dir;  // data_dir / "backups"
    DeviceIdentity identity;
    EventHub events;
    std::shared_ptr<db::DbState> db;
    std::shared_ptr<sync::SyncState> sync;

    // "windows" in the Windows edition; here the real platform, or "android" for the phone edition.
    std::string os() const { return options.edition == Edition::Phone ? "android" : "linux"; }
};

// ---- hooks each subsystem provides -------------------------------------------------

namespace db {
// Reads the key and opens the data file as start-up does; never fails: problems are kept in
// the status record.
std::shared_ptr<DbState> open_at_startup(const std::filesystem::path& data_dir);
// The data-store commands, app_info among them.
void register_commands(CommandTable& table, AppContext& app);
}  // namespace db

namespace backup {
// Removes leftover working files and encrypts plain copies; failures are ignored.
void tidy_at_startup(AppContext& app);
void register_commands(CommandTable& table, AppContext& app);
}  // namespace backup

namespace sync {
std::shared_ptr<SyncState> create_state(AppContext& app);
// Starts listening when a device is paired; its result is ignored by start-up.
void start(AppContext& app);
void register_commands(CommandTable& table, AppContext& app);
}  // namespace sync

void register_reminder_commands(CommandTable& table, AppContext& app);


}  // namespace trekmoor
