// Where this application keeps its files on this platform.
//
// The application data directory is $XDG_DATA_HOME (default ~/.local/share) followed by the
// identifier; --data-dir replaces it. Per-account settings that belong to the platform layer
// (the wrapping key, the window's size and position) live under $XDG_CONFIG_HOME instead;
// the single-instance guard keeps its lock file and socket under $XDG_RUNTIME_DIR.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace trekmoor::platform {

inline constexpr const char* kIdentifier = "com.qorvel.trekmoor";
inline constexpr const char* kProductName = "Trekmoor";
inline constexpr const char* kVersion = "0.1.0";

// The home folder: $HOME when set and absolute, else the account database's entry.
Result<std::filesystem::path> home_dir();

// $XDG_DATA_HOME/com.qorvel.trekmoor (XDG_DATA_HOME defaults to ~/.local/share).
Result<std::filesystem::path> default_data_dir();

// $XDG_CONFIG_HOME/com.qorvel.trekmoor (XDG_CONFIG_HOME defaults to ~/.config).
Result<std::filesystem::path> config_dir();

// A folder only this account can use, for the single-instance guard:
// $XDG_RUNTIME_DIR/com.qorvel.trekmoor, else /tmp/com.qorvel.trekmoor-<uid>. Created with
// mode 0700; refused when it exists but belongs to someone else or others can write to it.
Result<std::filesystem::path> private_runtime_dir();

// Creates a folder and its missing parents; the failure names the folder and the reason.
Status create_directories(const std::filesystem::path& dir);

// Creates a folder (and its missing parents) that only this account may enter: the folder
// itself is made, or brought back to, mode 0700 when it belongs to this account. The data
// folder and the backups folder are such folders: names, sizes and times of the copies are
// private too. Fails with the system's error text.
Status make_private_folder(const std::filesystem::path& dir);

}  // namespace trekmoor::platform
