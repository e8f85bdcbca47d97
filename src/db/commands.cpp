// The data store's commands: app_info, the key commands and the three SQL commands.
#include "db/commands.hpp"

#include <memory>

#include "db/file.hpp"
#include "db/gateway.hpp"
#include "db/startup.hpp"
#include "db/state.hpp"
#include "platform/paths.hpp"

namespace trekmoor::db {

namespace {

// An absent text becomes JSON null, not an empty string.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The state as start-up left it; commands registered before start-up finished find none.
Result<std::shared_ptr<DbState>> state_of(const AppContext& app) {
    // Answers the kNotOpen failure until start-up has stored a state in app.db; otherwise it hands
    // back a shared pointer to that state.
    if (!app.db) return fail(std::string(kNotOpen));
    return app.db;
}

}  // namespace

void register_commands(CommandTable& table, AppContext& app) {
    // Each handler captures this pointer, not a copy of the context, so app must outlive every use
    // of the table's handlers.
    AppContext* ctx = &app;

    table.add("app_info", {}, Runs::OnWorker, [ctx](const Json&) -> Result<Json> {
        auto state = state_of(*ctx);
        if (!state) return state.failure();
        // A failure to read the status fails the whole command, not just its status fields.
        Result<StatusSnapshot> status = (*state)->status();
        if (!status) return status.failure();
        // Without a configured backup folder, the answer names the "backups" folder inside the
        // data folder.
        std::filesystem::path backup_dir =
            ctx->backup_dir.empty() ? (*state)->data_dir() / "backups" : ctx->backup_dir;
        Json info = Json::object();
        info["data_dir"] = path_text((*state)->data_dir());
        info["db_path"] = path_text((*state)->data_file());
        info["backup_dir"] = path_text(backup_dir);
        info["version"] = platform::kVersion;
        info["open_error"] = optional_text(status->open_error);
        info["needs_key"] = status->needs_key;
        info["key_problem"] = optional_text(status->key_problem);
        info["encrypted"] = status->encrypted;
        info["os"] = ctx->os();
        return info;
    });

    table.add("db_select", {{"sql", ArgType::Text}, {"params", ArgType::List}}, Runs::OnWorker,
              [ctx](const Json& args) -> Result<Json> {
                  auto state = state_of(*ctx);
                  if (!state) return state.failure();
                  // get_ref reads the SQL text in place without copying it; it requires "sql" to
                  // be a JSON string.
                  return db_select(**state, args["sql"].get_ref<const std::string&>(), args["params"]);
              });

    table.add("db_select_rows", {{"sql", ArgType::Text}, {"params", ArgType::List}}, Runs::OnWorker,
              [ctx](const Json& args) -> Result<Json> {
                  auto state = state_of(*ctx);
                  if (!state) return state.failure();
                  // A whole table: written straight as the text the carrier sends.
                  return db_select_rows_written(**state, args["sql"].get_ref<const std::string&>(), args["params"]);
              });

    table.add("db_execute", {{"statements", ArgType::List}}, Runs::OnWorker, [ctx](const Json& args) -> Result<Json> {
        auto state = state_of(*ctx);
        if (!state) return state.failure();
        // The whole "statements" list goes to db_execute, and any failure it reports becomes the
        // command's failure.
        Status done = db_execute(**state, args["statements"]);
        if (!done) return done.failure();
        // Success carries no data, so the answer is JSON null.
        return Json(nullptr);
    });

    table.add("encryption_key", {}, Runs::OnWorker, [ctx](const Json&) -> Result<Json> {
        auto state = state_of(*ctx);
        if (!state) return state.failure();
        // The key comes back as text; a failure from the state passes through unchanged.
        Result<std::string> key = encryption_key(**state);
        if (!key) return key.failure();
        return Json(*key);
    });

    table.add("unlock_with_key", {{"key", ArgType::Text}}, Runs::OnWorker, [ctx](const Json& args) -> Result<Json> {
        auto state = state_of(*ctx);
        if (!state) return state.failure();
        // The key text is passed as given; db_execute-style checks of its form happen in
        // unlock_with_key.
        Status done = unlock_with_key(**state, args["key"].get_ref<const std::string&>());
        if (!done) return done.failure();
        return Json(nullptr);
    });
}

}  // namespace trekmoor::db
