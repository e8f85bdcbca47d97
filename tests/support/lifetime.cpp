/*
 * Builds a seeded, repeatable lifetime of travel-planner data as `Record`s (a table name plus a
 * JSON row), then turns them into SQL or writes them straight into a SQLite database. `Maker`
 * draws every value from one `Random` and fills the tables in a fixed order, because later tables
 * pick ids that earlier ones collected: people before documents, templates and trips, and
 * categories, cities and templates before trips. `run` then regroups the records so that parent
 * tables come before the tables that point to them. `insert_statement`, `upsert_statement` and
 * `insert_all` read a row's columns and values in the row's own iteration order, so the
 * placeholder numbers line up with the values.
 */
#include "support/lifetime.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace trekmoor::test_support {

namespace {

// ---- dates --------------------------------------------------------------------------

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // March-based years put the leap day at the end of the year. Worked for 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe 134685+92-3+306 = 135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, formatted as yyyy-mm-dd. For z = 0: doe 135080, yoe 369, doy
// 306, mp 10, so d = 1, m = 1, and the March-based year 1969 becomes 1970, giving "1970-01-01".
std::string civil(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y + (m <= 2)), m, d);
    return buf;
}

// The hour is taken modulo 24 while the date stays `day`. Item starts fall between 6:00 and 21:00,
// so a 90-minute end reaches 22:30 at most.
std::string local_time(std::int64_t day, int minutes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "T%02d:%02d", minutes / 60 % 24, minutes % 60);
    return civil(day) + buf;
}

// Milliseconds since the epoch as a UTC timestamp with milliseconds. For example 86400000 +
// 3723004 gives "1970-01-02T01:02:03.004Z".
std::string stamp(std::int64_t ms) {
    const std::int64_t day = ms / 86400000;
    const std::int64_t rest = ms % 86400000;
    char buf[96];
    std::snprintf(buf, sizeof buf, "T%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(rest / 3600000),
                  static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                  static_cast<long long>(rest % 1000));
    return civil(day) + buf;
}

// ---- vocabulary -----------------------------------------------------------------------

struct Town {
    // A named place: country code, IANA time zone, currency code, and the coordinates that
    // generated cities are scattered around.
    const char* name;
    const char* country;
    const char* tz;
    const char* currency;
    double lat, lon;
};

// Twenty-four towns. The cities, the trip destinations, the document countries and the fallback
// list for rate currencies are all drawn from here.
const std::vector<Town> kTowns = {
    {"Mumbai", "IN", "Asia/Kolkata", "INR", 19.07, 72.88},       {"Delhi", "IN", "Asia/Kolkata", "INR", 28.61, 77.21},
    {"Bengaluru", "IN", "Asia/Kolkata", "INR", 12.97, 77.59},    {"Kochi", "IN", "Asia/Kolkata", "INR", 9.93, 76.27},
    {"Goa", "IN", "Asia/Kolkata", "INR", 15.30, 74.12},          {"Jaipur", "IN", "Asia/Kolkata", "INR", 26.91, 75.79},
    {"Bangkok", "TH", "Asia/Bangkok", "THB", 13.76, 100.50},     {"Phuket", "TH", "Asia/Bangkok", "THB", 7.88, 98.39},
    {"Chiang Mai", "TH", "Asia/Bangkok", "THB", 18.79, 98.98},   {"Singapore", "SG", "Asia/Singapore", "SGD", 1.35, 103.82},
    {"Dubai", "AE", "Asia/Dubai", "AED", 25.20, 55.27},          {"Bali", "ID", "Asia/Makassar", "IDR", -8.34, 115.09},
    {"Tokyo", "JP", "Asia/Tokyo", "JPY", 35.68, 139.69},         {"Kyoto", "JP", "Asia/Tokyo", "JPY", 35.01, 135.77},
    {"Paris", "FR", "Europe/Paris", "EUR", 48.86, 2.35},         {"Rome", "IT", "Europe/Rome", "EUR", 41.90, 12.50},
    {"London", "GB", "Europe/London", "GBP", 51.51, -0.13},      {"Zurich", "CH", "Europe/Zurich", "CHF", 47.37, 8.54},
    {"Colombo", "LK", "Asia/Colombo", "LKR", 6.93, 79.86},       {"Kathmandu", "NP", "Asia/Kathmandu", "NPR", 27.72, 85.32},
    {"Kuala Lumpur", "MY", "Asia/Kuala_Lumpur", "MYR", 3.14, 101.69},
    {"Hanoi", "VN", "Asia/Ho_Chi_Minh", "VND", 21.03, 105.85},   {"New York", "US", "America/New_York", "USD", 40.71, -74.01},
    {"Sydney", "AU", "Australia/Sydney", "AUD", -33.87, 151.21},
};

const std::vector<std::string> kWords = {
    "beach", "old town", "museum", "harbour", "night market", "temple", "fort", "lake", "ridge", "garden",
    "palace", "river", "spice", "tea estate", "backwaters", "island", "waterfall", "bazaar", "cathedral", "valley"};

const std::vector<std::string> kPeople = {"Asha", "Rohan", "Meera", "Kabir", "Nani", "Dadaji", "Ira", "Vikram"};

// Left-pads with zeros to `width`. A number that is already wider is returned unchanged, so
// pad(1234567, 6) stays seven digits.
std::string pad(std::uint64_t n, int width) {
    std::string s = std::to_string(n);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// One generator per call of make_lifetime. The id vectors it fills are the pools that later tables
// draw their references from.
class Maker {
public:
    explicit Maker(std::uint64_t seed) : rnd_(seed) {}

    std::vector<Record> run(std::size_t target) {
        // The trip count scales with the target. For example 10000 records give (10000-700)/160 =
        // 58 trips, while any target up to 900 gives a single trip.
        const std::size_t trips = target > 900 ? (target - 700) / 160 : 1;
        make_settings();
        make_people();
        make_documents();
        make_categories();
        make_cities();
        make_templates();
        for (std::size_t t = 0; t < trips; ++t) make_trip(t, trips);
        // Tables in sync order: a stable sort by table rank keeps references valid.
        std::vector<Record> ordered;
        ordered.reserve(records_.size());
        // Every table that add() is called with appears here. Any other table would be left out of
        // `ordered`. The inner scan keeps creation order within a table.
        for (const char* table : {"setting", "person", "document", "category", "city", "template", "template_item",
                                  "trip", "trip_traveller", "item", "budget", "rate", "forex", "expense",
                                  "checklist_item", "trip_place"}) {
            for (auto& r : records_) {
                if (r.table == table) ordered.push_back(std::move(r));
            }
        }
        return ordered;
    }

private:
    // A version 7 style UUID: 48 bits of milliseconds, then random bits.
    std::string uuid(std::int64_t ms) {
        // The top 48 bits hold `ms`, so ids sort roughly by time. An `ms` of 2^48 or more loses
        // its high bits in the shift. The nibble 7 marks the version, and 12 random bits follow.
        std::uint64_t hi = (static_cast<std::uint64_t>(ms) << 16) | 0x7000 | (rnd_.next() & 0x0FFF);
        // Bit 63 is set and bit 62 is cleared, so the fourth group always starts with 8, 9, a or
        // b. The other 62 bits are random.
        std::uint64_t lo = (rnd_.next() & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
        char buf[96];
        // The groups are 8, 4, 4, 4 and 12 hex digits. The first two together are the 48 time
        // bits.
        std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                      static_cast<unsigned long long>(hi >> 32), static_cast<unsigned long long>((hi >> 16) & 0xFFFF),
                      static_cast<unsigned long long>(hi & 0xFFFF), static_cast<unsigned long long>(lo >> 48),
                      static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
        return buf;
    }

    // Created around `ms`, sometimes edited later, about 3 % deleted.
    void stamps(Json& row, std::int64_t ms) {
        // `updated` is never before the creation time, and a deletion time is always after
        // `updated`. Callers that must never produce deleted rows overwrite deleted_at with null
        // afterwards.
        std::int64_t updated = rnd_.chance(30) ? ms + rnd_.between(60000, 90LL * 86400000) : ms;
        row["created_at"] = stamp(ms);
        row["updated_at"] = stamp(updated);
        row["deleted_at"] = rnd_.chance(3) ? Json(stamp(updated + rnd_.between(1000, 86400000))) : Json(nullptr);
    }

    // The returned reference points into `records_` and is valid only until the next add, because
    // push_back may reallocate. Every caller finishes one row before adding the next.
    Json& add(const char* table) {
        records_.push_back(Record{table, Json::object()});
        return records_.back().row;
    }

    // Random words joined by single spaces; zero words give an empty string.
    std::string phrase(int words) {
        std::string s;
        for (int i = 0; i < words; ++i) {
            if (i) s += ' ';
            s += rnd_.pick(kWords);
        }
        return s;
    }

    // Settings use fixed ids, so every lifetime has the same keys. Their creation times fall
    // within 400 days of 2016-03-01.
    void make_settings() {
        const std::int64_t ms = days_from_civil(2016, 3, 1) * 86400000;
        const std::vector<std::pair<std::string, std::string>> keys = {
            {"key_saved", "1"}, {"home_city", ""}, {"date_format", "dd MMM yyyy"}, {"week_start", "monday"},
            {"default_list", "Packing"}, {"reminder_days", "7"}, {"map_style", "light"}, {"show_past", "1"},
            {"budget_warn", "90"}, {"currency_recent", "[\"THB\",\"EUR\",\"AED\"]"}, {"density", "comfortable"},
            {"last_backup_note", "weekly copy on the external disk"}};
        for (const auto& [id, value] : keys) {
            Json& r = add("setting");
            r["id"] = id;
            r["value"] = value;
            stamps(r, ms + rnd_.between(0, 400LL * 86400000));
            // Settings are always live, whatever stamps drew.
            r["deleted_at"] = nullptr;
        }
    }

    void make_people() {
        const std::int64_t ms = days_from_civil(2016, 3, 2) * 86400000;
        int sort = 0;
        for (const std::string& name : kPeople) {
            Json& r = add("person");
            std::string id = uuid(ms + sort);
            people_.push_back(id);
            r["id"] = id;
            r["name"] = name;
            // Indexed by `sort`, so this table must have at least as many entries as kPeople (both
            // have eight).
            const char* kinds[] = {"adult", "adult", "child", "child", "adult", "adult", "infant", "adult"};
            r["kind"] = kinds[sort];
            // Weight 0 for the infant at position 6, 0.5 for the children at 2 and 3, and 1 for
            // everyone else.
            r["weight"] = sort == 6 ? 0.0 : (sort == 2 || sort == 3 ? 0.5 : 1.0);
            r["sort"] = sort;
            stamps(r, ms + sort * 1000);
            r["deleted_at"] = nullptr;
            // Birth dates count days forward from 1950-01-01.
            r["birth_date"] = rnd_.chance(80) ? Json(civil(days_from_civil(1950, 1, 1) + rnd_.between(0, 25000)))
                                              : Json(nullptr);
            ++sort;
        }
    }

    void make_documents() {
        const std::int64_t ms = days_from_civil(2016, 4, 1) * 86400000;
        const char* kinds[] = {"passport", "visa", "id", "licence", "insurance", "other"};
        for (const std::string& person : people_) {
            // Each person gets a small number of documents, all created after 2016-04-01 and
            // spread over about 3000 days.
            int n = static_cast<int>(rnd_.between(2, 4));
            for (int i = 0; i < n; ++i) {
                Json& r = add("document");
                std::int64_t at = ms + rnd_.between(0, 3000LL * 86400000);
                r["id"] = uuid(at);
                r["person_id"] = person;
                const char* kind = kinds[rnd_.below(6)];
                r["kind"] = kind;
                // Only the "id" kind gets a name. Every other kind leaves it empty.
                r["name"] = std::string(kind) == "id" ? "Aadhaar" : "";
                r["country"] = rnd_.pick(kTowns).country;
                r["expires"] = rnd_.chance(85) ? Json(civil(days_from_civil(2020, 1, 1) + rnd_.between(0, 4000)))
                                               : Json(nullptr);
                r["notes"] = rnd_.chance(30) ? phrase(3) : "";
                stamps(r, at);
            }
        }
    }

    void make_categories() {
        // The nine fixed category ids are referenced but not added as records here. The four
        // custom categories below are appended after them, so positions 0 to 8 are always the
        // fixed ones.
        categories_ = {"cat-flights", "cat-stay", "cat-transport", "cat-food", "cat-activities",
                       "cat-shopping", "cat-visa", "cat-insurance", "cat-other"};
        const std::int64_t ms = days_from_civil(2017, 1, 1) * 86400000;
        const char* names[] = {"Gifts", "Tips", "SIM and data", "Laundry"};
        for (int i = 0; i < 4; ++i) {
            Json& r = add("category");
            std::string id = uuid(ms + i);
            categories_.push_back(id);
            r["id"] = id;
            r["name"] = names[i];
            r["icon"] = "dots";
            r["color"] = "#5A6B7C";
            r["sort"] = 10 + i;
            r["builtin"] = 0;
            stamps(r, ms + i * 1000);
        }
    }

    void make_cities() {
        const std::int64_t ms = days_from_civil(2016, 3, 1) * 86400000;
        // The named towns, then many smaller places around them.
        for (std::size_t i = 0; i < 450; ++i) {
            // 450 cities cycle through the towns. Only the first pass (i below the town count)
            // keeps the plain town name; later passes add a word, such as "Tokyo temple".
            const Town& t = kTowns[i % kTowns.size()];
            Json& r = add("city");
            std::int64_t at = ms + rnd_.between(0, 3500LL * 86400000);
            std::string id = uuid(at);
            cities_.push_back(i);
            city_ids_.push_back(id);
            r["id"] = id;
            r["name"] = i < kTowns.size() ? std::string(t.name) : std::string(t.name) + " " + rnd_.pick(kWords);
            r["country"] = t.country;
            r["tz"] = t.tz;
            r["geoname_id"] = rnd_.chance(70) ? Json(1000000 + rnd_.between(0, 9000000)) : Json(nullptr);
            stamps(r, at);
            // Jitter of up to ±0.5 degrees around the town's centre, in steps of 0.001.
            r["lat"] = t.lat + static_cast<double>(rnd_.between(-500, 500)) / 1000.0;
            r["lon"] = t.lon + static_cast<double>(rnd_.between(-500, 500)) / 1000.0;
        }
    }

    void make_templates() {
        // Three fixed template ids come first, as with categories. Five generated templates
        // follow, each with 20 items.
        templates_ = {"tpl-international", "tpl-beach", "tpl-toddler"};
        const std::int64_t ms = days_from_civil(2017, 6, 1) * 86400000;
        const char* names[] = {"Hill station", "Business trip", "Pilgrimage", "Road trip", "Wedding"};
        for (int i = 0; i < 5; ++i) {
            Json& t = add("template");
            std::string id = uuid(ms + i);
            templates_.push_back(id);
            t["id"] = id;
            t["name"] = names[i];
            t["sort"] = 4 + i;
            stamps(t, ms + i * 1000);
            for (int k = 0; k < 20; ++k) {
                Json& r = add("template_item");
                r["id"] = uuid(ms + i * 1000 + k);
                r["template_id"] = id;
                // Items 0–5 are "Before you go" and are the only ones with due_days, items 6–13
                // are "Clothes" and items 14–19 are "Other".
                r["grp"] = k < 6 ? "Before you go" : (k < 14 ? "Clothes" : "Other");
                r["text"] = phrase(2);
                r["qty"] = rnd_.between(1, 3);
                r["person_id"] = rnd_.chance(20) ? Json(rnd_.pick(people_)) : Json(nullptr);
                r["due_days"] = k < 6 ? Json(rnd_.between(1, 30)) : Json(nullptr);
                r["sort"] = k + 1;
                stamps(r, ms + i * 1000 + k);
            }
        }
    }

    void make_trip(std::size_t index, std::size_t trips) {
        // Trips spread from 2016 to 2027, in order.
        const std::int64_t first = days_from_civil(2016, 4, 1);
        const std::int64_t span = days_from_civil(2027, 6, 1) - first;
        // Multiplying before dividing spreads the trips evenly. Trip `index` starts index/trips of
        // the way through the span, plus up to five days of jitter, and with a single trip the
        // start stays at 2016-04-01.
        const std::int64_t start = first + static_cast<std::int64_t>(index) * span / static_cast<std::int64_t>(trips) +
                                   rnd_.between(0, 5);
        const std::int64_t length = rnd_.between(2, 16);
        const std::int64_t end = start + length - 1;
        // Creation comes 10 to 120 days before the start, at a random time of day. All of this
        // trip's ids are offset from it: travellers +i, places +100, budgets +200, rates +300,
        // forex +400.
        const std::int64_t created_ms = (start - rnd_.between(10, 120)) * 86400000 + rnd_.between(0, 86399999);
        const bool summary = rnd_.chance(15);
        const Town& dest = rnd_.pick(kTowns);

        Json& t = add("trip");
        const std::string trip_id = uuid(created_ms);
        t["id"] = trip_id;
        t["name"] = std::string(dest.name) + " " + civil(start).substr(0, 4);
        t["start_date"] = civil(start);
        t["end_date"] = civil(end);
        t["home_currency"] = "INR";
        t["main_currency"] = dest.currency;
        t["color"] = "#3B6FD4";
        t["notes"] = rnd_.chance(40) ? phrase(8) : "";
        // Trips starting before 2026 are always closed, and only they get a wrap note or wrap
        // date. Later trips are planned or sometimes draft.
        const bool past = start < days_from_civil(2026, 1, 1);
        t["status"] = past ? "closed" : (rnd_.chance(20) ? "draft" : "planned");
        t["summary_only"] = summary ? 1 : 0;
        t["summary_total_minor"] = summary ? Json(rnd_.between(2000000, 40000000)) : Json(nullptr);
        stamps(t, created_ms);
        t["budget_minor"] = rnd_.chance(60) ? Json(rnd_.between(5000000, 80000000)) : Json(nullptr);
        t["wrap_note"] = past && rnd_.chance(50) ? phrase(6) : "";
        t["wrapped_at"] = past && rnd_.chance(50) ? Json(civil(end + 2)) : Json(nullptr);
        const char* kinds[] = {"personal", "family", "friends", "work", "other"};
        t["kind"] = kinds[rnd_.below(5)];

        std::vector<std::string> travellers;
        const int n_trav = static_cast<int>(rnd_.between(2, 5));
        for (int i = 0; i < n_trav; ++i) {
            Json& r = add("trip_traveller");
            r["id"] = uuid(created_ms + i);
            r["trip_id"] = trip_id;
            // Travellers are always the first n people in order. Those after the first two count
            // at weight 0.5.
            const std::string& person = people_[static_cast<std::size_t>(i) % people_.size()];
            travellers.push_back(person);
            r["person_id"] = person;
            r["weight"] = i >= 2 ? 0.5 : 1.0;
            stamps(r, created_ms + i);
        }

        // A summary-only trip gets places and then returns, so it has no items, budgets, rates,
        // forex, expenses or checklist.
        if (summary) {
            // Each town once in a trip's places, as the program keeps them.
            const int n_places = static_cast<int>(rnd_.between(2, 5));
            std::vector<std::string> towns;
            for (int i = 0; i < n_places; ++i) {
                Json& r = add("trip_place");
                r["id"] = uuid(created_ms + 100 + i);
                r["trip_id"] = trip_id;
                std::string town = rnd_.pick(city_ids_);
                // A repeat draw is replaced by stepping through city_ids_ from the front until an
                // unused id turns up. With at most a handful of places and 450 cities, this ends
                // quickly.
                for (std::size_t k = 0; std::find(towns.begin(), towns.end(), town) != towns.end(); ++k)
                    town = city_ids_[k % city_ids_.size()];
                towns.push_back(town);
                r["city_id"] = town;
                r["sort"] = i;
                stamps(r, created_ms + 100 + i);
            }
            return;
        }

        std::vector<std::string> items;
        const int n_items = static_cast<int>(rnd_.between(20, 50));
        const char* types[] = {"flight", "transfer", "stay", "activity", "food", "free"};
        for (int i = 0; i < n_items; ++i) {
            Json& r = add("item");
            const std::int64_t at = created_ms + rnd_.between(0, 20LL * 86400000);
            const std::string id = uuid(at);
            items.push_back(id);
            // The first and last items are always flights, and the rest draw from the six types.
            const std::string type = i == 0 || i == n_items - 1 ? "flight" : types[rnd_.below(6)];
            const std::int64_t day = start + rnd_.between(0, length - 1);
            const int minutes = static_cast<int>(rnd_.between(6 * 60, 21 * 60));
            r["id"] = id;
            r["trip_id"] = trip_id;
            r["type"] = type;
            r["subtype"] = type == "transfer" ? "train" : "";
            r["title"] = (type == "food" ? "Dinner at " : type == "stay" ? "Hotel by the " : "Visit the ") + phrase(2);
            r["from_city_id"] = type == "flight" || type == "transfer" ? Json(rnd_.pick(city_ids_)) : Json(nullptr);
            r["city_id"] = rnd_.pick(city_ids_);
            r["address"] = rnd_.chance(50) ? phrase(4) + ", " + dest.name : "";
            r["start_local"] = local_time(day, minutes);
            r["start_tz"] = dest.tz;
            // A stay ends two days after it starts, and everything else ends on the same day. The
            // end time is always 90 minutes after the start.
            r["end_local"] = local_time(type == "stay" ? day + 2 : day, minutes + 90);
            r["end_tz"] = dest.tz;
            const bool priced = rnd_.chance(60);
            r["planned_minor"] = priced ? Json(rnd_.between(50000, 5000000)) : Json(nullptr);
            r["planned_currency"] = priced ? Json(dest.currency) : Json(nullptr);
            const bool booked = (type == "flight" || type == "stay") && rnd_.chance(80);
            // A booking reference is "PNR" plus six digits, for example "PNR004217". Only booked
            // flights and stays get one.
            r["booking_ref"] = booked ? "PNR" + pad(rnd_.below(1000000), 6) : "";
            r["notes"] = rnd_.chance(35) ? phrase(10) : "";
            r["status"] = past ? (rnd_.chance(90) ? "done" : "skipped") : "planned";
            r["unplanned"] = rnd_.chance(5) ? 1 : 0;
            r["actual_start"] = nullptr;
            r["actual_end"] = nullptr;
            stamps(r, at);
            // A flight or stay that is not booked is "to_book"; every other type is "not_needed".
            r["booking_status"] = booked ? "booked" : (type == "flight" || type == "stay" ? "to_book" : "not_needed");
            r["cancel_by"] = booked && rnd_.chance(40) ? Json(civil(day - 3)) : Json(nullptr);
            r["pay_by"] = booked && rnd_.chance(20) ? Json(civil(day - 1)) : Json(nullptr);
            r["start_time_set"] = rnd_.chance(90) ? 1 : 0;
            r["end_time_set"] = rnd_.chance(80) ? 1 : 0;
            r["paid_minor"] = booked && rnd_.chance(20) ? Json(rnd_.between(0, 50000)) : Json(nullptr);
            r["paid_by"] = rnd_.chance(30) ? Json(rnd_.pick(travellers)) : Json(nullptr);
            const char* verdicts[] = {"again", "maybe", "not_again"};
            r["stay_verdict"] = type == "stay" && past && rnd_.chance(60) ? Json(verdicts[rnd_.below(3)]) : Json(nullptr);
            r["stay_note"] = type == "stay" && rnd_.chance(30) ? phrase(4) : "";
            r["place_name"] = type == "food" ? phrase(2) + " café" : "";
            r["driver_name"] = type == "transfer" && rnd_.chance(40) ? rnd_.pick(kPeople) + " Kumar" : "";
            r["driver_phone"] = type == "transfer" && rnd_.chance(40) ? "+91 98" + pad(rnd_.below(100000000), 8) : "";
        }

        const int n_budgets = static_cast<int>(rnd_.between(3, 6));
        for (int i = 0; i < n_budgets; ++i) {
            Json& r = add("budget");
            r["id"] = uuid(created_ms + 200 + i);
            r["trip_id"] = trip_id;
            // Budgets take categories by position. At most six are drawn, so each budget in a trip
            // has a different fixed category.
            r["category_id"] = categories_[static_cast<std::size_t>(i)];
            r["amount_minor"] = rnd_.between(500000, 20000000);
            stamps(r, created_ms + 200 + i);
        }

        // One live rate per currency of a trip, as the program keeps them: a currency drawn
        // twice becomes the next one in the list of towns that the trip has no rate for yet.
        const int n_rates = static_cast<int>(rnd_.between(1, 3));
        std::vector<std::string> currencies;
        for (int i = 0; i < n_rates; ++i) {
            Json& r = add("rate");
            r["id"] = uuid(created_ms + 300 + i);
            r["trip_id"] = trip_id;
            std::string currency = i == 0 ? std::string(dest.currency) : std::string(rnd_.pick(kTowns).currency);
            // After a duplicate, the scan restarts at the first town and walks forward until it
            // finds a currency this trip has no rate for yet.
            for (std::size_t k = 0; std::find(currencies.begin(), currencies.end(), currency) != currencies.end(); ++k)
                currency = kTowns[k % kTowns.size()].currency;
            currencies.push_back(currency);
            r["currency"] = currency;
            // A decimal string such as "57.0042": a whole part, then four zero-padded digits.
            r["rate"] = std::to_string(rnd_.between(1, 120)) + "." + pad(rnd_.below(10000), 4);
            stamps(r, created_ms + 300 + i);
        }

        const int n_forex = static_cast<int>(rnd_.between(0, 3));
        for (int i = 0; i < n_forex; ++i) {
            Json& r = add("forex");
            r["id"] = uuid(created_ms + 400 + i);
            r["trip_id"] = trip_id;
            r["date"] = civil(start - rnd_.between(1, 20));
            r["currency"] = dest.currency;
            const std::int64_t foreign = rnd_.between(1000000, 50000000);
            r["foreign_minor"] = foreign;
            // The home amount is the foreign amount times a factor in tenths. For example 1000000
            // with a factor of 25 gives 2500000.
            r["home_minor"] = foreign * rnd_.between(1, 90) / 10;
            r["form"] = rnd_.chance(50) ? "cash" : "forex_card";
            r["note"] = rnd_.chance(30) ? phrase(3) : "";
            stamps(r, created_ms + 400 + i);
        }

        const int n_expenses = static_cast<int>(rnd_.between(40, 120));
        const char* methods[] = {"cash", "card", "upi", "forex_card"};
        for (int i = 0; i < n_expenses; ++i) {
            Json& r = add("expense");
            // Spending can start up to 30 days before the trip. Days before the start are always
            // in INR, and days from the start on use the destination's currency.
            const std::int64_t day = start + rnd_.between(-30, length - 1);
            const std::int64_t at = day * 86400000 + rnd_.between(0, 86399999);
            r["id"] = uuid(at);
            r["trip_id"] = trip_id;
            r["date"] = civil(day);
            const std::int64_t amount = rnd_.between(1000, 3000000);
            r["amount_minor"] = amount;
            r["currency"] = day < start ? "INR" : dest.currency;
            r["home_minor"] = rnd_.chance(25) ? Json(amount * rnd_.between(1, 90) / 10) : Json(nullptr);
            r["category_id"] = rnd_.pick(categories_);
            // Linked items come only from this trip, and `items` is never empty here because every
            // non-summary trip has at least 20.
            r["item_id"] = rnd_.chance(30) ? Json(rnd_.pick(items)) : Json(nullptr);
            r["method"] = methods[rnd_.below(4)];
            if (rnd_.chance(25)) {
                Json whom = Json::array();
                // The people an expense is for are every other traveller (positions 0, 2, 4). The
                // list is stored as JSON text, not as an array.
                for (std::size_t k = 0; k < travellers.size(); k += 2) whom.push_back(travellers[k]);
                r["for_whom"] = whom.dump();
            } else {
                r["for_whom"] = nullptr;
            }
            r["note"] = rnd_.chance(50) ? phrase(4) : "";
            stamps(r, at);
            r["paid_by"] = rnd_.chance(60) ? Json(rnd_.pick(travellers)) : Json(nullptr);
        }

        const int n_checklist = static_cast<int>(rnd_.between(30, 90));
        const char* bags[] = {"", "Blue suitcase", "Cabin bag", "Backpack"};
        for (int i = 0; i < n_checklist; ++i) {
            Json& r = add("checklist_item");
            const std::int64_t at = created_ms + rnd_.between(0, 10LL * 86400000);
            r["id"] = uuid(at);
            r["trip_id"] = trip_id;
            // The first two thirds go to "Packing" and the rest to "To do". For example, 30 items
            // put positions 0–19 in Packing.
            r["list_name"] = i < n_checklist * 2 / 3 ? "Packing" : "To do";
            r["template_id"] = rnd_.chance(40) ? Json(rnd_.pick(templates_)) : Json(nullptr);
            r["grp"] = rnd_.chance(70) ? phrase(1) : "";
            r["text"] = phrase(3);
            r["qty"] = rnd_.between(1, 4);
            r["person_id"] = rnd_.chance(40) ? Json(rnd_.pick(travellers)) : Json(nullptr);
            r["due_days"] = rnd_.chance(20) ? Json(rnd_.between(1, 30)) : Json(nullptr);
            // Every checklist item of a past trip is done.
            r["done"] = past ? 1 : (rnd_.chance(40) ? 1 : 0);
            r["sort"] = i;
            stamps(r, at);
            r["bag"] = bags[rnd_.below(4)];
            r["weight_g"] = rnd_.chance(30) ? Json(rnd_.between(20, 3000)) : Json(nullptr);
        }
    }

    Random rnd_;
    std::vector<Record> records_;
    std::vector<std::string> people_;
    std::vector<std::string> categories_;
    std::vector<std::size_t> cities_;
    std::vector<std::string> city_ids_;
    std::vector<std::string> templates_;
};

// Either the column names or 1-based placeholders (?1, ?2, …) in the row's iteration order.
// insert_statement pushes the values in that same order, so ?N always matches the Nth value.
std::string column_list(const Json& row, bool placeholders) {
    std::string out;
    int i = 0;
    for (auto it = row.begin(); it != row.end(); ++it, ++i) {
        if (i) out += ", ";
        out += placeholders ? "?" + std::to_string(i + 1) : it.key();
    }
    return out;
}

}  // namespace

std::uint64_t Random::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<Record> make_lifetime(const LifetimeOptions& options) {
    // A fresh Maker per call, so equal options give the same records in the same order.
    return Maker(options.seed).run(options.target_records);
}

std::map<std::string, std::size_t> count_by_table(const std::vector<Record>& records) {
    // Tables without records are absent from the map rather than counted as zero.
    std::map<std::string, std::size_t> counts;
    for (const Record& r : records) ++counts[r.table];
    return counts;
}

// Returns {"sql", "params"}, with one parameter per column, in column order.
Json insert_statement(const Record& record) {
    Json params = Json::array();
    for (const auto& value : record.row) params.push_back(value);
    return Json{{"sql", "INSERT INTO " + record.table + " (" + column_list(record.row, false) + ") VALUES (" +
                            column_list(record.row, true) + ")"},
                {"params", std::move(params)}};
}

// Each column except id is updated from `excluded`. ON CONFLICT(id) needs a primary key or unique
// index on id in the target table.
Json upsert_statement(const Record& record) {
    Json statement = insert_statement(record);
    std::string set;
    for (auto it = record.row.begin(); it != record.row.end(); ++it) {
        if (it.key() == "id") continue;
        if (!set.empty()) set += ", ";
        set += it.key() + " = excluded." + it.key();
    }
    // The upsert clause is appended to the insert's text, so both statements share the same
    // placeholders and params.
    statement["sql"] = statement["sql"].get<std::string>() + " ON CONFLICT(id) DO UPDATE SET " + set;
    return statement;
}

// Everything goes in one transaction: either all records are stored or the rollback leaves none of
// them.
Status insert_all(sqlite3* db, const std::vector<Record>& records) {
    auto error = [db]() { return fail(sqlite3_errmsg(db)); };
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return error();
    std::map<std::string, sqlite3_stmt*> prepared;
    // The error message is captured before the statements are finalized and the transaction is
    // rolled back, so it describes the failing step. A failed COMMIT also turns the result into an
    // error and rolls back.
    auto finish = [&](bool ok) -> Status {
        Status result = ok ? ok_status() : error();
        for (auto& [_, stmt] : prepared) sqlite3_finalize(stmt);
        if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return result;
        if (ok) result = error();
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    };
    for (const Record& r : records) {
        // One prepared statement per table, built from the first record of that table. Later
        // records are bound by position only, so every row of a table must have the same columns
        // in the same order, as each generator writes them.
        sqlite3_stmt*& stmt = prepared[r.table];
        if (stmt == nullptr) {
            std::string sql = insert_statement(r)["sql"].get<std::string>();
            // When preparing fails, the map entry stays null, and finalizing a null statement is a
            // no-op in SQLite.
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return finish(false);
        }
        int i = 1;
        // Values are bound in order: null, 64-bit integer, other numbers as double, everything
        // else read as a string. SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        for (const auto& v : r.row) {
            if (v.is_null()) {
                sqlite3_bind_null(stmt, i);
            } else if (v.is_number_integer()) {
                sqlite3_bind_int64(stmt, i, v.get<std::int64_t>());
            } else if (v.is_number()) {
                sqlite3_bind_double(stmt, i, v.get<double>());
            } else {
                const std::string& s = v.get_ref<const std::string&>();
                sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
            ++i;
        }
        // Every column is rebound for each record, so after the reset no value from the previous
        // record is left behind.
        if (sqlite3_step(stmt) != SQLITE_DONE) return finish(false);
        sqlite3_reset(stmt);
    }
    return finish(true);
}

}  // namespace trekmoor::test_support
