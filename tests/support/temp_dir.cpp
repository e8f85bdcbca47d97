#include "support/temp_dir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace trekmoor::test_support {

namespace fs = std::filesystem;

TempDir::TempDir(Place place) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path();
    if (place == Place::Memory && fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string pattern = (base / "trekmoor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not make a temporary folder in " + base.string());
    path_ = pattern;
}

TempDir::~TempDir() {
    // A test may have taken the owner's rights away to see a refusal; give them back first.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

}  // namespace trekmoor::test_support
