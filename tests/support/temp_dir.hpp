// A fresh folder for one test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>

namespace trekmoor::test_support {

enum class Place {
    Disk,    // the system's temporary folder
    Memory,  // /dev/shm when it is writable (else the temporary folder): for tests that flush
             // often and are about what a killed process leaves, not about the disk
};

class TempDir {
public:
    explicit TempDir(Place place = Place::Disk);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace trekmoor::test_support
