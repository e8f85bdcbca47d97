// Keeps the airports with scheduled service and an IATA code and matches each to a town of
// the town list: by the name of the municipality it serves, else by population and nearness.

import { haversineKm } from '../../src/domain/geo';
import { normalizeName } from '../../src/domain/names';
import type { SourceTown } from './towns';

/** The fields of an airport record that are used (all strings in the source). */
export interface SourceAirport {
  iata_code: string;
  name: string;
  municipality: string;
  iso_country: string;
  latitude_deg: string;
  longitude_deg: string;
  scheduled_service: string;
}

export interface AirportModule {
  source: string;
  airports: Record<string, [number, string]>;
}

export interface AirportMatchReport {
  kept: number;
  byName: number;
  byNearness: number;
  unmatched: string[];
}

export const AIRPORTS_SOURCE =
  'OurAirports (public domain), airports with scheduled service and an IATA code, matched to GeoNames towns';

/** How far a town whose name matches the municipality may lie from the airport. */
export const NAME_MATCH_KM = 80;
/** How far the nearest sizeable town may lie when no name matches. */
export const NEAR_MATCH_KM = 50;

/** Names under which the municipality text may appear: the whole text, then its parts. */
export function municipalityNames(municipality: string): string[] {
  const names = new Set<string>();
  const whole = normalizeName(municipality);
  if (whole) names.add(whole);
  for (const part of municipality.split(/[/,;()]| - /)) {
    const n = normalizeName(part);
    if (n) names.add(n);
  }
  return [...names];
}

/** Ranks a town near an airport when no name matches: larger and nearer is better. */
export function nearnessScore(population: number, km: number): number {
  return Math.log10(Math.max(1, population)) - km / 20;
}

interface Candidate {
  town: SourceTown;
  km: number;
}

export function matchAirports(
  airports: readonly SourceAirport[],
  towns: readonly SourceTown[],
): { module: AirportModule; report: AirportMatchReport } {
  const byCountry = new Map<string, SourceTown[]>();
  for (const t of towns) {
    let list = byCountry.get(t.country);
    if (!list) byCountry.set(t.country, (list = []));
    list.push(t);
  }
  const altCache = new Map<number, Set<string>>();
  const altNames = (t: SourceTown): Set<string> => {
    let s = altCache.get(t.id);
    if (!s) {
      s = new Set(
        [t.asciiName, ...t.alternateNames.split(',')].map((n) => normalizeName(n)).filter((n) => n !== ''),
      );
      altCache.set(t.id, s);
    }
    return s;
  };

  const result: Record<string, [number, string]> = {};
  const report: AirportMatchReport = { kept: 0, byName: 0, byNearness: 0, unmatched: [] };
  const kept = airports
    .filter((a) => a.scheduled_service === 'yes' && /^[A-Z]{3}$/.test(a.iata_code))
    .sort((a, b) => (a.iata_code < b.iata_code ? -1 : a.iata_code > b.iata_code ? 1 : 0));
  for (const a of kept) {
    if (Object.hasOwn(result, a.iata_code)) continue;
    report.kept++;
    const lat = Number(a.latitude_deg);
    const lon = Number(a.longitude_deg);
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) {
      report.unmatched.push(a.iata_code);
      continue;
    }
    const near: Candidate[] = [];
    for (const town of byCountry.get(a.iso_country) ?? []) {
      // A cheap latitude test first: one degree is 111 km.
      if (Math.abs(town.lat - lat) > NAME_MATCH_KM / 110) continue;
      const km = haversineKm({ lat, lon }, town);
      if (km <= NAME_MATCH_KM) near.push({ town, km });
    }
    const wanted = municipalityNames(a.municipality);
    let best: Candidate | undefined;
    if (wanted.length > 0) {
      const named = near
        .map((c) => ({
          ...c,
          main: wanted.includes(normalizeName(c.town.name)),
          alt: false,
        }))
        .map((c) => ({ ...c, alt: !c.main && wanted.some((w) => altNames(c.town).has(w)) }))
        .filter((c) => c.main || c.alt)
        .sort(
          (x, y) =>
            Number(y.main) - Number(x.main) || y.town.population - x.town.population || x.km - y.km,
        );
      best = named[0];
      if (best) report.byName++;
    }
    if (!best) {
      let bestScore = -Infinity;
      for (const c of near) {
        if (c.km > NEAR_MATCH_KM) continue;
        const s = nearnessScore(c.town.population, c.km);
        if (s > bestScore) {
          bestScore = s;
          best = c;
        }
      }
      if (best) report.byNearness++;
    }
    if (best) result[a.iata_code] = [best.town.id, a.name];
    else report.unmatched.push(a.iata_code);
  }
  return { module: { source: AIRPORTS_SOURCE, airports: result }, report };
}
