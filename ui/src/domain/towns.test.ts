import { describe, expect, it } from 'vitest';
import type { CityRow } from './records';
import {
  TownList,
  cityOption,
  countryName,
  exactTown,
  handOption,
  missingCoordinates,
  nameScore,
  normalizeName,
  optionForGeoname,
  resolvePickedTown,
  searchTowns,
  utcOffsetText,
  type TownListData,
  type TownOption,
} from './towns';

const STAMP = '2026-01-01T00:00:00.000Z';

function saved(id: string, name: string, country: string, tz: string, fields: Partial<CityRow> = {}): CityRow {
  return {
    id,
    name,
    country,
    tz,
    geoname_id: null,
    created_at: STAMP,
    updated_at: STAMP,
    deleted_at: null,
    lat: null,
    lon: null,
    ...fields,
  };
}

// A small town list in the generated format, largest population first.
const DATA: TownListData = {
  source: 'test',
  zones: ['Asia/Kolkata', 'Europe/Zurich', 'Asia/Bangkok', 'Europe/Paris', 'Asia/Calcutta'].join('.'),
  cities: [
    [1275339, 'Mumbai', 'IN', 0, 12691, 19.073, 72.883],
    [1609350, 'Bangkok', 'TH', 2, 5104, 13.754, 100.501],
    [1275004, 'Kolkata', 'IN', 0, 4632, 22.563, 88.363],
    [2988507, 'Paris', 'FR', 3, 2138, 48.853, 2.349],
    [1273874, 'Kochi', 'IN', 0, 604, 9.94, 76.26],
    [2657896, 'Zürich', 'CH', 1, 341, 47.367, 8.55],
    [1260728, 'Panaji', 'IN', 0, 114, 15.491, 73.828],
    [1273865, 'Kochi Bazar', 'IN', 0, 12, 22.1, 88.1],
    [1252948, 'West Kolkata', 'IN', 4, 6, 22.5, 88.3],
    [2659994, 'Zurich Lake', 'CH', 1, 5, 47.2, 8.7],
    [1264527, 'Chennai', 'IN', 0, 4328, 13.088, 80.278],
    [1277333, 'Bengaluru', 'IN', 0, 5104, 12.972, 77.594],
  ],
};
const list = new TownList(DATA);
const names = (opts: TownOption[]) => opts.map((o) => o.name);

describe('normalising and scoring names', () => {
  it.each([
    ['Zürich', 'zurich'],
    ['  São   Paulo ', 'sao paulo'],
    ['St. John’s', 'st john s'],
    ['Île-de-France', 'ile de france'],
    ['MÜNCHEN', 'munchen'],
    ['Kraków', 'krakow'],
    ['東京', ''],
    ['', ''],
  ])('%s → "%s"', (raw, norm) => {
    expect(normalizeName(raw)).toBe(norm);
  });

  it.each([
    ['kochi', 'kochi', 3],
    ['kochi bazar', 'kochi', 2],
    ['west kolkata', 'kol', 1],
    ['west kolkata', 'est', 0], // inside a word, not at its start
    ['kochi', 'kochin', 0],
    ['kochi', '', 0],
  ])('"%s" against "%s" scores %i', (name, query, score) => {
    expect(nameScore(name, query)).toBe(score);
  });
});

describe('search', () => {
  it.each([
    ['kochi', ['Kochi', 'Kochi Bazar']],
    ['cochin', ['Kochi']], // alias
    ['Cochin', ['Kochi']],
    ['coch', ['Kochi']], // alias prefix
    ['zurich', ['Zürich', 'Zurich Lake']], // accents ignored
    ['ZÜRICH', ['Zürich', 'Zurich Lake']],
    ['kol', ['Kolkata', 'West Kolkata']], // start of name before a later word
    ['lake', ['Zurich Lake']],
    ['', []],
    ['   ', []],
    ['xyz', []],
  ])('"%s"', (query, expected) => {
    expect(names(searchTowns(list, query, []))).toEqual(expected);
  });

  it('ranks by score, then population, then name', () => {
    // Bengaluru and Bangkok have the same population: the name decides. "b" matches both as
    // a prefix (2) with the same population bonus, and Kochi Bazar by a later word (1).
    expect(names(searchTowns(list, 'b', []))).toEqual(['Bangkok', 'Bengaluru', 'Kochi Bazar']);
    // the same kind of match: more people first
    expect(names(searchTowns(list, 'k', []))).toEqual(['Kolkata', 'Kochi', 'Kochi Bazar', 'West Kolkata']);
    // An exact name (3) beats a larger town that only starts with the query (2).
    const two: TownListData = {
      source: 't',
      zones: 'Asia/Kolkata',
      cities: [
        [1, 'Goa Velha', 'IN', 0, 900, 15, 74],
        [2, 'Goa', 'IN', 0, 5, 15, 74],
      ],
    };
    expect(names(searchTowns(new TownList(two), 'goa', []))).toEqual(['Goa', 'Goa Velha']);
  });

  it('the population bonus never lifts a town past a better match', () => {
    // population bonus: min(99, 20 × log10(n + 1)) / 100 never reaches a whole score step
    const three: TownListData = {
      source: 't',
      zones: 'UTC',
      cities: [
        [1, 'Springfield Big', 'US', 0, 99999999, 0, 0],
        [2, 'Springfield', 'US', 0, 5, 0, 0],
      ],
    };
    expect(names(searchTowns(new TownList(three), 'springfield', []))).toEqual(['Springfield', 'Springfield Big']);
  });

  it('puts saved towns first, even smaller ones, and hides their list rows', () => {
    const cities = [
      saved('c1', 'Kolkata', 'IN', 'Asia/Kolkata', { geoname_id: 1275004 }),
      saved('c2', 'Kolkata Guesthouse Lane', 'IN', 'Asia/Kolkata'),
    ];
    const found = searchTowns(list, 'kolkata', cities);
    expect(found.map((o) => o.key)).toEqual(['c:c1', 'c:c2', 'g:1252948']);
    expect(found[0]!.population).toBe(4632); // from the list row of its geoname id
  });

  it('a saved town named like a list town ranks above the list town with more people', () => {
    const cities = [saved('c9', 'Paris', 'US', 'America/Chicago')];
    expect(searchTowns(list, 'paris', cities).map((o) => o.key)).toEqual(['c:c9', 'g:2988507']);
  });

  it('leaves out deleted saved towns', () => {
    const cities = [saved('c1', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874, deleted_at: STAMP })];
    expect(searchTowns(list, 'kochi', cities).map((o) => o.key)).toEqual(['g:1273874', 'g:1273865']);
  });

  it('an alias finds the saved town of its geoname id', () => {
    const cities = [saved('c5', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874 })];
    expect(searchTowns(list, 'cochin', cities).map((o) => o.key)).toEqual(['c:c5']);
    expect(searchTowns(null, 'cochin', cities).map((o) => o.key)).toEqual(['c:c5']);
  });

  it('without the list, finds saved towns only', () => {
    const cities = [saved('c1', 'Panaji', 'IN', 'Asia/Kolkata')];
    expect(names(searchTowns(null, 'pan', cities))).toEqual(['Panaji']);
    expect(searchTowns(null, 'kochi', cities)).toEqual([]);
  });

  it('stops at the limit', () => {
    const many: TownListData = {
      source: 't',
      zones: 'UTC',
      cities: Array.from({ length: 30 }, (_, i) => [i + 1, `San Town ${i}`, 'US', 0, 100 - i, 0, 0] as const),
    };
    const l = new TownList(many);
    expect(searchTowns(l, 'san', [])).toHaveLength(8);
    expect(searchTowns(l, 'san', [], 20)).toHaveLength(20);
    expect(searchTowns(l, 'san', [])[0]!.name).toBe('San Town 0');
  });

  it('gives list options their key, zone and coordinates', () => {
    expect(searchTowns(list, 'zürich', [])[0]).toEqual({
      key: 'g:2657896',
      name: 'Zürich',
      country: 'CH',
      tz: 'Europe/Zurich',
      geonameId: 2657896,
      cityId: null,
      population: 341,
      lat: 47.367,
      lon: 8.55,
    });
  });
});

describe('exact match', () => {
  const cities = [saved('c1', 'Panaji', 'IN', 'Asia/Kolkata')];
  it.each([
    ['Kochi', 'g:1273874'],
    ['  kochi ', 'g:1273874'],
    ['Cochin', 'g:1273874'], // by alias
    ['zurich', 'g:2657896'],
    ['Panaji', 'c:c1'], // the saved town, not the list row
    ['Koch', null], // only a prefix
    ['West', null],
    ['', null],
  ])('"%s" → %s', (name, key) => {
    expect(exactTown(list, name, cities)?.key ?? null).toBe(key);
  });
});

describe('zones and locations', () => {
  it('zones of a country, most used first', () => {
    // IN: Asia/Kolkata 7 towns, Asia/Calcutta 1
    expect(list.zonesOf('IN')).toEqual(['Asia/Kolkata', 'Asia/Calcutta']);
    expect(list.zonesOf('CH')).toEqual(['Europe/Zurich']);
    expect(list.zonesOf('ZZ')).toEqual([]);
  });

  it('ties between zones go by name', () => {
    const l = new TownList({
      source: 't',
      zones: 'America/New_York.America/Chicago',
      cities: [
        [1, 'A', 'US', 0, 9, 0, 0],
        [2, 'B', 'US', 1, 8, 0, 0],
      ],
    });
    expect(l.zonesOf('US')).toEqual(['America/Chicago', 'America/New_York']);
  });

  it('lists the countries', () => {
    expect(list.countries()).toEqual(['CH', 'FR', 'IN', 'TH']);
  });

  it('locates a geoname id', () => {
    expect(list.location(1273874)).toEqual({ lat: 9.94, lon: 76.26 });
    expect(list.location(42)).toBeNull();
  });

  it('option for a geoname id prefers the live saved town', () => {
    const cities = [
      saved('gone', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874, deleted_at: STAMP }),
      saved('c7', 'Kochi (home)', 'IN', 'Asia/Kolkata', { geoname_id: 1273874 }),
    ];
    expect(optionForGeoname(list, 1273874, cities)?.key).toBe('c:c7');
    expect(optionForGeoname(list, 1273874, [])?.key).toBe('g:1273874');
    expect(optionForGeoname(list, 99, [])).toBeNull();
    expect(optionForGeoname(null, 1273874, [])).toBeNull();
  });
});

describe('storing a picked town', () => {
  let n = 0;
  const make = () => ({ newId: () => `new-${++n}`, now: '2026-02-01T10:00:00.000Z' });
  const kochiRow = list.option(list.row(1273874)!);

  it('1: uses the saved town the option names', () => {
    const c = saved('c1', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874 });
    expect(resolvePickedTown(cityOption(c), [c], [], make())).toEqual({ cityId: 'c1', created: null });
  });

  it('1: a saved town deleted meanwhile falls through to the next rules', () => {
    const gone = saved('c1', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874, deleted_at: STAMP });
    const other = saved('c2', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874 });
    expect(resolvePickedTown(cityOption(gone), [gone, other], [], make()).cityId).toBe('c2');
    const alone = resolvePickedTown(cityOption(gone), [gone], [], make());
    expect(alone.created).toMatchObject({ name: 'Kochi', geoname_id: 1273874 });
  });

  it('2: a list town uses the live saved town with its geoname id', () => {
    const c = saved('c3', 'Cochin (old name)', 'IN', 'Asia/Kolkata', { geoname_id: 1273874 });
    expect(resolvePickedTown(kochiRow, [c], [], make())).toEqual({ cityId: 'c3', created: null });
  });

  it('3: a town typed by hand uses a saved one without geoname id of the same name and country', () => {
    const c = saved('c4', 'Munnar ', 'IN', 'Asia/Kolkata');
    const listed = saved('c5', 'Munnar', 'IN', 'Asia/Kolkata', { geoname_id: 123 });
    expect(resolvePickedTown(handOption('munnar', 'IN', 'Asia/Kolkata'), [listed, c], [], make())).toEqual({
      cityId: 'c4',
      created: null,
    });
    // another country: a new town
    expect(resolvePickedTown(handOption('Munnar', 'LK', 'Asia/Colombo'), [c], [], make()).created).not.toBeNull();
    // a saved town with a geoname id does not match one typed by hand
    expect(resolvePickedTown(handOption('Munnar', 'IN', 'Asia/Kolkata'), [listed], [], make()).created).not.toBeNull();
  });

  it('4 and 5: the same list town twice in one commit makes one city', () => {
    const pending: CityRow[] = [];
    const first = resolvePickedTown(kochiRow, [], pending, make());
    expect(first.created).toEqual({
      id: first.cityId,
      name: 'Kochi',
      country: 'IN',
      tz: 'Asia/Kolkata',
      geoname_id: 1273874,
      created_at: '2026-02-01T10:00:00.000Z',
      updated_at: '2026-02-01T10:00:00.000Z',
      deleted_at: null,
      lat: 9.94,
      lon: 76.26,
    });
    pending.push(first.created!);
    const second = resolvePickedTown(kochiRow, [], pending, make());
    expect(second).toEqual({ cityId: first.cityId, created: null });
  });

  it('4: a town of this commit matches only with the same name, country and zone', () => {
    const pending: CityRow[] = [];
    const a = resolvePickedTown(handOption(' Old Town ', 'IN', 'Asia/Kolkata'), [], pending, make());
    expect(a.created?.name).toBe('Old Town');
    pending.push(a.created!);
    expect(resolvePickedTown(handOption('old town', 'IN', 'Asia/Kolkata'), [], pending, make()).cityId).toBe(a.cityId);
    expect(resolvePickedTown(handOption('Old Town', 'IN', 'Asia/Calcutta'), [], pending, make()).created).not.toBeNull();
    expect(resolvePickedTown(handOption('Old Town', 'NP', 'Asia/Kolkata'), [], pending, make()).created).not.toBeNull();
  });

  it('5: a town typed by hand is stored without geoname id or coordinates', () => {
    const r = resolvePickedTown(handOption('Kumarakom', 'IN', 'Asia/Kolkata'), [], [], make());
    expect(r.created).toMatchObject({ name: 'Kumarakom', geoname_id: null, lat: null, lon: null });
  });
});

describe('filling in coordinates', () => {
  it('takes the list position for saved towns with a geoname id and no coordinates', () => {
    const now = '2026-03-01T00:00:00.000Z';
    const cities = [
      saved('a', 'Kochi', 'IN', 'Asia/Kolkata', { geoname_id: 1273874 }),
      saved('b', 'Paris', 'FR', 'Europe/Paris', { geoname_id: 2988507, lat: 1, lon: 2 }),
      saved('c', 'By hand', 'IN', 'Asia/Kolkata'),
      saved('d', 'Unknown id', 'IN', 'Asia/Kolkata', { geoname_id: 42 }),
      saved('e', 'Zürich', 'CH', 'Europe/Zurich', { geoname_id: 2657896, deleted_at: STAMP }),
      saved('f', 'Half', 'CH', 'Europe/Zurich', { geoname_id: 2657896, lat: 47 }),
    ];
    expect(missingCoordinates(list, cities, now).map((c) => [c.id, c.lat, c.lon, c.updated_at])).toEqual([
      ['a', 9.94, 76.26, now],
      ['f', 47.367, 8.55, now],
    ]);
  });
});

describe('display helpers', () => {
  it.each([
    ['IN', 'India'],
    ['CH', 'Switzerland'],
    ['XK', 'Kosovo'],
    ['', ''],
  ])('country %s is "%s"', (code, name) => {
    expect(countryName(code)).toBe(name);
  });

  it.each([
    ['Asia/Kolkata', '2026-01-15T00:00:00Z', 'UTC+5:30'],
    ['Asia/Kathmandu', '2026-01-15T00:00:00Z', 'UTC+5:45'],
    ['Europe/London', '2026-01-15T00:00:00Z', 'UTC'],
    ['Europe/London', '2026-07-15T00:00:00Z', 'UTC+1'],
    ['America/St_Johns', '2026-01-15T00:00:00Z', 'UTC\u22123:30'],
    ['America/New_York', '2026-01-15T00:00:00Z', 'UTC\u22125'],
    ['Not/AZone', '2026-01-15T00:00:00Z', ''],
    // The zone's formatter is kept: a refused zone stays refused, the others still read, and
    // a kept zone reads each instant's own offset.
    ['Not/AZone', '2026-07-15T00:00:00Z', ''],
    ['Asia/Kolkata', '2026-07-15T00:00:00Z', 'UTC+5:30'],
    ['America/New_York', '2026-07-15T00:00:00Z', 'UTC\u22124'],
    ['America/New_York', 'invalid', ''],
  ])('%s at %s reads %s', (tz, at, text) => {
    expect(utcOffsetText(tz, new Date(at))).toBe(text);
  });
});
