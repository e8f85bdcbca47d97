// An in-process device for the loopback tests: its own temporary data folder and account,
// an open data store, a sync state on OS-chosen ports, and a recorder of its events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "db/gateway.hpp"
#include "db/startup.hpp"
#include "db/state.hpp"
#include "support/temp_dir.hpp"
#include "sync/state.hpp"

namespace trekmoor::sync::testing {

// Polls `condition` until it holds or `limit` passes; answers whether it held.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The deadline is fixed once before polling. A condition that already holds returns true
    // without sleeping. A false result comes only after a check that fails past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Rechecks every 5 ms, so a wait ends at most about one sleep after the condition turns
        // true.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// folder_ is declared before app_, so the temporary folder is built first and destroyed last. The
// context and its store never outlive their files.
class Device {
public:
    Device(Edition edition, std::string id, std::string name) {
        // Both folders must exist before open_at_startup runs. The store lives under data, and its
        // key protection under config.
        std::filesystem::create_directories(folder_.path() / "data");
        std::filesystem::create_directories(folder_.path() / "config");
        app_.options.edition = edition;
        app_.data_dir = folder_.path() / "data";
        app_.backup_dir = app_.data_dir / "backups";
        app_.identity = DeviceIdentity{std::move(id), std::move(name)};
        app_.db = db::open_at_startup(app_.data_dir, platform::KeyProtection(folder_.path() / "config"));
        // Ports are set after the state exists. Every port is zero, so several devices in one
        // process ask the OS for free ports instead of colliding on fixed ones.
        app_.sync = std::make_shared<SyncState>(app_);
        app_.sync->ports = SyncPorts{0, 0, 0};
        // Events may be published from sync threads, so each push is taken under mutex_. Every
        // event is kept whole as a channel and payload pair, in arrival order.
        app_.events.subscribe([this](const std::string& channel, const Json& payload) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(Json{{"channel", channel}, {"payload", payload}});
        });
        // Records one entry per finished connection handler: "ok" for success or the error text.
        // Entries come in the order handlers end, not the order connections arrived.
        app_.sync->on_handler_done = [this](const Result<Json>& result) {
            std::lock_guard<std::mutex> lock(mutex_);
            handler_results_.push_back(result.ok() ? std::string("ok") : result.error());
        };
    }
    // Stops the sync state before any member is destroyed, so no listener or handler thread still
    // uses app_ or the recorders.
    ~Device() { app_.sync->stop(); }

    AppContext& app() { return app_; }
    SyncState& sync() { return *app_.sync; }
    const std::string& id() const { return app_.identity.id; }

    // Returns a copy so callers can iterate without holding mutex_ while handlers keep appending.
    std::vector<Json> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> handler_results() {
        std::lock_guard<std::mutex> lock(mutex_);
        return handler_results_;
    }
    std::size_t event_count(const std::string& kind) {
        std::size_t n = 0;
        // A payload without "kind" compares as "" and is not counted for any non-empty kind.
        for (const Json& e : events()) n += e["payload"].value("kind", "") == kind ? 1 : 0;
        return n;
    }

    // Rows of a query, as JSON objects.
    Json rows(const std::string& sql, Json params = Json::array()) {
        // A failed query records a non-fatal test failure and yields an empty array, so the
        // calling test keeps running.
        auto r = app_.db->with_connection([&](sqlite3* db) { return db::select_objects(db, sql, params); });
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : Json::array();
    }
    void execute(const std::string& sql, Json params = Json::array()) {
        // Wraps the single statement as a one-entry batch of {sql, params}, the shape
        // execute_batch takes.
        Json batch = Json::array({Json{{"sql", sql}, {"params", std::move(params)}}});
        auto r = app_.db->with_connection([&](sqlite3* db) { return db::execute_batch(db, batch); });
        // ASSERT_TRUE inside this void helper returns only from execute, not from the calling
        // test.
        ASSERT_TRUE(r) << r.error();
    }

private:
    test_support::TempDir folder_;
    AppContext app_;
    std::mutex mutex_;
    std::vector<Json> events_;
    std::vector<std::string> handler_results_;
};

}  // namespace trekmoor::sync::testing
