// Loads the reference-data modules (town list, airports, world map) on first use. Each is a
// separate chunk of the application bundle, fetched from the application's own files, never
// from the network, and kept in memory once loaded; concurrent callers share one load, and a
// failed load is tried again by the next caller.

import { TownList, type TownListData } from './towns';

/** Credits the licences of the reference data ask for, as About lists them. */
export const REFERENCE_CREDITS: readonly string[] = [
  'Town names, locations and time zones: GeoNames (geonames.org), under CC BY 4.0.',
  'Airport codes: OurAirports (ourairports.com), public domain.',
  'Country borders: Natural Earth (naturalearthdata.com), public domain.',
];

/** The airport module: IATA code → [geoname id of the town it serves, airport name]. */
export interface AirportData {
  source: string;
  airports: Record<string, readonly [number, string]>;
}

/** The world map module: outlines already projected (Natural Earth, scale 160, y down). */
export interface WorldMapData {
  source: string;
  scale: number;
  bounds: { minX: number; minY: number; maxX: number; maxY: number };
  sphere: string;
  countries: readonly { c: string; n: string; d: string }[];
}

// The generated files live outside src/ (ui/data/generated, built by `npm run data`). A glob
// rather than a plain import keeps type checks and unrelated tests working before they exist.
// Each file arrives as its text and is read with JSON.parse, which is much quicker for the
// browser than compiling the same data written as a script.
const modules = import.meta.glob<string>('../../data/generated/{towns,airports,world}.json', {
  query: '?raw',
  import: 'default',
});

function loader<T>(file: string, what: string): () => Promise<T> {
  return async () => {
    const load = modules[`../../data/generated/${file}`];
    if (!load) throw new Error(`The ${what} isn’t part of this build.`);
    return JSON.parse(await load()) as T;
  };
}

/** One shared load with memory of the result; a failure is forgotten so a later call retries. */
export function sharedLoad<T>(load: () => Promise<T>, onLoaded?: (value: T) => void): { get: () => Promise<T>; peek: () => T | null } {
  let value: T | null = null;
  let pending: Promise<T> | null = null;
  return {
    get() {
      if (value !== null) return Promise.resolve(value);
      if (!pending) {
        pending = load().then(
          (v) => {
            value = v;
            pending = null;
            onLoaded?.(v);
            return v;
          },
          (e: unknown) => {
            pending = null;
            throw e;
          },
        );
      }
      return pending;
    },
    peek: () => value,
  };
}

const towns = sharedLoad(
  async () => new TownList(await loader<TownListData>('towns.json', 'town list')()),
);
const airports = sharedLoad(loader<AirportData>('airports.json', 'airport list'));
const worldMap = sharedLoad(loader<WorldMapData>('world.json', 'world map'));

/** Loads the town list (once; concurrent callers share the load). */
export const loadTownList = (): Promise<TownList> => towns.get();
/** The town list if it is already loaded. */
export const loadedTownList = (): TownList | null => towns.peek();
export const loadAirports = (): Promise<AirportData> => airports.get();
export const loadWorldMap = (): Promise<WorldMapData> => worldMap.get();

/** The town an airport serves and the airport's name, or null for an unknown code. */
export async function airportTown(code: string): Promise<{ geonameId: number; airport: string } | null> {
  const data = await loadAirports();
  const hit = Object.hasOwn(data.airports, code.toUpperCase()) ? data.airports[code.toUpperCase()] : undefined;
  return hit ? { geonameId: hit[0], airport: hit[1] } : null;
}
