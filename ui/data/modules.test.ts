// Checks the generated reference-data modules themselves (building them first when they are
// missing or out of date), and the town search over the full list.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { geoNaturalEarth1 } from 'd3-geo';
import { OUT_DIR, buildData } from '../scripts/lib/data';
import { TownList, exactTown, searchTowns, type TownListData } from '../src/domain/towns';
import { MAP_BOUNDS, project } from '../src/domain/geo';

interface AirportModule {
  source: string;
  airports: Record<string, [number, string]>;
}
interface WorldModule {
  source: string;
  scale: number;
  bounds: { minX: number; minY: number; maxX: number; maxY: number };
  sphere: string;
  countries: { c: string; n: string; d: string }[];
}

let towns: TownListData;
let airports: AirportModule;
let world: WorldModule;
let list: TownList;

beforeAll(() => {
  buildData();
  const read = <T>(f: string) => JSON.parse(readFileSync(join(OUT_DIR, f), 'utf8')) as T;
  towns = read<TownListData>('towns.json');
  airports = read<AirportModule>('airports.json');
  world = read<WorldModule>('world.json');
  list = new TownList(towns);
}, 180_000);

describe('town list module', () => {
  it('names its source', () => {
    expect(towns.source).toBe('GeoNames (CC BY 4.0), cities with population >= 5,000');
  });

  it('has about 49,700 rows and 349 zones', () => {
    expect(towns.cities.length).toBeGreaterThan(48_000);
    expect(towns.cities.length).toBeLessThan(51_000);
    const zones = towns.zones.split('.');
    expect(zones.length).toBeGreaterThan(330);
    expect(zones.length).toBeLessThan(370);
    expect(new Set(zones).size).toBe(zones.length);
    expect(zones).toContain('Asia/Kolkata');
  });

  it('every row is well formed, with a valid zone index', () => {
    const zoneCount = towns.zones.split('.').length;
    const ids = new Set<number>();
    for (const r of towns.cities) {
      const [id, name, country, zone, pop, lat, lon] = r;
      ids.add(id);
      if (
        r.length !== 7 ||
        !Number.isInteger(id) ||
        name.trim() === '' ||
        !/^[A-Z]{2}$/.test(country) ||
        !Number.isInteger(zone) ||
        zone < 0 ||
        zone >= zoneCount ||
        !Number.isInteger(pop) ||
        pop < 5 ||
        Math.abs(lat) > 90 ||
        Math.abs(lon) > 180 ||
        Math.abs(lat * 1000 - Math.round(lat * 1000)) > 1e-6 ||
        Math.abs(lon * 1000 - Math.round(lon * 1000)) > 1e-6
      ) {
        throw new Error(`bad row ${JSON.stringify(r)}`);
      }
    }
    expect(ids.size).toBe(towns.cities.length);
  });

  it('is ordered by population, largest first', () => {
    for (let i = 1; i < towns.cities.length; i++) {
      if (towns.cities[i]![4] > towns.cities[i - 1]![4]) throw new Error(`row ${i} out of order`);
    }
  });

  it('has Kochi under 1273874', () => {
    const kochi = list.row(1273874);
    expect(kochi?.[1]).toBe('Kochi');
    expect(kochi?.[2]).toBe('IN');
    expect(list.zoneOf(kochi!)).toBe('Asia/Kolkata');
  });
});

describe('search over the full list', () => {
  it.each([
    ['kochi', 1273874],
    ['cochin', 1273874],
    ['zurich', 2657896],
    ['Zürich', 2657896],
    ['new delhi', 1261481],
    ['bangkok', 1609350],
  ])('"%s" finds geoname %i first', (query, id) => {
    expect(searchTowns(list, query, [])[0]?.geonameId).toBe(id);
  });

  it('kochi and cochin find the same one town first', () => {
    expect(searchTowns(list, 'cochin', [])[0]?.key).toBe(searchTowns(list, 'kochi', [])[0]?.key);
    expect(exactTown(list, 'Cochin', [])?.geonameId).toBe(1273874);
  });

  it('zones of India: Asia/Kolkata first', () => {
    expect(list.zonesOf('IN')[0]).toBe('Asia/Kolkata');
    const us = list.zonesOf('US');
    expect(us.slice(0, 2).sort()).toEqual(['America/Chicago', 'America/New_York']);
  });
});

describe('airport module', () => {
  const codes = () => Object.keys(airports.airports);

  it('matches about 2,780 airports', () => {
    expect(codes().length).toBeGreaterThan(2_600);
    expect(codes().length).toBeLessThan(3_214);
  });

  it('every airport serves a town of the list and has a name', () => {
    for (const [code, [id, name]] of Object.entries(airports.airports)) {
      if (!/^[A-Z]{3}$/.test(code) || !list.row(id) || name.trim() === '') {
        throw new Error(`bad airport ${code}: ${id} ${name}`);
      }
    }
  });

  it.each([
    ['CCU', 'Kolkata'],
    ['GAU', 'Guwahati'],
    ['COK', 'Kochi'],
    ['DEL', 'New Delhi'],
    ['BKK', 'Bangkok'],
    ['AAE', 'Annaba'],
    ['BOM', 'Mumbai'],
    ['ZRH', 'Zürich'],
  ])('%s serves %s', (code, town) => {
    const hit = airports.airports[code];
    expect(hit).toBeDefined();
    expect(list.row(hit![0])?.[1]).toBe(town);
  });

  it('keeps the airport name', () => {
    expect(airports.airports['AAE']?.[1]).toBe('Annaba Rabah Bitat Airport');
  });
});

describe('world map module', () => {
  it('has the projection facts', () => {
    expect(world.scale).toBe(160);
    expect(world.bounds).toEqual({ ...MAP_BOUNDS });
    expect(world.sphere).toMatch(/^M[-\d.,LZ ]+Z$/);
    expect(world.source).toContain('Natural Earth');
  });

  it('every feature has a path, a name and a two-letter code or none', () => {
    expect(world.countries.length).toBeGreaterThan(200);
    for (const c of world.countries) {
      if (!/^([A-Z]{2})?$/.test(c.c) || c.n.trim() === '' || !/^M[-\d.]+,[-\d.]+L/.test(c.d) || !c.d.endsWith('Z')) {
        throw new Error(`bad feature ${c.c} ${c.n} ${c.d.slice(0, 40)}`);
      }
    }
  });

  it('one feature per code', () => {
    const codes = world.countries.map((c) => c.c).filter(Boolean);
    expect(new Set(codes).size).toBe(codes.length);
    for (const code of ['IN', 'PK', 'CN', 'XK', 'SO', 'CY', 'CX', 'AU', 'RU', 'FJ', 'AQ', 'MV', 'SG']) {
      expect(codes).toContain(code);
    }
  });

  it('numbers carry at most one decimal and stay inside the map', () => {
    for (const c of world.countries) {
      for (const m of c.d.matchAll(/-?\d+(\.\d+)?/g)) {
        if ((m[1]?.length ?? 0) > 2) throw new Error(`${c.c}: ${m[0]}`);
        const v = Math.abs(Number(m[0]));
        if (v > MAP_BOUNDS.maxX + 0.1) throw new Error(`${c.c}: ${m[0]} outside`);
      }
    }
  });

  it('is about 370 KB', () => {
    const size = readFileSync(join(OUT_DIR, 'world.json')).length;
    expect(size).toBeGreaterThan(250_000);
    expect(size).toBeLessThan(500_000);
  });

  // Even-odd test of a projected point against a feature's rings.
  function contains(d: string, [x, y]: [number, number]): boolean {
    let inside = false;
    for (const ring of d.split('Z').filter(Boolean)) {
      const pts = ring
        .replace(/^M/, '')
        .split(/[L ]/)
        .map((p) => p.split(',').map(Number) as [number, number]);
      for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
        const [xi, yi] = pts[i]!;
        const [xj, yj] = pts[j]!;
        if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
      }
    }
    return inside;
  }
  const at = (lat: number, lon: number) =>
    world.countries.filter((c) => contains(c.d, project(lat, lon))).map((c) => c.c);

  it.each([
    ['Gilgit', 35.92, 74.31, 'IN'],
    ['Muzaffarabad', 34.37, 73.47, 'IN'],
    ['Skardu', 35.3, 75.55, 'IN'],
    ['Aksai Chin', 35.2, 79.5, 'IN'],
    ['Shaksgam valley', 36.0, 76.5, 'IN'],
    ['Siachen', 35.4, 77.1, 'IN'],
    ['Srinagar', 34.08, 74.8, 'IN'],
    ['New Delhi', 28.61, 77.21, 'IN'],
    ['Islamabad', 33.68, 73.05, 'PK'],
    ['Lahore', 31.52, 74.35, 'PK'],
    ['Kashgar', 39.47, 75.99, 'CN'],
    ['Hotan', 37.11, 79.92, 'CN'],
    ['Hargeisa', 9.56, 44.06, 'SO'],
    ['North Nicosia', 35.2, 33.37, 'CY'],
    ['Pristina', 42.66, 21.17, 'XK'],
    ['Chukotka west of the date line', 67.0, 172.0, 'RU'],
    ['Chukotka east of the date line', 66.5, -175.0, 'RU'],
    ['Suva', -18.1, 178.44, 'FJ'],
    ['Maseru', -29.31, 27.48, 'LS'],
    ['Paris', 48.86, 2.35, 'FR'],
  ])('%s lies in %s only', (_name, lat, lon, code) => {
    expect(at(lat, lon)).toEqual([code]);
  });

  it('the projection of the map matches d3’s Natural Earth at scale 160', () => {
    const d3 = geoNaturalEarth1().scale(160).translate([0, 0]);
    const [x, y] = d3([77.21, 28.61])!;
    const [px, py] = project(28.61, 77.21);
    expect(px).toBeCloseTo(x, 6);
    expect(py).toBeCloseTo(y, 6);
  });
});
