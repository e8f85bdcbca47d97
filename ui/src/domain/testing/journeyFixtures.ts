// Towns and plan builders for the journey check's tests and benchmark.

import type { CityRow, ItemRow } from '../records';
import { city, plan } from './fixtures';

// Coordinates to three decimals, as the town list keeps them. Road figures worked out by hand
// (haversine × 1.3, rounded): Kochi–Thekkady 140 km (3 h 30 min), Kochi–Alleppey 65 km
// (1 h 45 min), Kochi–Munnar 120 km (3 h), Kochi–Ernakulam 6 km apart (one place).
export const KOCHI = city('kochi', 'Kochi', 'IN', 'Asia/Kolkata', 9.931, 76.267);
export const THEKKADY = city('thekkady', 'Thekkady', 'IN', 'Asia/Kolkata', 9.6, 77.16);
export const ALLEPPEY = city('alleppey', 'Alleppey', 'IN', 'Asia/Kolkata', 9.498, 76.339);
export const MUNNAR = city('munnar', 'Munnar', 'IN', 'Asia/Kolkata', 10.089, 77.06);
export const ERNAKULAM = city('ernakulam', 'Ernakulam', 'IN', 'Asia/Kolkata', 9.982, 76.29);
export const DELHI = city('delhi', 'Delhi', 'IN', 'Asia/Kolkata', 28.614, 77.209);
/** A second, hand-added "Kochi" without coordinates (and the old zone name). */
export const KOCHI_B = city('kochi-b', ' kochi ', 'in', 'Asia/Calcutta');
/** A hand-added town without coordinates. */
export const KUMILY = city('kumily', 'Kumily', 'IN', 'Asia/Kolkata');
export const DUBAI = city('dubai', 'Dubai', 'AE', 'Asia/Dubai', 25.205, 55.271);
export const BERLIN = city('berlin', 'Berlin', 'DE', 'Europe/Berlin', 52.52, 13.405);
export const MUNICH = city('munich', 'Munich', 'DE', 'Europe/Berlin', 48.137, 11.575);
export const NEW_YORK = city('nyc', 'New York', 'US', 'America/New_York', 40.713, -74.006);
export const BOSTON = city('boston', 'Boston', 'US', 'America/New_York', 42.36, -71.059);
export const AUCKLAND = city('akl', 'Auckland', 'NZ', 'Pacific/Auckland', -36.849, 174.763);
export const HONOLULU = city('hnl', 'Honolulu', 'US', 'Pacific/Honolulu', 21.307, -157.858);

export const TOWNS: CityRow[] = [
  KOCHI, THEKKADY, ALLEPPEY, MUNNAR, ERNAKULAM, DELHI, KOCHI_B, KUMILY, DUBAI, BERLIN, MUNICH, NEW_YORK, BOSTON,
  AUCKLAND, HONOLULU,
];

const ZONE = new Map(TOWNS.map((t) => [t.id, t.tz]));
const tzOf = (id: string | null, fallback = 'Asia/Kolkata') => (id && ZONE.get(id)) || fallback;

type Extra = Partial<ItemRow>;

export function flight(id: string, title: string, from: string | null, to: string | null, start: string, end: string, extra: Extra = {}): ItemRow {
  return plan({
    id, type: 'flight', title, from_city_id: from, city_id: to, start_local: start, end_local: end,
    start_tz: tzOf(from), end_tz: tzOf(to), ...extra,
  });
}

/** A transfer; `subtype` Taxi, Train, Bus, Ferry, Car, Walk or Other. */
export function ride(id: string, title: string, subtype: string, from: string | null, to: string | null, start: string, end: string, extra: Extra = {}): ItemRow {
  return plan({
    id, type: 'transfer', subtype, title, from_city_id: from, city_id: to, start_local: start, end_local: end,
    start_tz: tzOf(from ?? to), end_tz: tzOf(to ?? from), ...extra,
  });
}

export function stay(id: string, title: string, town: string | null, start: string, end: string, extra: Extra = {}): ItemRow {
  return plan({
    id, type: 'stay', title, city_id: town, start_local: start, end_local: end,
    start_tz: tzOf(town), end_tz: tzOf(town), ...extra,
  });
}

export function act(id: string, title: string, town: string | null, start: string, end: string, extra: Extra = {}): ItemRow {
  return plan({
    id, type: 'activity', title, city_id: town, start_local: start, end_local: end,
    start_tz: tzOf(town), end_tz: tzOf(town), ...extra,
  });
}
