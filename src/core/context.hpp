// What start-up builds once and every command shares: the options of this launch, the
// application data directory, the device identity, the event channel and the managed
// states of the subsystems. Each subsystem declares its start-up and command hooks in its
// own commands.hpp; the application wires them together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "core/result.hpp"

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

    // The platform the interface is told about: "linux", or "android" for the phone edition.
    std::string os() const { return options.edition == Edition::Phone ? "android" : "linux"; }
};

}  // namespace trekmoor
