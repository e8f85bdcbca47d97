// The sync subsystem's start-up hooks and its pairing commands.
#include "app/context.hpp"
#include "sync/control/control.hpp"
#include "sync/net/net.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/state.hpp"

namespace trekmoor::sync {

// Creates the shared sync state bound to app.
std::shared_ptr<SyncState> create_state(AppContext& app) { return std::make_shared<SyncState>(app); }

void start(AppContext& app) {
    // Nothing starts without sync state, or when peers fail to load or none are stored.
    if (!app.sync) return;
    auto peers = app.sync->load_peers();
    if (!peers || peers->empty()) return;
    // The PC listens for its phones; the phone listens for its PC's nudges.
    const bool wanted = std::any_of(peers->begin(), peers->end(), [&](const PeerRow& p) {
        // The phone wants a stored PC peer; the PC wants any peer.
        return app.options.edition == Edition::Phone ? p.is_pc() : true;
    });
    // Listeners start only when wanted, and their result is discarded. This start installs no
    // session handler.
    if (wanted) (void)app.sync->start_role_listeners();
}

void register_commands(CommandTable& table, AppContext& app) {
    // Each command captures app by reference and reads app.sync when it is called.
    table.add("sync_start_pairing", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        return pairing::start_pairing(*app.sync);
    });
    table.add("sync_stop_pairing", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        TRY_STATUS(pairing::stop_pairing(*app.sync));
        return Json(nullptr);
    });
    table.add("sync_find", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        auto found = net::find_pcs(*app.sync);
        if (!found) return found.failure();
        Json out = Json::array();
        for (const auto& pc : *found) out.push_back(net::to_json(pc));
        return out;
    });
    table.add("sync_pair", {{"address", ArgType::Text}, {"code", ArgType::Text}}, Runs::OnWorker,
              [&app](const Json& args) -> Result<Json> {
                  auto name = pairing::pair_with_pc(*app.sync, args["address"].get<std::string>(),
                                                    args["code"].get<std::string>());
                  if (!name) return name.failure();
                  return Json(*name);
              });
    // The control commands are registered after the pairing ones.
    register_control_commands(table, app);
}

}  // namespace trekmoor::sync
