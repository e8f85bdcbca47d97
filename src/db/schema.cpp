#include "db/schema.hpp"

#include <string>

namespace trekmoor::db {

namespace {

// Version 1: the first tables and the rows a new data file starts with.
constexpr std::string_view kScript1 = R"sql(
-- Record tables. Every record has a random text id; created_at, updated_at and deleted_at are
-- UTC ISO 8601 timestamps with milliseconds, so rows can be merged across devices. Deleting a
-- record sets deleted_at. Money is kept in whole minor units (..._minor) beside its ISO 4217
-- code; dates are YYYY-MM-DD, local times YYYY-MM-DDTHH:MM beside an IANA zone; truth values
-- are 0 and 1.

CREATE TABLE setting (
  id TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE person (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('adult', 'child', 'infant')),
  weight REAL NOT NULL CHECK (weight >= 0),
  sort INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE trip (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  home_currency TEXT NOT NULL,
  main_currency TEXT NOT NULL,
  color TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'planned' CHECK (status IN ('draft', 'planned', 'closed')),
  summary_only INTEGER NOT NULL DEFAULT 0,
  summary_total_minor INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE trip_traveller (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  person_id TEXT NOT NULL REFERENCES person(id),
  weight REAL NOT NULL CHECK (weight >= 0),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX trip_traveller_trip ON trip_traveller(trip_id);

CREATE TABLE city (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  country TEXT NOT NULL,
  tz TEXT NOT NULL,
  geoname_id INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE item (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  type TEXT NOT NULL CHECK (type IN ('flight', 'transfer', 'stay', 'activity', 'food', 'free')),
  subtype TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  from_city_id TEXT REFERENCES city(id),
  city_id TEXT REFERENCES city(id),
  address TEXT NOT NULL DEFAULT '',
  start_local TEXT NOT NULL,
  start_tz TEXT NOT NULL,
  end_local TEXT NOT NULL,
  end_tz TEXT NOT NULL,
  planned_minor INTEGER,
  planned_currency TEXT,
  booking_ref TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'planned' CHECK (status IN ('planned', 'done', 'skipped')),
  unplanned INTEGER NOT NULL DEFAULT 0,
  actual_start TEXT,
  actual_end TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX item_trip ON item(trip_id);

CREATE TABLE category (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  icon TEXT NOT NULL,
  color TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0,
  builtin INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE budget (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  category_id TEXT NOT NULL REFERENCES category(id),
  amount_minor INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX budget_trip ON budget(trip_id);

CREATE TABLE rate (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  currency TEXT NOT NULL,
  rate TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX rate_trip ON rate(trip_id);

CREATE TABLE forex (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  date TEXT NOT NULL,
  currency TEXT NOT NULL,
  foreign_minor INTEGER NOT NULL,
  home_minor INTEGER NOT NULL,
  form TEXT NOT NULL CHECK (form IN ('cash', 'forex_card')),
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX forex_trip ON forex(trip_id);

CREATE TABLE expense (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  date TEXT NOT NULL,
  amount_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  home_minor INTEGER,
  category_id TEXT NOT NULL REFERENCES category(id),
  item_id TEXT REFERENCES item(id),
  method TEXT NOT NULL CHECK (method IN ('cash', 'card', 'upi', 'forex_card')),
  for_whom TEXT,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX expense_trip ON expense(trip_id);

CREATE TABLE template (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE template_item (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL REFERENCES template(id),
  grp TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 1,
  person_id TEXT REFERENCES person(id),
  due_days INTEGER,
  sort INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX template_item_template ON template_item(template_id);

CREATE TABLE checklist_item (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  list_name TEXT NOT NULL,
  template_id TEXT REFERENCES template(id),
  grp TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 1,
  person_id TEXT REFERENCES person(id),
  due_days INTEGER,
  done INTEGER NOT NULL DEFAULT 0,
  sort INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX checklist_item_trip ON checklist_item(trip_id);

-- Seed rows.
INSERT INTO setting (id, value, created_at, updated_at, deleted_at) VALUES
  ('home_currency', 'INR', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('number_format', 'IN', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('home_tz', 'Asia/Kolkata', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('theme', 'system', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('backup_dir2', '', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL);

INSERT INTO category (id, name, icon, color, sort, builtin, created_at, updated_at, deleted_at) VALUES
  ('cat-flights', 'Flights', 'plane', '#3B6FD4', 1, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-stay', 'Stay', 'bed', '#7A5AC8', 2, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-transport', 'Transport', 'bus', '#0E8A8A', 3, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-food', 'Food', 'utensils', '#D08A1E', 4, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-activities', 'Activities', 'ticket', '#C2417A', 5, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-shopping', 'Shopping', 'bag', '#5E8F32', 6, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-visa', 'Visa and fees', 'stamp', '#8C6A4F', 7, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-insurance', 'Insurance', 'shield', '#4F7A9A', 8, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('cat-other', 'Other', 'dots', '#7A8291', 9, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL);

INSERT INTO template (id, name, sort, created_at, updated_at, deleted_at) VALUES
  ('tpl-international', 'International trip', 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpl-beach', 'Beach trip', 2, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpl-toddler', 'Travelling with a toddler', 3, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL);

INSERT INTO template_item (id, template_id, grp, text, qty, person_id, due_days, sort, created_at, updated_at, deleted_at) VALUES
  ('tpi-int-01', 'tpl-international', 'Before you go', 'Check every passport is valid for 6 months after return', 1, NULL, 45, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-02', 'tpl-international', 'Before you go', 'Check visa rules and apply if needed', 1, NULL, 30, 2, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-03', 'tpl-international', 'Before you go', 'Buy travel insurance', 1, NULL, 14, 3, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-04', 'tpl-international', 'Before you go', 'Buy forex cash or load a forex card', 1, NULL, 7, 4, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-05', 'tpl-international', 'Before you go', 'Enable international use on debit and credit cards', 1, NULL, 7, 5, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-06', 'tpl-international', 'Before you go', 'Set up international roaming or buy an eSIM', 1, NULL, 3, 6, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-07', 'tpl-international', 'Before you go', 'Web check-in and download boarding passes', 1, NULL, 1, 7, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-08', 'tpl-international', 'Documents', 'Passports', 1, NULL, NULL, 8, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-09', 'tpl-international', 'Documents', 'Visas or visa approval printouts', 1, NULL, NULL, 9, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-10', 'tpl-international', 'Documents', 'Flight tickets and hotel confirmations (printed)', 1, NULL, NULL, 10, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-11', 'tpl-international', 'Documents', 'Insurance policy copy', 1, NULL, NULL, 11, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-12', 'tpl-international', 'Documents', 'Passport photos', 4, NULL, NULL, 12, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-13', 'tpl-international', 'Gadgets', 'Universal travel adapter', 1, NULL, NULL, 13, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-int-14', 'tpl-international', 'Gadgets', 'Phone chargers and power bank', 1, NULL, NULL, 14, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-01', 'tpl-beach', 'Beach', 'Swimwear', 2, NULL, NULL, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-02', 'tpl-beach', 'Beach', 'Sunscreen', 1, NULL, NULL, 2, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-03', 'tpl-beach', 'Beach', 'Sunglasses', 1, NULL, NULL, 3, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-04', 'tpl-beach', 'Beach', 'Hats or caps', 1, NULL, NULL, 4, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-05', 'tpl-beach', 'Beach', 'Flip-flops', 1, NULL, NULL, 5, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-06', 'tpl-beach', 'Beach', 'Quick-dry towel', 1, NULL, NULL, 6, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-07', 'tpl-beach', 'Beach', 'Waterproof phone pouch', 1, NULL, NULL, 7, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-bch-08', 'tpl-beach', 'Beach', 'Beach bag', 1, NULL, NULL, 8, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-01', 'tpl-toddler', 'Essentials', 'Diapers (one day''s worth extra)', 1, NULL, NULL, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-02', 'tpl-toddler', 'Essentials', 'Wipes', 2, NULL, NULL, 2, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-03', 'tpl-toddler', 'Essentials', 'Snacks for the flight', 1, NULL, NULL, 3, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-04', 'tpl-toddler', 'Essentials', 'Sippy cup or bottle', 1, NULL, NULL, 4, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-05', 'tpl-toddler', 'Essentials', 'Spare clothes in the cabin bag', 2, NULL, NULL, 5, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-06', 'tpl-toddler', 'Essentials', 'Bibs', 3, NULL, NULL, 6, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-07', 'tpl-toddler', 'Health', 'Regular medicines (ask your doctor what to carry)', 1, NULL, NULL, 7, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-08', 'tpl-toddler', 'Health', 'Thermometer', 1, NULL, NULL, 8, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-09', 'tpl-toddler', 'Health', 'Baby sunscreen and mosquito repellent', 1, NULL, NULL, 9, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-10', 'tpl-toddler', 'Gear', 'Stroller', 1, NULL, NULL, 10, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-11', 'tpl-toddler', 'Gear', 'Baby carrier', 1, NULL, NULL, 11, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-12', 'tpl-toddler', 'Gear', 'Swim diapers and float vest', 1, NULL, NULL, 12, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-13', 'tpl-toddler', 'Gear', 'Favourite toy and books', 1, NULL, NULL, 13, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-14', 'tpl-toddler', 'Before you go', 'Check the airline''s infant rules (stroller, seat, food)', 1, NULL, 14, 14, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL),
  ('tpi-tod-15', 'tpl-toddler', 'Before you go', 'Request a cot from the hotel', 1, NULL, 7, 15, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', NULL);
)sql";

// Version 2: the places of a quick past trip.
constexpr std::string_view kScript2 = R"sql(
CREATE TABLE trip_place (
  id TEXT PRIMARY KEY,
  trip_id TEXT NOT NULL REFERENCES trip(id),
  city_id TEXT NOT NULL REFERENCES city(id),
  sort INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX trip_place_trip ON trip_place(trip_id);
)sql";

// Version 3: booking state of plans, coordinates of towns, travellers' documents.
constexpr std::string_view kScript3 = R"sql(
ALTER TABLE item ADD COLUMN booking_status TEXT NOT NULL DEFAULT 'not_needed' CHECK (booking_status IN ('to_book', 'booked', 'not_needed'));
ALTER TABLE item ADD COLUMN cancel_by TEXT;
ALTER TABLE item ADD COLUMN pay_by TEXT;
-- Plans with a booking reference were booked; flights, transfers and stays without one
-- still need booking.
UPDATE item SET booking_status = 'booked' WHERE booking_ref <> '';
UPDATE item SET booking_status = 'to_book' WHERE booking_ref = '' AND type IN ('flight', 'transfer', 'stay');
ALTER TABLE city ADD COLUMN lat REAL;
ALTER TABLE city ADD COLUMN lon REAL;
-- Expiry dates only, never document numbers.
CREATE TABLE document (
  id TEXT PRIMARY KEY,
  person_id TEXT NOT NULL REFERENCES person(id),
  kind TEXT NOT NULL CHECK (kind IN ('passport', 'visa', 'id', 'licence', 'insurance', 'other')),
  name TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '',
  expires TEXT,
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX document_person ON document(person_id);
)sql";

// Version 4: whether a plan's start and end times were given (earlier plans had both).
constexpr std::string_view kScript4 = R"sql(
ALTER TABLE item ADD COLUMN start_time_set INTEGER NOT NULL DEFAULT 1 CHECK (start_time_set IN (0, 1));
ALTER TABLE item ADD COLUMN end_time_set INTEGER NOT NULL DEFAULT 1 CHECK (end_time_set IN (0, 1));
)sql";

// Version 5: one budget for a whole trip.
constexpr std::string_view kScript5 = R"sql(
ALTER TABLE trip ADD COLUMN budget_minor INTEGER CHECK (budget_minor IS NULL OR budget_minor >= 0);
)sql";

// Version 6: what has been paid of a "Pay later" booking.
constexpr std::string_view kScript6 = R"sql(
ALTER TABLE item ADD COLUMN paid_minor INTEGER CHECK (paid_minor IS NULL OR paid_minor >= 0);
)sql";

// Version 7: trip wrap-up, who paid, bags and weights.
constexpr std::string_view kScript7 = R"sql(
ALTER TABLE trip ADD COLUMN wrap_note TEXT NOT NULL DEFAULT '';
ALTER TABLE trip ADD COLUMN wrapped_at TEXT;
ALTER TABLE expense ADD COLUMN paid_by TEXT;
ALTER TABLE item ADD COLUMN paid_by TEXT;
ALTER TABLE checklist_item ADD COLUMN bag TEXT NOT NULL DEFAULT '';
ALTER TABLE checklist_item ADD COLUMN weight_g INTEGER CHECK (weight_g IS NULL OR weight_g >= 0);
)sql";

// Version 8: whether you'd stay there again.
constexpr std::string_view kScript8 = R"sql(
ALTER TABLE item ADD COLUMN stay_verdict TEXT CHECK (stay_verdict IS NULL OR stay_verdict IN ('again', 'maybe', 'not_again'));
ALTER TABLE item ADD COLUMN stay_note TEXT NOT NULL DEFAULT '';
)sql";

// Version 9: a town picked from the town list takes the name the list now carries; a name
// the user chose is left alone.
constexpr std::string_view kScript9 = R"sql(
UPDATE city SET name = 'Kochi' WHERE geoname_id = 1273874 AND name = 'Cochin';
)sql";

// Version 10: paired devices and what records looked like at the last syncs. Local tables:
// never synced, no timestamps.
constexpr std::string_view kScript10 = R"sql(
CREATE TABLE sync_peer (
  id TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('host', 'client')),
  secret TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '',
  token TEXT,
  prev_token TEXT,
  last_sync_ms INTEGER,
  paired_at TEXT NOT NULL
);

CREATE TABLE sync_base (
  peer TEXT NOT NULL,
  token TEXT NOT NULL,
  tbl TEXT NOT NULL,
  id TEXT NOT NULL,
  row TEXT NOT NULL,
  PRIMARY KEY (peer, token, tbl, id)
);
)sql";

// Version 11: after a restore on a paired device, sync waits for the user's choice.
constexpr std::string_view kScript11 = R"sql(
ALTER TABLE sync_peer ADD COLUMN restored INTEGER NOT NULL DEFAULT 0 CHECK (restored IN (0, 1));
ALTER TABLE sync_peer ADD COLUMN next_mode TEXT CHECK (next_mode IS NULL OR next_mode IN ('merge', 'replace'));
)sql";

// Version 12: restaurant of a meal, driver of a journey.
constexpr std::string_view kScript12 = R"sql(
ALTER TABLE item ADD COLUMN place_name TEXT NOT NULL DEFAULT '';
ALTER TABLE item ADD COLUMN driver_name TEXT NOT NULL DEFAULT '';
ALTER TABLE item ADD COLUMN driver_phone TEXT NOT NULL DEFAULT '';
)sql";

// Version 13: a traveller's date of birth (only the digit pattern is checked).
constexpr std::string_view kScript13 = R"sql(
ALTER TABLE person ADD COLUMN birth_date TEXT CHECK (birth_date IS NULL OR birth_date GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]');
)sql";

// Version 14: what kind of trip it is; existing trips become personal trips.
constexpr std::string_view kScript14 = R"sql(
ALTER TABLE trip ADD COLUMN kind TEXT NOT NULL DEFAULT 'personal' CHECK (kind IN ('personal', 'family', 'friends', 'work', 'other'));
)sql";

// Version 15: what records looked like at past syncs is kept without repeating itself. A
// peer's newest kept snapshot is stored whole under the empty token, with one header row
// (tbl and id empty) whose row names the token it belongs to. The peer's other kept token
// is stored as the rows that differ from the whole one (row NULL: the record is absent
// there), with its own header row naming the whole token. Older files held every kept
// token whole: the peer's token becomes the whole one and prev_token its difference.
constexpr std::string_view kScript15 = R"sql(
CREATE TABLE sync_base_v15 (
  peer TEXT NOT NULL,
  token TEXT NOT NULL,
  tbl TEXT NOT NULL,
  id TEXT NOT NULL,
  row TEXT,
  PRIMARY KEY (peer, token, tbl, id)
);

CREATE TEMP TABLE sync_kept_v15 AS
  SELECT id AS peer,
         COALESCE(token, prev_token) AS whole,
         CASE WHEN token IS NOT NULL AND prev_token IS NOT NULL AND prev_token <> token THEN prev_token END AS other
  FROM sync_peer WHERE COALESCE(token, prev_token) IS NOT NULL;

INSERT INTO sync_base_v15 (peer, token, tbl, id, row)
  SELECT b.peer, '', b.tbl, b.id, b.row FROM sync_base b JOIN sync_kept_v15 k ON b.peer = k.peer AND b.token = k.whole;
INSERT INTO sync_base_v15 (peer, token, tbl, id, row) SELECT peer, '', '', '', whole FROM sync_kept_v15;

INSERT INTO sync_base_v15 (peer, token, tbl, id, row)
  SELECT b.peer, b.token, b.tbl, b.id, b.row FROM sync_base b JOIN sync_kept_v15 k ON b.peer = k.peer AND b.token = k.other
  WHERE NOT EXISTS (SELECT 1 FROM sync_base w
                    WHERE w.peer = k.peer AND w.token = k.whole AND w.tbl = b.tbl AND w.id = b.id AND w.row = b.row);
INSERT INTO sync_base_v15 (peer, token, tbl, id, row)
  SELECT w.peer, k.other, w.tbl, w.id, NULL FROM sync_base w JOIN sync_kept_v15 k ON w.peer = k.peer AND w.token = k.whole
  WHERE k.other IS NOT NULL
    AND NOT EXISTS (SELECT 1 FROM sync_base b WHERE b.peer = k.peer AND b.token = k.other AND b.tbl = w.tbl AND b.id = w.id);
INSERT INTO sync_base_v15 (peer, token, tbl, id, row)
  SELECT peer, other, '', '', whole FROM sync_kept_v15 WHERE other IS NOT NULL;

DROP TABLE sync_kept_v15;
DROP TABLE sync_base;
ALTER TABLE sync_base_v15 RENAME TO sync_base;
)sql";

// Entry n-1 is the script that takes a file from version n-1 to version n, so the order here is
// the upgrade order. Later scripts rely on the tables earlier ones made: the version 15 script
// reads sync_base and the token and prev_token columns of sync_peer, which version 10 created. The
// bound is kSchemaVersion, so a list with more scripts than that fails to compile; adding a
// version means raising that constant and appending the new script at the end.
constexpr std::string_view kScripts[kSchemaVersion] = {kScript1, kScript2,  kScript3,  kScript4,  kScript5,
                                                       kScript6, kScript7,  kScript8,  kScript9,  kScript10,
                                                       kScript11, kScript12, kScript13, kScript14, kScript15};

// The text describes the latest failed call on this connection, so it has to be read before any
// other call on db can replace it. For that reason read_schema_version takes it before finalizing
// its statement.
std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

// Runs SQL text (one or more statements); the engine's error text on failure.
Status exec(sqlite3* db, std::string_view sql) {
    // sqlite3_exec needs a NUL-terminated string, and a string_view need not end in one, so the
    // text is copied first.
    std::string text(sql);
    // On failure sqlite3_exec may fill this in with text that SQLite allocated; it is released
    // below with sqlite3_free.
    char* message = nullptr;
    // sqlite3_exec runs the statements of the text one after another and stops at the first one
    // that fails. Statements before the failing one stay applied, which is why migrate_to wraps
    // each script in a transaction that it can roll back.
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return ok_status();
    // The message from sqlite3_exec is preferred. When none was set, the connection's own error
    // text stands in for it, so the failure always carries some wording.
    std::string error = message != nullptr ? message : engine_error(db);
    // Freeing is needed on every failure path; sqlite3_free accepts a null pointer, so no check is
    // needed when no message was set.
    sqlite3_free(message);
    return fail(std::move(error));
}

// Ends an open transaction after a failed step and leaves the connection as it was before BEGIN.
void roll_back(sqlite3* db) {
    // An autocommit value of 0 means a transaction is still open. SQLite already rolls back by
    // itself after some errors, and a ROLLBACK with no open transaction would only fail, so the
    // check avoids that. The result is ignored because the caller reports the earlier failure
    // instead.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

// The span covers the static array, so it stays valid for the whole run. It has kSchemaVersion
// entries, and entry i takes a file from version i to version i+1, in the same order migrate_to
// uses.
std::span<const std::string_view> migration_scripts() { return kScripts; }

// user_version is an integer that SQLite keeps in the database header, and it reads 0 for a file
// no script has touched. Such a file therefore receives every script, from version 1 up.
Result<int> read_schema_version(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    // If preparing fails, no statement was made, so there is nothing to finalize and the error
    // text can be returned straight away.
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK) return fail(engine_error(db));
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        std::string error = engine_error(db);
        sqlite3_finalize(stmt);
        return fail(std::move(error));
    }
    // Column 0 of that row holds the version number.
    int version = sqlite3_column_int(stmt, 0);
    // The statement is finalized on this path and on the failure path above, so none is left open
    // on the connection.
    sqlite3_finalize(stmt);
    return version;
}

// Example: for a file at version 12 and a target of 15, versions 13, 14 and 15 each run in their
// own transaction. A target at or below the current version runs nothing and succeeds. A target
// above kSchemaVersion stops at kSchemaVersion, because the loop also checks against it.
Status migrate_to(sqlite3* db, int target) {
    Result<int> current = read_schema_version(db);
    // When the version cannot be read, nothing is run and the engine's text is passed on to the
    // caller.
    if (!current) return current.failure();
    const int v = *current;
    // A file made by a newer build may have tables this build doesn't know. It is turned away
    // before any transaction begins, so the file is left exactly as it was.
    if (v > kSchemaVersion) {
        return fail("This data file was made by a newer version of Trekmoor (data version " + std::to_string(v) +
                    "). Install the newer version to open it.");
    }
    // Versions that were already committed stay in place when a later one fails. Calling again
    // then resumes from the first version still missing, since the loop starts from the version
    // read again from the file.
    for (int n = v + 1; n <= target && n <= kSchemaVersion; ++n) {
        // Each version step is its own transaction. This keeps a failing script from leaving half
        // of its tables or columns behind.
        TRY_STATUS(exec(db, "BEGIN DEFERRED"));
        // A script that fails is rolled back, so the file keeps the schema and the version number
        // it had before this step. The message names the version that could not be reached and
        // adds the engine's text.
        if (Status ran = exec(db, kScripts[n - 1]); !ran) {
            roll_back(db);
            return fail("Upgrading the data file to version " + std::to_string(n) + " failed: " + ran.error());
        }
        // The version number is written inside the same transaction as the script. The file
        // therefore can't end up claiming a version whose changes were lost, or holding changes
        // under the old number.
        if (Status set = exec(db, "PRAGMA user_version = " + std::to_string(n)); !set) {
            roll_back(db);
            return set;
        }
        // After a failed COMMIT the transaction may still be open. Rolling back closes it, so the
        // connection is not left in a transaction, and the later versions are never started.
        if (Status done = exec(db, "COMMIT"); !done) {
            roll_back(db);
            return done;
        }
    }
    // Also reached when no version was missing, for example when the file already stood at the
    // target.
    return ok_status();
}

// The usual entry point, which brings the file up to the newest version this build knows.
Status migrate(sqlite3* db) { return migrate_to(db, kSchemaVersion); }

}  // namespace trekmoor::db
