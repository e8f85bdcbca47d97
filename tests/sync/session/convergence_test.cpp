// Convergence: two devices make random inserts, edits, soft deletes and hard deletes of
// related records (trips, plans, expenses, towns) between syncs, and some syncs are cut
// off after one message or another. After every finished sync both devices hold the same
// data, every reference holds, every record that neither side deleted still exists, and
// a column changed on one side only keeps a value that side gave it (its last one when no
// sync of that round was cut off).
//
// Each seed is reproducible; a seed that once failed is kept below as a named case.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../session_harness.hpp"
#include "sync/apply/apply.hpp"

namespace trekmoor::sync {
namespace {

using namespace testing;

// A xorshift generator: the same seed always gives the same stream, which is what lets a seed be
// rerun.
class Rng {
public:
    // The seed is mixed into the state before the first draw.
    explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    // Returns a value from 0 to n minus 1, and 0 when n is 0; for example below(7) with next()
    // giving 23 returns 2.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // True with the given percentage: chance(35) holds for draws 0 to 34 of below(100).
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t s_;
};

// Wraps a value in single quotes for SQL text; each value quoted here is an id, a generated time
// or a generated text with no quote marks in it.
std::string q(const std::string& s) { return "'" + s + "'"; }

// The model around the two devices.
class World {
public:
    // Both devices are paired before any round runs.
    World(std::uint64_t seed)
        : rng_(seed), pc_(Edition::Pc, hex_id('a'), "PC"), phone_(Edition::Phone, hex_id('b'), "Phone") {
        pair(pc_, phone_);
    }

    void run(int rounds) {
        // Rounds stop at the first recorded failure, so later rounds do not add failures that
        // follow from it.
        for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
            // The two devices' edits interleave in time.
            const std::size_t ops = rng_.below(16);
            for (std::size_t i = 0; i < ops; ++i) random_op(static_cast<int>(rng_.below(2)));
            // Every third sync or so is cut off, at each message boundary in turn.
            int cut = -1;
            // Cut points cycle through 1 to 7 in order across cut syncs: next_cut_ 0 gives 1, 6
            // gives 7, and 7 gives 1 again.
            if (rng_.chance(35)) cut = 1 + static_cast<int>(next_cut_++ % 7);
            sync(cut);
        }
        // A final clean sync.
        sync(-1);
        // A failed final sync is retried once, and last_ok_ must then be true.
        if (!last_ok_) sync(-1);
        EXPECT_TRUE(last_ok_);
    }

private:
    Device& dev(int side) { return side == 0 ? pc_ : phone_; }
    // Each call advances a clock by one second and formats it as a time stamp, so every write is
    // later than the one before; tick 3661 gives hour, minute and second 01:01:01 on the first
    // day.
    std::string now() {
        ++tick_;
        char buf[40];
        std::snprintf(buf, sizeof buf, "2026-04-%02dT%02d:%02d:%02d.000Z", 1 + tick_ / 86400, (tick_ / 3600) % 24,
                      (tick_ / 60) % 60, tick_ % 60);
        return buf;
    }
    // Ids carry the side and one counter shared by both sides, so the two devices never make the
    // same id: the seventh id, made on the phone for a trip, is f-trip-7.
    std::string new_id(int side, const char* table) { return std::string(side == 0 ? "p" : "f") + "-" + table + "-" + std::to_string(++ids_); }

    // Ids of one table on one side, sorted so that picks depend only on the seed; the default
    // condition "1" takes every row, soft-deleted ones included.
    std::vector<std::string> ids(int side, const std::string& table, const std::string& where = "1") {
        std::vector<std::string> out;
        for (const Json& row : dev(side).select("SELECT id FROM " + table + " WHERE " + where + " ORDER BY id"))
            out.push_back(row["id"].get<std::string>());
        return out;
    }
    // Callers pass only non-empty lists.
    std::string pick(const std::vector<std::string>& v) { return v[rng_.below(v.size())]; }

    // Records a value a side gave a column between syncs; sides is a bit mask, 1 for the PC, 2 for
    // the phone, 3 for both, and values keep each side's values in order.
    void note_edit(int side, const std::string& table, const std::string& id, const std::string& column, const Json& value) {
        auto& e = edits_[{table, id, column}];
        e.sides |= 1 << side;
        e.values[side].push_back(value);
    }

    // Draws kind from 0 to 99: below 10, or when the side has no trip, a new trip; below 16 a
    // town; below 28 a plan; below 38 an expense; the rest edit a column (below 85), soft-delete
    // (below 93) or hard-delete an existing record.
    void random_op(int side) {
        Device& d = dev(side);
        const std::string t = now();
        const std::size_t kind = rng_.below(100);
        const auto trips = ids(side, "trip");
        const auto cities = ids(side, "city");
        if (kind < 10 || trips.empty()) {
            const std::string id = new_id(side, "trip");
            d.exec("INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, "
                   "updated_at) VALUES (" + q(id) + ", 'Trip', '2026-05-01', '2026-05-09', 'INR', 'EUR', '#112233', " +
                   q(t) + ", " + q(t) + ")");
            created_.insert({"trip", id});
            return;
        }
        if (kind < 16) {
            const std::string id = new_id(side, "city");
            // A picked town gets geoname_id 1 or 2, so both sides often pick the same place; such
            // towns are left out of created_, since the check allows only one live town per picked
            // place.
            const bool picked = rng_.chance(30);
            d.exec("INSERT INTO city (id, name, country, tz, geoname_id, created_at, updated_at) VALUES (" + q(id) +
                   ", 'Town', 'IN', 'Asia/Kolkata', " + (picked ? std::to_string(1 + rng_.below(2)) : "NULL") + ", " +
                   q(t) + ", " + q(t) + ")");
            if (!picked) created_.insert({"city", id});
            return;
        }
        if (kind < 28) {
            const std::string id = new_id(side, "item");
            const std::string trip = pick(trips);
            // A plan gets no town when the side has none, and otherwise 30 percent of the time.
            const std::string city = cities.empty() || rng_.chance(30) ? "NULL" : q(pick(cities));
            d.exec("INSERT INTO item (id, trip_id, type, title, city_id, start_local, start_tz, end_local, end_tz, "
                   "created_at, updated_at) VALUES (" + q(id) + ", " + q(trip) + ", 'activity', 'Plan', " + city +
                   ", '2026-05-02T10:00', 'Asia/Kolkata', '2026-05-02T12:00', 'Asia/Kolkata', " + q(t) + ", " + q(t) + ")");
            created_.insert({"item", id});
            // The trip is remembered so that a later hard delete of it excuses the plan's absence
            // in ancestor_deleted.
            trip_of_[{"item", id}] = trip;
            return;
        }
        if (kind < 38) {
            const std::string id = new_id(side, "expense");
            const std::string trip = pick(trips);
            const auto items = ids(side, "item", "trip_id = " + q(trip));
            // An expense links only to a plan of its own trip, or to none 40 percent of the time;
            // amounts run from 100 to 9099.
            const std::string item = items.empty() || rng_.chance(40) ? "NULL" : q(pick(items));
            d.exec("INSERT INTO expense (id, trip_id, date, amount_minor, currency, category_id, item_id, method, "
                   "created_at, updated_at) VALUES (" + q(id) + ", " + q(trip) + ", '2026-05-02', " +
                   std::to_string(100 + rng_.below(9000)) + ", 'EUR', 'cat-food', " + item + ", 'card', " + q(t) +
                   ", " + q(t) + ")");
            created_.insert({"expense", id});
            trip_of_[{"expense", id}] = trip;
            return;
        }
        // Edits and deletes of an existing record.
        static const char* const kTables[] = {"trip", "item", "expense", "city"};
        const std::string table = kTables[rng_.below(4)];
        auto existing = ids(side, table);
        if (existing.empty()) return;
        // Half the time one of a few records both devices hold, so that both sides often
        // change one record between syncs.
        if (existing.size() > 2 && rng_.chance(70)) existing.resize(2);
        const std::string id = pick(existing);
        if (kind < 85) {
            struct Column {
                const char* name;
                bool number;
            };
            static const std::map<std::string, std::vector<Column>> kColumns = {
                {"trip", {{"name", false}, {"notes", false}}},
                {"item", {{"title", false}, {"notes", false}}},
                {"expense", {{"note", false}, {"amount_minor", true}}},
                {"city", {{"name", false}}},
            };
            const auto& columns = kColumns.at(table);
            // Text values name the side and the tick, such as phone 42, so no two writes give the
            // same text and the check can tell whose value survived; numbers run from 0 to 99999.
            const Column c = columns[rng_.below(columns.size())];
            const Json value = c.number ? Json(static_cast<std::int64_t>(rng_.below(100000)))
                                        : Json(std::string(side == 0 ? "pc " : "phone ") + std::to_string(tick_));
            d.exec("UPDATE " + table + " SET " + c.name + " = " + (c.number ? value.dump() : q(value.get<std::string>())) +
                   ", updated_at = " + q(t) + " WHERE id = " + q(id));
            note_edit(side, table, id, c.name, value);
        } else if (kind < 93) {
            // A soft delete is noted as a change of deleted_at and checked like any other column.
            d.exec("UPDATE " + table + " SET deleted_at = " + q(t) + ", updated_at = " + q(t) + " WHERE id = " + q(id));
            note_edit(side, table, id, "deleted_at", Json(t));
        } else {
            hard_delete(side, table, id);
        }
    }

    // Removes a record with what depends on it, in one batch as a purge would.
    void hard_delete(int side, const std::string& table, const std::string& id) {
        // Dependants come first: a trip's expenses and plans are deleted and recorded, a plan's
        // expenses lose item_id, a town's plans lose both town links, and only then is the record
        // itself deleted, so foreign keys hold after the batch.
        Device& d = dev(side);
        Json batch = Json::array();
        auto add = [&](const std::string& sql) { batch.push_back(Json{{"sql", sql}}); };
        const std::string t = now();
        if (table == "trip") {
            for (const auto& e : ids(side, "expense", "trip_id = " + q(id))) deleted_.insert({"expense", e});
            for (const auto& i : ids(side, "item", "trip_id = " + q(id))) deleted_.insert({"item", i});
            add("DELETE FROM expense WHERE trip_id = " + q(id));
            add("DELETE FROM item WHERE trip_id = " + q(id));
        } else if (table == "item") {
            // Each cleared link counts as this side's edit, with null as its value.
            for (const auto& e : ids(side, "expense", "item_id = " + q(id))) note_edit(side, "expense", e, "item_id", nullptr);
            add("UPDATE expense SET item_id = NULL, updated_at = " + q(t) + " WHERE item_id = " + q(id));
        } else if (table == "city") {
            add("UPDATE item SET city_id = NULL, updated_at = " + q(t) + " WHERE city_id = " + q(id));
            add("UPDATE item SET from_city_id = NULL, updated_at = " + q(t) + " WHERE from_city_id = " + q(id));
        }
        add("DELETE FROM " + table + " WHERE id = " + q(id));
        deleted_.insert({table, id});
        // All statements go to the store in one db_execute call.
        auto r = db::db_execute(d.store(), batch);
        ASSERT_TRUE(r.ok()) << r.error();
    }

    // A cut sync leaves edits_ in place, so the next finished sync checks every change made since
    // the last finished one.
    void sync(int cut) {
        SyncRun r = run_sync(pc_, phone_, Mode::Merge, cut);
        // Only the phone's outcome decides whether the sync finished.
        last_ok_ = r.phone.ok();
        if (!r.phone.ok()) {
            // Only a cut connection may stop a sync here.
            EXPECT_NE(cut, -1) << r.phone.error();
            // Marks the round so the edit check accepts any value a side gave, not only its last.
            cut_in_round_ = true;
            return;
        }
        check_agreement();
        edits_.clear();
        cut_in_round_ = false;
    }

    // True when the record, or for a plan or expense the trip it was created under, was
    // hard-deleted.
    bool ancestor_deleted(const std::string& table, const std::string& id) {
        if (deleted_.count({table, id})) return true;
        if (table == "item" || table == "expense") {
            const std::string trip = trip_of_.count({table, id}) ? trip_of_[{table, id}] : "";
            return !trip.empty() && deleted_.count({"trip", trip});
        }
        return false;
    }

    void check_agreement() {
        const Snapshot a = pc_.snapshot();
        const Snapshot b = phone_.snapshot();
        // Both devices must hold the same data, compared by digest.
        ASSERT_EQ(digest_snapshot(a), digest_snapshot(b));
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(dev(side).select_internal("SELECT * FROM pragma_foreign_key_check").size(), 0u);
        // Each record the test made must still exist unless it or its trip was hard-deleted.
        for (const auto& [table, id] : created_) {
            if (ancestor_deleted(table, id)) continue;
            EXPECT_NE(a.find(Key{table, id}), nullptr) << table << " " << id << " went missing";
        }
        // At most one live town per picked place.
        EXPECT_EQ(pc_.one("SELECT count(*) FROM (SELECT geoname_id FROM city WHERE geoname_id IS NOT NULL AND deleted_at IS "
                          "NULL GROUP BY geoname_id HAVING count(*) > 1)"),
                  "0");
        // For columns changed on one side only, the value now held must be one that side gave, and
        // its last one when no sync was cut since the last finished sync.
        for (const auto& [key, e] : edits_) {
            const auto& [table, id, column] = key;
            if (e.sides == 3) continue;  // changed on both: a conflict decides
            const Record* r = a.find(Key{table, id});
            if (r == nullptr) continue;  // deleted on one side, or its trip was
            // sides 1 means the PC alone, 2 the phone alone.
            const int side = e.sides == 1 ? 0 : 1;
            const Value* v = r->find(column);
            // A record that survived must still have the column.
            ASSERT_NE(v, nullptr);
            const Json now_value = value_to_json(*v);
            if (cut_in_round_) {
                bool found = false;
                for (const Json& given : e.values[side]) found = found || json_equal(given, now_value);
                EXPECT_TRUE(found) << table << " " << id << "." << column << " = " << now_value.dump();
            } else {
                EXPECT_TRUE(json_equal(e.values[side].back(), now_value))
                    << table << " " << id << "." << column << " = " << now_value.dump() << ", side "
                    << side << " gave " << e.values[side].back().dump();
            }
        }
    }

    Rng rng_;
    Device pc_;
    Device phone_;
    int tick_ = 0;
    int ids_ = 0;
    unsigned next_cut_ = 0;
    bool last_ok_ = false;
    bool cut_in_round_ = false;
    std::set<std::pair<std::string, std::string>> created_;
    std::set<std::pair<std::string, std::string>> deleted_;
    std::map<std::pair<std::string, std::string>, std::string> trip_of_;  // a plan's or expense's trip
    struct Edits {
        int sides = 0;
        // Values given by the PC at index 0 and by the phone at index 1.
        std::vector<Json> values[2];
    };
    // Keyed by table, id and column; cleared after each finished sync.
    std::map<std::tuple<std::string, std::string, std::string>, Edits> edits_;
};

class Convergence : public ::testing::TestWithParam<std::uint64_t> {};

// Each seed runs twenty rounds between the same paired devices.
TEST_P(Convergence, RandomEditsAndCutSyncs) {
    World world(GetParam());
    world.run(20);
}

// Seeds 1 to 5, each giving the same run every time.
INSTANTIATE_TEST_SUITE_P(Seeds, Convergence, ::testing::Values(1, 2, 3, 4, 5));

}  // namespace
}  // namespace trekmoor::sync
