// The sync subsystem's start-up hooks and every sync command.
#include "sync/commands.hpp"

#include <algorithm>
#include <string>

#include "sync/control/control.hpp"
#include "sync/net/net.hpp"
#include "sync/pairing/pairing.hpp"
#include "sync/session/session.hpp"
#include "sync/state.hpp"

namespace trekmoor::sync {

namespace {

// On the PC a connection whose first message is a "hello" runs a sync session.
void install_pc_session_handler(AppContext& app) {
    // Both start and register_control_commands call this, so on the PC it can run more than once;
    // on the phone, or without sync state, it does nothing.
    if (app.sync && app.options.edition == Edition::Pc) session::install_session_handler(*app.sync);
}

}  // namespace

std::shared_ptr<SyncState> create_state(AppContext& app) {
    return std::make_shared<SyncState>(app);
}

void start(AppContext& app) {
    // start returns quietly when there is no sync state, when peers fail to load, or when none are
    // stored.
    if (!app.sync) return;
    auto peers = app.sync->load_peers();
    if (!peers || peers->empty()) return;
    // The PC listens for its phones; the phone listens for its PC's nudges.
    const bool wanted = std::any_of(peers->begin(), peers->end(), [&](const PeerRow& p) {
        // On the phone only a stored PC peer makes listening worthwhile; on the PC any peer does,
        // so wanted is true whenever the list is non-empty.
        return app.options.edition == Edition::Phone ? p.is_pc() : true;
    });
    if (!wanted) return;
    // The handler goes in before the listeners start, and the listeners' result is discarded.
    install_pc_session_handler(app);
    (void)app.sync->start_role_listeners();
}

void register_control_commands(CommandTable& table, AppContext& app) {
    install_pc_session_handler(app);

    // The lambdas capture app by reference and read app.sync on each call, so app must outlive the
    // table.
    table.add("sync_info", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> { return sync_info(*app.sync); });

    table.add("sync_now", {{"mode", ArgType::TextOrNull, true}, {"auto", ArgType::Boolean, true}}, Runs::OnWorker,
              [&app](const Json& args) -> Result<Json> {
                  // An absent mode is passed on as null, which sync_now accepts only for a PC peer
                  // that has a token and is not restored, and then merges.
                  const Json mode = args.contains("mode") ? args["mode"] : Json(nullptr);
                  // An absent auto flag means a manual sync, which sync_now tries once with no
                  // retries.
                  const bool automatic = args.contains("auto") && args["auto"].get<bool>();
                  return sync_now(*app.sync, mode, automatic);
              });

    table.add("sync_choose", {{"id", ArgType::Text}, {"mode", ArgType::Text}}, Runs::OnWorker,
              [&app](const Json& args) -> Result<Json> {
                  TRY_STATUS(sync_choose(*app.sync, args["id"].get<std::string>(), args["mode"]));
                  return Json(nullptr);
              });

    table.add("sync_unpair", {{"id", ArgType::Text}}, Runs::OnWorker, [&app](const Json& args) -> Result<Json> {
        TRY_STATUS(sync_unpair(*app.sync, args["id"].get<std::string>()));
        return Json(nullptr);
    });

    table.add("sync_hold", {{"on", ArgType::Boolean}}, Runs::OnWorker, [&app](const Json& args) -> Result<Json> {
        // sync_hold only stores the flag; it returns null whatever the flag was before.
        app.sync->hold.store(args["on"].get<bool>());
        return Json(nullptr);
    });

    // sync_network ignores its ask argument and always answers true.
    table.add("sync_network", {{"ask", ArgType::Boolean}}, Runs::OnWorker,
              [](const Json&) -> Result<Json> { return Json(true); });

    table.add("sync_nudge", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        TRY_STATUS(sync_nudge(*app.sync));
        return Json(nullptr);
    });
}

void register_commands(CommandTable& table, AppContext& app) {
    table.add("sync_start_pairing", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        return pairing::start_pairing(*app.sync);
    });
    table.add("sync_stop_pairing", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        TRY_STATUS(pairing::stop_pairing(*app.sync));
        return Json(nullptr);
    });
    table.add("sync_find", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        auto found = net::find_pcs(*app.sync);
        // A failed search passes its failure through; otherwise each found PC becomes one array
        // entry, in the order find_pcs gives them.
        if (!found) return found.failure();
        Json out = Json::array();
        for (const auto& pc : *found) out.push_back(net::to_json(pc));
        return out;
    });
    table.add("sync_pair", {{"address", ArgType::Text}, {"code", ArgType::Text}}, Runs::OnWorker,
              [&app](const Json& args) -> Result<Json> {
                  auto name = pairing::pair_with_pc(*app.sync, args["address"].get<std::string>(),
                                                    args["code"].get<std::string>());
                  // sync_pair answers with the name that pair_with_pc returns.
                  if (!name) return name.failure();
                  return Json(*name);
              });
    // The control commands go in last; on the PC this call also installs the session handler.
    register_control_commands(table, app);
}

}  // namespace trekmoor::sync
