// The town list and what is built on it: town options, search and exact match, the zones of
// a country, locations by geoname id, storing a picked town as a `city` record and filling
// in missing coordinates. Pure logic: the list is handed in (see townData.ts for loading it).

import type { CityRow, Id } from './records';
import { isLive } from './records';
import { nameScore, normalizeName } from './names';

export { normalizeName, nameScore } from './names';

/** A row of the town list: geoname id, name, country, zone index, thousands, lat, lon. */
export type TownRow = readonly [number, string, string, number, number, number, number];

/** The town list module as generated. */
export interface TownListData {
  source: string;
  /** IANA zone names joined by ".". */
  zones: string;
  /** Largest population first. */
  cities: readonly TownRow[];
}

/** What pickers pass around. */
export interface TownOption {
  /** "c:" + city id (saved), "g:" + geoname id (list row) or "new:" + name (typed by hand). */
  key: string;
  name: string;
  country: string;
  tz: string;
  geonameId: number | null;
  cityId: Id | null;
  /** Thousands, when known. */
  population: number | null;
  lat: number | null;
  lon: number | null;
}

/** Names that find a town of the list under another name: [name, geoname id]. */
export const TOWN_ALIASES: readonly (readonly [string, number])[] = [['Cochin', 1273874]];

const ALIASES_NORMALIZED = TOWN_ALIASES.map(([name, id]) => [normalizeName(name), id] as const);

/**
 * The loaded town list with what search needs: the zones as an array and every name
 * normalised once. Lookups by geoname id and the zones of each country are built on first use.
 */
export class TownList {
  readonly source: string;
  readonly zones: readonly string[];
  readonly rows: readonly TownRow[];
  /** Normalised name of each row, by row index. */
  readonly normalized: readonly string[];
  private byGeoname: Map<number, TownRow> | null = null;
  private zonesByCountry: Map<string, string[]> | null = null;

  constructor(data: TownListData) {
    this.source = data.source;
    this.zones = data.zones.split('.');
    this.rows = data.cities;
    this.normalized = data.cities.map((r) => normalizeName(r[1]));
  }

  /** The row of a geoname id, if the list has it. */
  row(geonameId: number): TownRow | undefined {
    if (!this.byGeoname) this.byGeoname = new Map(this.rows.map((r) => [r[0], r]));
    return this.byGeoname.get(geonameId);
  }

  /** Latitude and longitude of a geoname id, or null. */
  location(geonameId: number): { lat: number; lon: number } | null {
    const r = this.row(geonameId);
    return r ? { lat: r[5], lon: r[6] } : null;
  }

  zoneOf(row: TownRow): string {
    return this.zones[row[3]] ?? '';
  }

  option(row: TownRow): TownOption {
    return {
      key: `g:${row[0]}`,
      name: row[1],
      country: row[2],
      tz: this.zoneOf(row),
      geonameId: row[0],
      cityId: null,
      population: row[4],
      lat: row[5],
      lon: row[6],
    };
  }

  /** The zones used by a country's towns, most used first (then by name). */
  zonesOf(country: string): string[] {
    if (!this.zonesByCountry) {
      const counts = new Map<string, Map<string, number>>();
      for (const r of this.rows) {
        let m = counts.get(r[2]);
        if (!m) counts.set(r[2], (m = new Map()));
        const z = this.zoneOf(r);
        m.set(z, (m.get(z) ?? 0) + 1);
      }
      this.zonesByCountry = new Map(
        [...counts].map(([c, m]) => [
          c,
          [...m].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0)).map(([z]) => z),
        ]),
      );
    }
    return [...(this.zonesByCountry.get(country) ?? [])];
  }

  /** Every country code of the list. */
  countries(): string[] {
    this.zonesOf('');
    return [...this.zonesByCountry!.keys()].sort();
  }
}

/** A saved town as an option; its population comes from the list when it has a geoname id. */
export function cityOption(city: CityRow, list?: TownList | null): TownOption {
  const row = city.geoname_id != null && list ? list.row(city.geoname_id) : undefined;
  return {
    key: `c:${city.id}`,
    name: city.name,
    country: city.country,
    tz: city.tz,
    geonameId: city.geoname_id,
    cityId: city.id,
    population: row ? row[4] : null,
    lat: city.lat,
    lon: city.lon,
  };
}

/** An option for a town typed by hand: no geoname id, no coordinates. */
export function handOption(name: string, country: string, tz: string): TownOption {
  const trimmed = name.trim();
  return {
    key: `new:${trimmed}`,
    name: trimmed,
    country,
    tz,
    geonameId: null,
    cityId: null,
    population: null,
    lat: null,
    lon: null,
  };
}

function liveCities(cities: Iterable<CityRow>): CityRow[] {
  const out: CityRow[] = [];
  for (const c of cities) if (isLive(c)) out.push(c);
  return out;
}

/** The option for a geoname id: the live saved town with that id, else the list row. */
export function optionForGeoname(
  list: TownList | null,
  geonameId: number,
  cities: Iterable<CityRow>,
): TownOption | null {
  for (const c of cities) if (isLive(c) && c.geoname_id === geonameId) return cityOption(c, list);
  const row = list?.row(geonameId);
  return row && list ? list.option(row) : null;
}

function populationBonus(thousands: number | null): number {
  return thousands == null ? 0 : Math.min(99, 20 * Math.log10(thousands + 1)) / 100;
}

interface Candidate {
  option: TownOption;
  score: number;
}

/**
 * Towns matching what the user typed: saved towns first, then list towns by how well the
 * name matches and how many people live there. An empty query finds nothing. Without a
 * loaded list only saved towns are found.
 */
export function searchTowns(
  list: TownList | null,
  query: string,
  cities: Iterable<CityRow>,
  limit = 8,
): TownOption[] {
  const q = normalizeName(query);
  if (q === '') return [];
  const candidates: Candidate[] = [];
  const savedGeonames = new Set<number>();
  const savedByGeoname = new Map<number, CityRow>();
  for (const c of liveCities(cities)) {
    if (c.geoname_id != null) {
      savedGeonames.add(c.geoname_id);
      if (!savedByGeoname.has(c.geoname_id)) savedByGeoname.set(c.geoname_id, c);
    }
    const s = nameScore(normalizeName(c.name), q);
    if (s > 0) candidates.push({ option: cityOption(c, list), score: s + 1000 });
  }
  if (list) {
    // Rows run from the most people to the fewest, and within one kind of match (equal,
    // prefix, later word) more people always rank higher; so once a kind has `limit` rows,
    // a later row of that kind with fewer people can never make the cut and is skipped.
    const { rows, normalized } = list;
    const taken = [0, 0, 0, 0];
    const lastPopulation = [0, 0, 0, 0];
    const laterWord = ' ' + q;
    for (let i = 0; i < rows.length; i++) {
      const name = normalized[i]!;
      // nameScore, inlined for the scan over every row
      let s: number;
      if (name.startsWith(q)) s = name.length === q.length ? 3 : 2;
      else if (name.includes(laterWord)) s = 1;
      else continue;
      const row = rows[i]!;
      if (savedGeonames.has(row[0])) continue;
      if (taken[s]! >= limit && row[4] < lastPopulation[s]!) continue;
      taken[s]!++;
      lastPopulation[s] = row[4];
      candidates.push({ option: list.option(row), score: s + populationBonus(row[4]) });
    }
  }
  for (const [alias, id] of ALIASES_NORMALIZED) {
    const s = nameScore(alias, q);
    if (s === 0 || candidates.some((c) => c.option.geonameId === id)) continue;
    const saved = savedByGeoname.get(id);
    if (saved) {
      candidates.push({ option: cityOption(saved, list), score: s + 1000 });
    } else {
      const row = list?.row(id);
      // A town found under its own name already had its chance in the scan.
      if (row && list && nameScore(normalizeName(row[1]), q) === 0) {
        candidates.push({ option: list.option(row), score: s + populationBonus(row[4]) });
      }
    }
  }
  candidates.sort(
    (a, b) =>
      b.score - a.score ||
      (b.option.population ?? -1) - (a.option.population ?? -1) ||
      (a.option.name < b.option.name ? -1 : a.option.name > b.option.name ? 1 : 0),
  );
  return candidates.slice(0, limit).map((c) => c.option);
}

/**
 * The town a typed name stands for: the best search result whose name equals it (accents,
 * case and punctuation aside), or the town of an alias with that name. Null when none.
 */
export function exactTown(list: TownList | null, name: string, cities: Iterable<CityRow>): TownOption | null {
  const q = normalizeName(name);
  if (q === '') return null;
  const aliasIds = new Set(ALIASES_NORMALIZED.filter(([a]) => a === q).map(([, id]) => id));
  const results = searchTowns(list, name, cities, 20);
  return (
    results.find(
      (o) => normalizeName(o.name) === q || (o.geonameId != null && aliasIds.has(o.geonameId)),
    ) ?? null
  );
}

// ---------------------------------------------------------------------------------------------
// Storing a picked town

export interface PickedTown {
  /** The `city` id to store. */
  cityId: Id;
  /** A new `city` record to put in the same commit, when one is needed. */
  created: CityRow | null;
}

/**
 * Turns a picked option into a `city` id, in this order: the saved town it names if that
 * still exists; the live saved town with its geoname id; for a town without geoname id a live
 * saved one without one with the same name and country; a town this same commit already
 * creates with the same name, country and zone; else a new `city` record.
 *
 * `pending` holds the towns already created in this commit (the caller adds `created` to it
 * and to the commit's changes).
 */
export function resolvePickedTown(
  option: TownOption,
  cities: Iterable<CityRow>,
  pending: readonly CityRow[],
  make: { newId: () => Id; now: string },
): PickedTown {
  const live = liveCities(cities);
  if (option.cityId != null) {
    const named = live.find((c) => c.id === option.cityId);
    if (named) return { cityId: named.id, created: null };
  }
  if (option.geonameId != null) {
    const same = live.find((c) => c.geoname_id === option.geonameId);
    if (same) return { cityId: same.id, created: null };
  } else {
    const name = normalizeName(option.name);
    const same = live.find(
      (c) => c.geoname_id == null && c.country === option.country && normalizeName(c.name) === name,
    );
    if (same) return { cityId: same.id, created: null };
  }
  const name = normalizeName(option.name);
  const already = pending.find(
    (c) => c.country === option.country && c.tz === option.tz && normalizeName(c.name) === name,
  );
  if (already) return { cityId: already.id, created: null };
  const created: CityRow = {
    id: make.newId(),
    name: option.name.trim(),
    country: option.country,
    tz: option.tz,
    geoname_id: option.geonameId,
    created_at: make.now,
    updated_at: make.now,
    deleted_at: null,
    lat: option.lat ?? null,
    lon: option.lon ?? null,
  };
  return { cityId: created.id, created };
}

/**
 * Saved towns with a geoname id but no coordinates, with the coordinates the list has for
 * them (towns the list does not know are left out).
 */
export function missingCoordinates(list: TownList, cities: Iterable<CityRow>, now: string): CityRow[] {
  const out: CityRow[] = [];
  for (const c of cities) {
    if (!isLive(c) || c.geoname_id == null || (c.lat != null && c.lon != null)) continue;
    const loc = list.location(c.geoname_id);
    if (loc) out.push({ ...c, lat: loc.lat, lon: loc.lon, updated_at: now });
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Country names and zone offsets for display

let regionNames: Intl.DisplayNames | null | undefined;

/** English name of a country code ("IN" → "India"), or the code itself. */
export function countryName(code: string): string {
  if (regionNames === undefined) {
    try {
      regionNames = new Intl.DisplayNames(['en'], { type: 'region', fallback: 'code' });
    } catch {
      regionNames = null;
    }
  }
  if (!code) return '';
  try {
    return regionNames?.of(code) ?? code;
  } catch {
    return code;
  }
}

// One offset formatter per zone, made on first use (making one costs far more than using it);
// null marks a zone the platform refused.
const offsetFormats = new Map<string, Intl.DateTimeFormat | null>();

function offsetFormat(tz: string): Intl.DateTimeFormat | null {
  let f = offsetFormats.get(tz);
  if (f !== undefined) return f;
  try {
    f = new Intl.DateTimeFormat('en-US', { timeZone: tz, timeZoneName: 'longOffset' });
  } catch {
    f = null;
  }
  offsetFormats.set(tz, f);
  return f;
}

/** "UTC+5:30", "UTC−3" (true minus sign) or "UTC" for a zone at an instant; "" for a bad zone. */
export function utcOffsetText(tz: string, at: Date = new Date()): string {
  const f = offsetFormat(tz);
  if (!f) return '';
  let part: string | undefined;
  try {
    part = f.formatToParts(at).find((p) => p.type === 'timeZoneName')?.value;
  } catch {
    return '';
  }
  const m = /^GMT(?:([+-\u2212])(\d{1,2})(?::(\d{2}))?)?$/.exec(part ?? '');
  if (!m) return '';
  if (!m[1] || (Number(m[2]) === 0 && Number(m[3] ?? 0) === 0)) return 'UTC';
  const sign = m[1] === '+' ? '+' : '\u2212';
  const h = String(Number(m[2]));
  return m[3] && m[3] !== '00' ? `UTC${sign}${h}:${m[3]}` : `UTC${sign}${h}`;
}
