// The backup commands and the start-up tidying of the backups folder.
#include "backup/commands.hpp"

#include "backup/backups.hpp"
#include "db/file.hpp"
#include "db/state.hpp"

namespace trekmoor::backup {

namespace {

// Absent keys and JSON null both give nullopt, so callers see "not given" the same way in either
// case.
std::optional<std::string> optional_text(const Json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Does nothing when there is no database state or it cannot give the data key, since tidy_folder
// needs that key to encrypt plain copies.
void tidy_at_startup(AppContext& app) {
    if (!app.db) return;
    // Only when the data file was opened: then the data key is known.
    auto key = app.db->get_data_key();
    if (!key) return;
    tidy_folder(app.backup_dir, *key);
}

// Every handler captures app by reference, so app must outlive the table; the handlers dereference
// app.db without a check of their own.
void register_commands(CommandTable& table, AppContext& app) {
    table.add("backup_now",
              {{"day", ArgType::Text}, {"week", ArgType::Text}, {"secondDir", ArgType::TextOrNull, true}},
              Runs::OnWorker, [&app](const Json& args) -> Result<Json> {
                  // Day and week are passed through as text; checking their shape is left to
                  // backup_now.
                  auto done = backup_now(*app.db, app.backup_dir, args.at("day").get<std::string>(),
                                         args.at("week").get<std::string>(), optional_text(args, "secondDir"));
                  if (!done) return done.failure();
                  Json out = Json::object();
                  out["file"] = db::path_text(done->file);
                  // Null unless backup_now reported an error for the second folder; a
                  // second-folder error does not fail the command itself.
                  out["second_error"] = done->second_error ? Json(*done->second_error) : Json(nullptr);
                  return out;
              });

    table.add("list_backups", {}, Runs::OnWorker, [&app](const Json&) -> Result<Json> {
        auto entries = list_backups(app.backup_dir);
        if (!entries) return entries.failure();
        // The array keeps the order list_backups returns, one object per entry.
        Json out = Json::array();
        for (const auto& e : *entries) {
            Json item = Json::object();
            item["name"] = e.name;
            item["size"] = e.size;
            item["modified_ms"] = e.modified_ms;
            out.push_back(std::move(item));
        }
        return out;
    });

    table.add("restore_backup", {{"name", ArgType::Text}, {"backupKey", ArgType::TextOrNull, true}}, Runs::OnWorker,
              [&app](const Json& args) -> Result<Json> {
                  // The time is read here, at the call, and goes to restore_backup to stamp the
                  // pre-restore copy.
                  auto done = restore_backup(*app.db, app.backup_dir, app.identity.id,
                                             args.at("name").get<std::string>(), optional_text(args, "backupKey"),
                                             now_ms());
                  if (!done) return done.failure();
                  return Json(nullptr);
              });

    table.add("export_backup", {{"uri", ArgType::Text}}, Runs::OnWorker, [&app](const Json& args) -> Result<Json> {
        auto done = export_backup(*app.db, app.backup_dir, args.at("uri").get<std::string>(), now_ms());
        if (!done) return done.failure();
        return Json(nullptr);
    });

    table.add("import_backup", {{"uri", ArgType::Text}}, Runs::OnWorker, [&app](const Json& args) -> Result<Json> {
        // The answer is the new file's name inside the backups folder, not the path given.
        auto name = import_backup(app.backup_dir, args.at("uri").get<std::string>(), now_ms());
        if (!name) return name.failure();
        return Json(*name);
    });
}

}  // namespace trekmoor::backup
