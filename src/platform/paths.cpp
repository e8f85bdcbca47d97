/*
 * Works out this account's folders: the home folder, the data and configuration folders under the
 * identifier, and a private runtime folder. It also creates folders, either private ones or plain
 * ones. XDG variables count only when they hold an absolute path; otherwise the path is built from
 * the home folder, which itself comes from $HOME or the account database.
 */
#include "platform/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trekmoor::platform {

namespace fs = std::filesystem;

namespace {

// An environment variable that is set to an absolute path, else nothing.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable, an empty one and a relative one are all treated as not set.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

}  // namespace

Result<fs::path> home_dir() {
    if (auto home = absolute_env("HOME")) return *home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A fixed 4096-byte buffer: an entry too large for it makes getpwuid_r fail, and this then
    // reports the home folder as not found.
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return fail("The home folder of this user account could not be found.");
}

Result<fs::path> default_data_dir() {
    // The identifier is appended whether the base comes from the environment or from the home
    // folder.
    if (auto base = absolute_env("XDG_DATA_HOME")) return *base / kIdentifier;
    auto home = home_dir();
    if (!home) return home.failure();
    return *home / ".local" / "share" / kIdentifier;
}

Result<fs::path> config_dir() {
    if (auto base = absolute_env("XDG_CONFIG_HOME")) return *base / kIdentifier;
    auto home = home_dir();
    if (!home) return home.failure();
    return *home / ".config" / kIdentifier;
}

Result<fs::path> private_runtime_dir() {
    fs::path dir;
    if (auto base = absolute_env("XDG_RUNTIME_DIR")) {
        dir = *base / kIdentifier;
    } else {
        dir = fs::path("/tmp") / (std::string(kIdentifier) + "-" + std::to_string(getuid()));
    }
    // Only the last folder is created. When $XDG_RUNTIME_DIR is set it must already exist. An
    // existing entry is accepted here and checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("Couldn't create the folder " + dir.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path is not reported as a directory
    // and is refused.
    if (::lstat(dir.c_str(), &st) != 0) {
        return fail("Couldn't read the folder " + dir.string() + ": " + std::strerror(errno));
    }
    // Refuses a folder owned by another uid or with any group or other permission bit; for
    // example, mode 0750 leaves 0050 under the mask and is refused. Unlike make_private_folder(),
    // this never changes the mode.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
        return fail("The folder " + dir.string() + " is not private to this user account.");
    }
    return dir;
}

Status make_private_folder(const fs::path& dir) {
    std::error_code ec;
    const fs::path parent = dir.parent_path();
    // A bare name has no parent, so only the folder itself is made.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return fail(ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted and the link's target is what
    // gets checked.
    if (::stat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(std::strerror(ENOTDIR));
    // The mode is tightened only on a folder this account owns; a folder owned by another account
    // is accepted with its mode unchanged. The failure texts here do not name the folder.
    if (st.st_uid == ::getuid() && (st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return fail(std::strerror(errno));
    }
    return ok_status();
}

Status create_directories(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("Couldn't create the folder " + dir.string() + ": " + ec.message());
    // Also catches a path that already exists as something other than a folder when
    // create_directories reports no error.
    if (!fs::is_directory(dir, ec)) {
        return fail("Couldn't create the folder " + dir.string() + ": it exists and is not a folder");
    }
    return ok_status();
}

}  // namespace trekmoor::platform
