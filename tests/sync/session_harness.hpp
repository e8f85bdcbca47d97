// Two devices in one process for sync session tests: each with its own data folder, data
// store, identity and sync state, paired by writing their sync_peer rows, and connected by
// an in-memory pipe that can cut the connection after any message.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "db/gateway.hpp"
#include "db/startup.hpp"
#include "db/state.hpp"
#include "platform/key_protection.hpp"
#include "support/temp_dir.hpp"
#include "sync/merge/snapshot.hpp"
#include "sync/merge/stored.hpp"
#include "sync/session/session.hpp"
#include "sync/state.hpp"
#include "sync/wire/channel.hpp"
#include "sync/wire/stream.hpp"

namespace trekmoor::sync::testing {

// Both directions of one connection. Frames are delivered whole; after `cut_after` frames
// (counting both directions) the connection ends: that frame still arrives, everything
// later fails as a cut connection. `on_frame(n)` runs in the writer's thread when frame n
// (1-based) is complete, before the other side can read it.
class Pipe {
public:
    Pipe(int cut_after, std::function<void(int)> on_frame) : cut_after_(cut_after), on_frame_(std::move(on_frame)) {}

    Status write(int side, crypto::ByteView bytes) {
        std::vector<int> finished;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return fail(std::string(wire::kCutOff));
            Direction& d = dirs_[side];
            for (std::uint8_t b : bytes) {
                d.pending.push_back(b);
                if (d.pending.size() == 4) {
                    d.body = (std::uint64_t{d.pending[0]} << 24) | (std::uint64_t{d.pending[1]} << 16) |
                             (std::uint64_t{d.pending[2]} << 8) | std::uint64_t{d.pending[3]};
                }
                if (d.pending.size() >= 4 && d.pending.size() == 4 + d.body) {
                    finished.push_back(++frames_);
                    d.ready.push_back(std::move(d.pending));
                    d.pending.clear();
                }
            }
        }
        for (int n : finished) {
            if (on_frame_) on_frame_(n);
            std::lock_guard<std::mutex> lock(mutex_);
            Direction& d = dirs_[side];
            if (!d.ready.empty()) {
                d.readable.insert(d.readable.end(), d.ready.front().begin(), d.ready.front().end());
                d.ready.pop_front();
            }
            if (n == cut_after_) closed_ = true;
            changed_.notify_all();
        }
        return ok_status();
    }

    Status read(int side, std::span<std::uint8_t> out) {
        std::unique_lock<std::mutex> lock(mutex_);
        Direction& d = dirs_[side];
        ++d.readers_waiting;
        changed_.notify_all();
        const bool ready = changed_.wait_for(lock, std::chrono::seconds(60),
                                             [&] { return d.readable.size() >= out.size() || closed_; });
        --d.readers_waiting;
        if (!ready) return fail(std::string(wire::kStoppedAnswering));
        if (d.readable.size() < out.size()) return fail(std::string(wire::kCutOff));
        std::copy(d.readable.begin(), d.readable.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
        d.readable.erase(d.readable.begin(), d.readable.begin() + static_cast<std::ptrdiff_t>(out.size()));
        return ok_status();
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    int frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    // Waits until a reader of direction `side` waits for bytes that have not arrived: it has
    // done everything it does before that read. False when that did not happen in 60 s.
    bool wait_for_waiting_reader(int side) {
        std::unique_lock<std::mutex> lock(mutex_);
        Direction& d = dirs_[side];
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return d.readers_waiting > 0 && d.readable.empty(); });
    }

private:
    struct Direction {
        std::vector<std::uint8_t> pending;
        std::uint64_t body = 0;
        std::deque<std::vector<std::uint8_t>> ready;
        std::deque<std::uint8_t> readable;
        int readers_waiting = 0;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    Direction dirs_[2];
    bool closed_ = false;
    int frames_ = 0;
    int cut_after_;
    std::function<void(int)> on_frame_;
};

// One end: side 0 is the phone (writes direction 0, reads direction 1), side 1 the PC.
class PipeEnd : public wire::ByteStream {
public:
    PipeEnd(std::shared_ptr<Pipe> pipe, int side) : pipe_(std::move(pipe)), side_(side) {}
    ~PipeEnd() override { pipe_->close(); }
    Status read_exact(std::span<std::uint8_t> out) override { return pipe_->read(1 - side_, out); }
    Status write_all(crypto::ByteView bytes) override { return pipe_->write(side_, bytes); }
    std::optional<std::string> peer_ip() const override { return std::string("127.0.0.1"); }
    void shut_down() override { pipe_->close(); }

private:
    std::shared_ptr<Pipe> pipe_;
    int side_;
};

inline std::string hex_id(char c) { return std::string(32, c); }

// One device with its own data folder.
class Device {
public:
    Device(Edition edition, std::string id, std::string name) {
        app.options.edition = edition;
        app.data_dir = folder.path() / "data";
        std::filesystem::create_directories(app.data_dir);
        app.backup_dir = app.data_dir / "backups";
        app.identity = DeviceIdentity{std::move(id), std::move(name)};
        app.db = db::open_at_startup(app.data_dir, platform::KeyProtection(folder.path() / "config"));
        app.sync = std::make_shared<SyncState>(app);
    }
    ~Device() {
        if (app.sync) app.sync->stop();
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    SyncState& state() { return *app.sync; }
    // Closes the data file and opens it again the way start-up does (migrations included).
    void reopen() {
        app.db.reset();
        app.db = db::open_at_startup(app.data_dir, platform::KeyProtection(folder.path() / "config"));
    }
    db::DbState& store() { return *app.db; }

    // Runs statements as the interface does (db_execute, which raises the data-change count).
    void exec(const std::string& sql) {
        Json batch = Json::array();
        batch.push_back(Json{{"sql", sql}});
        auto r = db::db_execute(*app.db, batch);
        if (!r.ok()) throw std::runtime_error(r.error() + " in: " + sql);
    }
    // Runs SQL straight on the connection, without counting a data change.
    void exec_quietly(const std::string& sql) {
        auto r = app.db->with_connection([&](sqlite3* db) -> Status {
            char* message = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
                std::string text = message ? message : "?";
                sqlite3_free(message);
                return fail(text);
            }
            return ok_status();
        });
        if (!r.ok()) throw std::runtime_error(r.error() + " in: " + sql);
    }
    Json select(const std::string& sql, const Json& params = Json::array()) {
        auto r = db::db_select(*app.db, sql, params);
        if (!r.ok()) throw std::runtime_error(r.error() + " in: " + sql);
        return *r;
    }
    // A read on the host's own side of the connection, for checks the gateway refuses
    // (pragma tables among them).
    Json select_internal(const std::string& sql) {
        auto r = app.db->with_connection([&](sqlite3* c) { return db::select_objects(c, sql, Json::array()); });
        if (!r.ok()) throw std::runtime_error(r.error() + " in: " + sql);
        return *r;
    }
    // The first column of the first row as text ("NULL" for null, "<none>" without rows).
    std::string one(const std::string& sql) {
        Json rows = select(sql);
        if (rows.empty()) return "<none>";
        const Json& v = rows[0].begin().value();
        if (v.is_null()) return "NULL";
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    Snapshot snapshot() {
        auto s = app.db->with_connection([](sqlite3* db) { return take_snapshot(db); });
        if (!s.ok()) throw std::runtime_error(s.error());
        return *s;
    }
    std::string digest() { return digest_snapshot(snapshot()); }
    // The tokens of the snapshots stored for the other device, the whole one first.
    std::vector<StoredToken> stored_tokens() {
        const std::string other = peer().id;
        auto r = app.db->with_connection([&](sqlite3* db) { return sync::stored_tokens(db, other); });
        if (!r.ok()) throw std::runtime_error(r.error());
        return *r;
    }
    // The snapshot stored for the other device under `token`.
    Snapshot stored_snapshot(const std::string& token) {
        const std::string other = peer().id;
        auto r = app.db->with_connection([&](sqlite3* db) { return load_snapshot(db, other, token); });
        if (!r.ok()) throw std::runtime_error(r.error());
        return *r;
    }
    // This device's row for the other device.
    PeerRow peer() {
        auto peers = app.sync->read_peers();
        if (!peers.ok() || peers->empty()) throw std::runtime_error("no peer");
        return peers->front();
    }

    test_support::TempDir folder;
    AppContext app;
};

inline const char* kSecret = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Writes both sync_peer rows as a finished pairing would.
inline void pair(Device& pc, Device& phone, const std::string& secret = kSecret) {
    pc.exec_quietly("INSERT INTO sync_peer (id, owner, name, role, secret, address, paired_at) VALUES ('" +
                    phone.app.identity.id + "', '" + pc.app.identity.id + "', '" + phone.app.identity.name +
                    "', 'client', '" + secret + "', '', '2026-01-01T00:00:00.000Z')");
    phone.exec_quietly("INSERT INTO sync_peer (id, owner, name, role, secret, address, paired_at) VALUES ('" +
                       pc.app.identity.id + "', '" + phone.app.identity.id + "', '" + pc.app.identity.name +
                       "', 'host', '" + secret + "', '127.0.0.1:47815', '2026-01-01T00:00:00.000Z')");
}

struct SyncRun {
    Result<session::Outcome> phone = fail("not run");
    Result<session::Outcome> pc = fail("not run");
    int frames = 0;
};

// One session between the two devices over a pipe. The PC answers through its installed
// session handler when `use_handler` is set (its outcome then reaches the events only).
inline SyncRun run_sync(Device& pc, Device& phone, Mode mode, int cut_after = -1,
                        std::function<void(int)> on_frame = nullptr, std::shared_ptr<Pipe> given = nullptr) {
    auto pipe = given ? std::move(given) : std::make_shared<Pipe>(cut_after, std::move(on_frame));
    SyncRun run;
    std::thread pc_thread([&] {
        wire::Channel channel(std::make_unique<PipeEnd>(pipe, 1));
        auto hello = wire::receive_message(channel);
        if (!hello) {
            run.pc = hello.failure();
            return;
        }
        run.pc = session::run_session_pc(pc.state(), channel, *hello);
    });
    {
        PeerRow row = phone.peer();
        wire::Channel channel(std::make_unique<PipeEnd>(pipe, 0));
        run.phone = session::run_session_phone(phone.state(), channel, row, mode, "127.0.0.1:47815");
    }
    pc_thread.join();
    run.frames = pipe->frames();
    return run;
}

}  // namespace trekmoor::sync::testing
