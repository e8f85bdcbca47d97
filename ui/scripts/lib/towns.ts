// Reads the GeoNames "cities500" dump (19 tab-separated columns, one populated place a line)
// and keeps the towns of the town list: population at least 5,000, no abandoned, historical,
// destroyed or religious places.

export interface SourceTown {
  id: number;
  name: string;
  asciiName: string;
  /** Alternate names as in the dump: comma-separated, unparsed. */
  alternateNames: string;
  lat: number;
  lon: number;
  featureCode: string;
  country: string;
  population: number;
  zone: string;
}

/** Rows of the generated town list: id, name, country, zone index, thousands, lat, lon. */
export type TownRow = [number, string, string, number, number, number, number];

export interface TownListModule {
  source: string;
  zones: string;
  cities: TownRow[];
}

export const MIN_POPULATION = 5000;
export const DROPPED_FEATURE_CODES = new Set(['PPLX', 'PPLH', 'PPLQ', 'PPLW']);

/** Names the dump carries under an older form; the list uses the current one. */
export const RENAMES: ReadonlyMap<number, { from: string; to: string }> = new Map([
  [1273874, { from: 'Cochin', to: 'Kochi' }],
]);

export const TOWNS_SOURCE = 'GeoNames (CC BY 4.0), cities with population >= 5,000';

/** Parses the dump and keeps the towns of the list, renames applied. Throws on a malformed line. */
export function parseTowns(text: string): SourceTown[] {
  const towns: SourceTown[] = [];
  let lineNo = 0;
  for (const line of text.split('\n')) {
    lineNo++;
    if (line === '') continue;
    const f = line.split('\t');
    if (f.length !== 19) throw new Error(`cities500 line ${lineNo}: ${f.length} columns, expected 19`);
    const population = Number(f[14]);
    const featureCode = f[7]!;
    if (!(population >= MIN_POPULATION) || DROPPED_FEATURE_CODES.has(featureCode)) continue;
    const id = Number(f[0]);
    const lat = Number(f[4]);
    const lon = Number(f[5]);
    const country = f[8]!;
    const zone = f[17]!;
    if (!Number.isInteger(id) || !Number.isFinite(lat) || !Number.isFinite(lon)) {
      throw new Error(`cities500 line ${lineNo}: bad id or coordinates`);
    }
    if (!/^[A-Z]{2}$/.test(country) || zone === '' || zone.includes('.')) {
      throw new Error(`cities500 line ${lineNo}: bad country "${country}" or zone "${zone}"`);
    }
    let name = f[1]!;
    const rename = RENAMES.get(id);
    if (rename && name === rename.from) name = rename.to;
    towns.push({
      id,
      name,
      asciiName: f[2]!,
      alternateNames: f[3]!,
      lat,
      lon,
      featureCode,
      country,
      population,
      zone,
    });
  }
  return towns;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;

/** The town list module: zones sorted by name, rows largest population first (ties by id). */
export function townListModule(towns: readonly SourceTown[]): TownListModule {
  const zones = [...new Set(towns.map((t) => t.zone))].sort();
  const zoneIndex = new Map(zones.map((z, i) => [z, i]));
  const sorted = [...towns].sort((a, b) => b.population - a.population || a.id - b.id);
  return {
    source: TOWNS_SOURCE,
    zones: zones.join('.'),
    cities: sorted.map((t) => [
      t.id,
      t.name,
      t.country,
      zoneIndex.get(t.zone)!,
      Math.max(5, Math.round(t.population / 1000)),
      round3(t.lat),
      round3(t.lon),
    ]),
  };
}
