// Backups never written over or into the data folder's own files, path arguments holding a
// zero byte, files that are not regular files, and the modes of what backups write.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <future>

#include "backup/backups.hpp"
#include "fixture.hpp"

namespace trekmoor::backup {
namespace {

using namespace testing;

class OwnFiles : public ::testing::Test {
protected:
    TempDir tmp;
    Store store{tmp.path()};

    void SetUp() override {
        store.set_setting("marker", "live");
        // Rows that are still only in the WAL when an export runs.
        store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        store.set_setting("recent", "in the wal");
    }

    // The live data is whole: the data file and its WAL as they were, readable with the key.
    void expect_live_data_whole(const std::string& what) {
        EXPECT_EQ(store.setting("marker"), "live") << what;
        EXPECT_EQ(store.setting("recent"), "in the wal") << what;
        EXPECT_TRUE(opens_and_checks(store.data_dir / "travel.db", store.key)) << what;
        EXPECT_GE(fs::file_size(store.data_dir / "travel.key"), 16u) << what;
    }
};

TEST_F(OwnFiles, ExportIsRefusedOntoTheDataFoldersOwnFiles) {
    const fs::path data = store.data_dir;
    const fs::path outside = tmp.path() / "elsewhere";
    fs::create_directories(outside);
    fs::create_directories(data / "notes");
    fs::create_symlink(data / "travel.db", outside / "link-to-data.db");
    fs::create_hard_link(data / "travel.key", outside / "hard-link-to-key");
    fs::create_symlink(data, outside / "link-to-folder");
    const fs::path relative = fs::relative(data / "travel.db", fs::current_path());

    const struct {
        const char* label;
        std::string target;
    } cases[] = {
        {"the data file", (data / "travel.db").string()},
        {"the data file through a symbolic link", (outside / "link-to-data.db").string()},
        {"the data file by a relative path", relative.string()},
        {"the data file as a file: URL", "file://" + (data / "travel.db").string()},
        {"the data file through a linked folder", (outside / "link-to-folder" / "travel.db").string()},
        {"the WAL", (data / "travel.db-wal").string()},
        {"the shared-memory file", (data / "travel.db-shm").string()},
        {"the key file", (data / "travel.key").string()},
        {"the key file through a hard link", (outside / "hard-link-to-key").string()},
        {"a new file in the data folder", (data / "export.db").string()},
        {"a file in another folder inside it", (data / "notes" / "export.db").string()},
    };
    ASSERT_TRUE(fs::exists(data / "travel.db-wal"));
    for (const auto& c : cases) {
        const auto wal_size = fs::file_size(data / "travel.db-wal");
        Status s = export_backup(*store.state, store.backups, c.target, 1773480000);
        ASSERT_FALSE(s.ok()) << c.label;
        EXPECT_EQ(s.error(), kOwnFileTarget) << c.label;
        EXPECT_EQ(fs::file_size(data / "travel.db-wal"), wal_size) << c.label;
        expect_live_data_whole(c.label);
    }
    EXPECT_FALSE(fs::exists(data / "export.db"));
    EXPECT_FALSE(fs::exists(data / "notes" / "export.db"));

    // The backups folder and places outside the data folder are fine.
    for (const fs::path& fine : {store.backups / "exported.db", outside / "exported.db"}) {
        fs::create_directories(fine.parent_path());
        Status s = export_backup(*store.state, store.backups, fine.string(), 1773480001);
        ASSERT_TRUE(s.ok()) << fine << ": " << s.error();
        EXPECT_EQ(setting_in_file(fine, store.key, "recent"), "in the wal");
    }
    expect_live_data_whole("after the good exports");
}

TEST_F(OwnFiles, ASecondFolderInsideTheDataFolderGetsNothing) {
    const fs::path data = store.data_dir;
    fs::create_directories(data / "copies");
    fs::create_symlink(data, tmp.path() / "link-to-data");
    for (const fs::path& second : {data, data / "copies", tmp.path() / "link-to-data"}) {
        auto r = backup_now(*store.state, store.backups, "2026-03-14", "2026-W11", second.string());
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_TRUE(r->second_error.has_value()) << second;
        EXPECT_EQ(*r->second_error, "The second backup folder " + second.string() +
                                        " is inside Trekmoor's data folder, so nothing was copied there. "
                                        "Choose a folder elsewhere.");
        EXPECT_FALSE(fs::exists(second / "trekmoor-daily-2026-03-14.db")) << second;
        expect_live_data_whole(second.string());
    }
    // The backups folder itself may be named: the copy is already there.
    auto same = backup_now(*store.state, store.backups, "2026-03-14", "2026-W11", store.backups.string());
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_FALSE(same->second_error.has_value()) << *same->second_error;
}

TEST_F(OwnFiles, AZeroByteInAFolderArgumentIsRefusedBeforeAnyFileWork) {
    const fs::path empty = tmp.path() / "empty";
    fs::create_directories(empty);
    // Cut off at the zero byte, the path would name the empty folder, which the clean-up of
    // a failed copy would then remove.
    const std::string second = empty.string() + std::string("\0/x", 3);
    auto r = backup_now(*store.state, store.backups, "2026-03-14", "2026-W11", second);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kUnsupportedFolderPath);
    EXPECT_TRUE(fs::is_directory(empty));
    EXPECT_FALSE(fs::exists(store.backups / "trekmoor-daily-2026-03-14.db"));

    for (const std::string& uri : {empty.string() + std::string("\0/x.db", 6), "file://" + empty.string() + "%00/x.db"}) {
        Status ex = export_backup(*store.state, store.backups, uri, 1773480000);
        EXPECT_FALSE(ex.ok());
        auto im = import_backup(store.backups, uri, 1773480000);
        EXPECT_FALSE(im.ok());
        EXPECT_TRUE(fs::is_directory(empty));
    }
}

// Runs `work` on its own thread; if it has not answered within a minute, `release` frees it
// (so the test ends) and the test fails.
template <class T>
T answered_without_waiting(std::function<T()> work, std::function<void()> release) {
    auto future = std::async(std::launch::async, std::move(work));
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the command waited on the file";
        release();
    }
    return future.get();
}

TEST_F(OwnFiles, ImportAndExportRefuseWhatIsNotARegularFile) {
    const fs::path fifo = tmp.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the other end of the pipe lets a command that waits on it go on.
    auto release = [&] {
        int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    };

    auto imported = answered_without_waiting<Result<std::string>>(
        [&] { return import_backup(store.backups, fifo.string(), 1773480000); }, release);
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error(), "Couldn't open that file: it is not a regular file");

    auto exported = answered_without_waiting<Status>(
        [&] { return export_backup(*store.state, store.backups, fifo.string(), 1773480000); }, release);
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error(), "Couldn't open that file to write the backup: it is not a regular file");

    auto folder = import_backup(store.backups, tmp.path().string(), 1773480000);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Couldn't open that file: it is not a regular file");
    auto into_folder = export_backup(*store.state, store.backups, tmp.path().string(), 1773480000);
    ASSERT_FALSE(into_folder.ok());
    EXPECT_EQ(into_folder.error(), "Couldn't open that file to write the backup: it is not a regular file");
    EXPECT_FALSE(fs::exists(store.backups / "trekmoor-imported-001773480000.db"));
}

}  // namespace
}  // namespace trekmoor::backup
