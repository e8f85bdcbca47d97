// The environment of a program a test starts: this process's own, with the account's home
// and every XDG base folder moved under a folder of the test, so that nothing the program or
// its libraries write (keys, window memory, web view data, caches) lands in the real account.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace trekmoor::test_support {

// HOME and the XDG folders under `root`, created (the runtime folder private, as the XDG
// rules ask), as NAME=value lines.
inline std::vector<std::string> account_folders(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path home = root / "home";
    const std::vector<std::pair<std::string, fs::path>> folders = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", root / "config"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_STATE_HOME", home / ".local" / "state"},
        {"XDG_RUNTIME_DIR", root / "runtime"},
    };
    std::vector<std::string> lines;
    for (const auto& [name, path] : folders) {
        std::error_code ec;
        fs::create_directories(path, ec);
        lines.push_back(name + "=" + path.string());
    }
    ::chmod((root / "runtime").c_str(), 0700);
    return lines;
}

// This process's environment with the account's folders under `root`; `set` (NAME=value
// lines) added or replacing, variables named in `drop` left out.
inline std::vector<std::string> isolated_environment(const std::filesystem::path& root,
                                                     const std::vector<std::string>& set = {},
                                                     const std::vector<std::string>& drop = {}) {
    std::vector<std::string> added = account_folders(root);
    added.insert(added.end(), set.begin(), set.end());
    auto name_of = [](std::string_view line) { return line.substr(0, line.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view line = *e;
        bool replaced = false;
        for (const auto& a : added) replaced = replaced || name_of(a) == name_of(line);
        for (const auto& d : drop) replaced = replaced || name_of(line) == d;
        if (!replaced) out.emplace_back(line);
    }
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

// NUL-terminated pointers into `lines`, for exec and spawn.
inline std::vector<char*> pointers(std::vector<std::string>& lines) {
    std::vector<char*> out;
    for (auto& l : lines) out.push_back(l.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace trekmoor::test_support
