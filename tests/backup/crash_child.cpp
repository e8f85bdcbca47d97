// A child process for the crash tests: opens a data store as start-up does and runs one
// backup operation. When the operation reaches the named point for the given time, the
// child says "STOPPED <point>" on its standard output and waits to be killed; a child whose
// operation ends first says "FINISHED" (or "FAILED <sentence>") and exits.
//
// crash_child ROOT POINT OCCURRENCE backup DAY WEEK SECOND_DIR
// crash_child ROOT POINT OCCURRENCE restore NAME KEY|-
// crash_child ROOT POINT OCCURRENCE import SOURCE
//
// ROOT holds data/ (travel.db, travel.key, backups/) and config/ (the key protection).
// POINT "-" never stops: the parent may kill the child at any moment instead.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/backups.hpp"
#include "backup/points.hpp"
#include "db/startup.hpp"
#include "platform/key_protection.hpp"

namespace {

std::string stop_point;
long stop_at = 0;
long seen = 0;

void say(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(1, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void observe(std::string_view point) {
    if (point != stop_point) return;
    if (++seen != stop_at) return;
    say("STOPPED " + std::string(point));
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace trekmoor;
    namespace fs = std::filesystem;
    if (argc < 5) {
        std::fprintf(stderr, "usage: crash_child ROOT POINT OCCURRENCE OPERATION ARGS...\n");
        return 2;
    }
    const fs::path root = argv[1];
    stop_point = argv[2];
    stop_at = std::atol(argv[3]);
    const std::string op = argv[4];

    auto state = db::open_at_startup(root / "data", platform::KeyProtection(root / "config"));
    const fs::path backups = root / "data" / "backups";
    backup::set_point_observer(observe);
    say("STARTED");

    std::string failure;
    if (op == "backup" && argc == 8) {
        std::optional<std::string> second;
        if (std::string(argv[7]) != "-") second = argv[7];
        auto r = backup::backup_now(*state, backups, argv[5], argv[6], second);
        if (!r) failure = r.error();
        else if (r->second_error) failure = "second: " + *r->second_error;
    } else if (op == "restore" && argc == 7) {
        std::optional<std::string> key;
        if (std::string(argv[6]) != "-") key = argv[6];
        auto r = backup::restore_backup(*state, backups, "0123456789abcdef0123456789abcdef", argv[5], key,
                                        backup::now_ms());
        if (!r) failure = r.error();
    } else if (op == "import" && argc == 6) {
        auto r = backup::import_backup(backups, argv[5], backup::now_ms());
        if (!r) failure = r.error();
    } else {
        std::fprintf(stderr, "unknown operation or wrong arguments\n");
        return 2;
    }
    say(failure.empty() ? "FINISHED" : "FAILED " + failure);
    return 0;
}
