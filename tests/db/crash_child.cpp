// Runs an endless stream of db_execute batches on a data file, printing "batch K" after each
// committed batch, until it is killed. Used by the crash-safety test.
//
// usage: db_crash_child DATA_DIR CONFIG_HOME
// Batch K inserts person "bK" (sort K), then 1 + (7K mod 13) documents "bK-dI" of that person
// with a long note, and sets the "theme" setting to K; the test checks each batch is wholly
// present or wholly absent.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "db/gateway.hpp"
#include "db/startup.hpp"

using trekmoor::Json;

namespace {

constexpr const char* kStamp = "2026-02-01T00:00:00.000Z";

Json batch(long k) {
    Json statements = Json::array();
    const std::string person = "b" + std::to_string(k);
    statements.push_back({{"sql", "INSERT INTO person (id, name, kind, weight, sort, created_at, updated_at) "
                                  "VALUES (?1, ?2, 'adult', 1, ?3, ?4, ?4)"},
                          {"params", {person, "Traveller " + person, k, kStamp}}});
    const long documents = 1 + (7 * k) % 13;
    for (long i = 0; i < documents; ++i) {
        std::string note(300 + static_cast<std::size_t>((k * 31 + i * 17) % 900), static_cast<char>('a' + (k + i) % 26));
        statements.push_back({{"sql", "INSERT INTO document (id, person_id, kind, notes, created_at, updated_at) "
                                      "VALUES (?1, ?2, 'passport', ?3, ?4, ?4)"},
                              {"params", {person + "-d" + std::to_string(i), person, note, kStamp}}});
    }
    statements.push_back({{"sql", "UPDATE setting SET value = ?1, updated_at = ?2 WHERE id = 'theme'"},
                          {"params", {std::to_string(k), kStamp}}});
    return statements;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: db_crash_child DATA_DIR CONFIG_HOME\n");
        return 2;
    }
    // Never outlive the test that started us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    auto state = trekmoor::db::open_at_startup(argv[1], trekmoor::platform::KeyProtection(argv[2]));
    auto status = state->status();
    if (!status.ok() || !status->encrypted) {
        std::fprintf(stderr, "not open: %s\n",
                     status.ok() && status->open_error ? status->open_error->c_str() : "locked");
        return 3;
    }
    long next = 0;
    auto last = trekmoor::db::db_select(*state, "SELECT ifnull(max(sort), 0) AS k FROM person", Json::array());
    if (!last.ok()) {
        std::fprintf(stderr, "%s\n", last.error().c_str());
        return 3;
    }
    next = (*last)[0]["k"].get<long>() + 1;
    std::printf("ready %ld\n", next);
    std::fflush(stdout);
    for (long k = next; k < next + 1000000; ++k) {
        trekmoor::Status done = trekmoor::db::db_execute(*state, batch(k));
        if (!done.ok()) {
            std::fprintf(stderr, "batch %ld failed: %s\n", k, done.error().c_str());
            return 4;
        }
        std::printf("batch %ld\n", k);
        std::fflush(stdout);
    }
    return 0;
}
