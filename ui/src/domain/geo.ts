// Geography on a sphere: great-circle and road distances, driving times and their text,
// sunrise and sunset, the Natural Earth map projection and the map's view boxes.
// Pure functions only; the town list itself lives in towns.ts.

export const EARTH_RADIUS_KM = 6371;

export interface LatLon {
  lat: number;
  lon: number;
}

/** Anything with optional coordinates, such as a `city` record. */
export interface MaybeLatLon {
  lat: number | null | undefined;
  lon: number | null | undefined;
}

const RAD = Math.PI / 180;

/** True when both coordinates are finite numbers. */
export function hasCoords(p: MaybeLatLon | null | undefined): p is LatLon {
  return (
    p != null &&
    typeof p.lat === 'number' &&
    typeof p.lon === 'number' &&
    Number.isFinite(p.lat) &&
    Number.isFinite(p.lon)
  );
}

/** Great-circle distance in km (haversine on a sphere of radius 6371 km). */
export function haversineKm(a: LatLon, b: LatLon): number {
  const dLat = (b.lat - a.lat) * RAD;
  const dLon = (b.lon - a.lon) * RAD;
  const s =
    Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * RAD) * Math.cos(b.lat * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(s)));
}

/** Great-circle distance between two towns, or null when either lacks coordinates. */
export function distanceKm(a: MaybeLatLon | null | undefined, b: MaybeLatLon | null | undefined): number | null {
  return hasCoords(a) && hasCoords(b) ? haversineKm(a, b) : null;
}

/**
 * Road distance from a great-circle distance: × 1.3, then to the nearest 5 km while the
 * product is at most 100 km (never below 5), else to the nearest 10 km (never below 10).
 */
export function roadKmFromGreatCircle(greatCircleKm: number): number {
  const km = greatCircleKm * 1.3;
  if (km <= 100) return Math.max(5, Math.round(km / 5) * 5);
  return Math.max(10, Math.round(km / 10) * 10);
}

/** Road distance between two towns, or null when either lacks coordinates. */
export function roadKm(a: MaybeLatLon | null | undefined, b: MaybeLatLon | null | undefined): number | null {
  const d = distanceKm(a, b);
  return d == null ? null : roadKmFromGreatCircle(d);
}

/** Driving time in minutes: road km at 40 km/h, to the nearest quarter hour, at least 15 minutes. */
export function drivingMinutes(roadKilometres: number): number {
  const quarters = Math.round((roadKilometres / 40) * 4);
  return Math.max(15, quarters * 15);
}

/** Driving time between two towns in minutes, or null when either lacks coordinates. */
export function drivingMinutesBetween(
  a: MaybeLatLon | null | undefined,
  b: MaybeLatLon | null | undefined,
): number | null {
  const km = roadKm(a, b);
  return km == null ? null : drivingMinutes(km);
}

/** "3 h 30 min", "3 h" or "45 min". */
export function durationText(minutes: number): string {
  const total = Math.max(0, Math.round(minutes));
  const h = Math.floor(total / 60);
  const m = total % 60;
  if (h === 0) return `${m} min`;
  return m === 0 ? `${h} h` : `${h} h ${m} min`;
}

/** "about 140 km, 3 h 30 min by road" for a road distance in km. */
export function roadText(roadKilometres: number): string {
  return `about ${roadKilometres} km, ${durationText(drivingMinutes(roadKilometres))} by road`;
}

/** Road text between two towns, or null when either lacks coordinates. */
export function roadTextBetween(a: MaybeLatLon | null | undefined, b: MaybeLatLon | null | undefined): string | null {
  const km = roadKm(a, b);
  return km == null ? null : roadText(km);
}

// ---------------------------------------------------------------------------------------------
// Sunrise and sunset

export interface SunTimes {
  /** Sunrise as epoch milliseconds (UTC). */
  rise: number;
  /** Sunset as epoch milliseconds (UTC). */
  set: number;
}

const J2000 = 2451545;
const UNIX_EPOCH_JD = 2440587.5;
const DAY_MS = 86_400_000;

function mod360(x: number): number {
  return ((x % 360) + 360) % 360;
}

/**
 * Sunrise and sunset on a calendar date ('YYYY-MM-DD') at a place, by the sunrise equation
 * for the J2000 epoch. Null when the sun does not cross the horizon that day (polar day or
 * night) or the date is not valid.
 */
export function sunTimes(date: string, lat: number, lon: number): SunTimes | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  const noonUtc = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
  // Date.UTC rolls 2025-13-01 over into the next year; only real calendar dates count.
  if (!Number.isFinite(noonUtc) || new Date(noonUtc).toISOString().slice(0, 10) !== date) return null;
  const days = Math.round((noonUtc - Date.UTC(2000, 0, 1, 12)) / DAY_MS);
  const n = days - lon / 360 + 0.0008;
  const M = mod360(357.5291 + 0.98560028 * n);
  const Mr = M * RAD;
  const C = 1.9148 * Math.sin(Mr) + 0.02 * Math.sin(2 * Mr) + 0.0003 * Math.sin(3 * Mr);
  const lambda = mod360(M + C + 180 + 102.9372);
  const Lr = lambda * RAD;
  const transit = J2000 + n + 0.0053 * Math.sin(Mr) - 0.0069 * Math.sin(2 * Lr);
  const sinDecl = Math.sin(Lr) * Math.sin(23.4397 * RAD);
  const cosDecl = Math.cos(Math.asin(sinDecl));
  const phi = lat * RAD;
  const cosOmega = (Math.sin(-0.833 * RAD) - Math.sin(phi) * sinDecl) / (Math.cos(phi) * cosDecl);
  if (!(cosOmega >= -1 && cosOmega <= 1)) return null;
  const omega = Math.acos(cosOmega) / RAD;
  const toMs = (jd: number) => Math.round((jd - UNIX_EPOCH_JD) * DAY_MS);
  return { rise: toMs(transit - omega / 360), set: toMs(transit + omega / 360) };
}

// ---------------------------------------------------------------------------------------------
// Map projection and view boxes

/** Scale of the world map's projection. */
export const MAP_SCALE = 160;
/** Width to height of the map's view. */
export const MAP_ASPECT = 900 / 470;

export interface ViewBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Extent of the projected world map (the generated module carries the same figures). */
export const MAP_BOUNDS: Readonly<MapBounds> = { minX: -437.7, minY: -227.6, maxX: 437.7, maxY: 227.6 };

/**
 * Natural Earth projection at scale 160, y pointing down: [x, y] in map units.
 */
export function project(lat: number, lon: number): [number, number] {
  const phi = lat * RAD;
  const lam = lon * RAD;
  const p2 = phi * phi;
  const p4 = p2 * p2;
  const x = lam * (0.8707 - 0.131979 * p2 + p4 * (-0.013791 + p4 * (0.003971 * p2 - 0.001529 * p4)));
  const y = phi * (1.007226 + p2 * (0.015085 + p4 * (-0.044475 + 0.028874 * p2 - 0.005916 * p4)));
  return [x * MAP_SCALE, -y * MAP_SCALE];
}

/** Extent of a projected map in map units. */
export interface MapBounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** Grows the smaller side of a w × h box until it has the map's aspect. */
function toAspect(w: number, h: number): [number, number] {
  return w / h < MAP_ASPECT ? [h * MAP_ASPECT, h] : [w, w / MAP_ASPECT];
}

/** "World": the whole map, widened or heightened to the view's aspect and centred on it. */
export function worldViewBox(bounds: MapBounds = MAP_BOUNDS): ViewBox {
  const [w, h] = toAspect(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY);
  const cx = (bounds.minX + bounds.maxX) / 2;
  const cy = (bounds.minY + bounds.maxY) / 2;
  return { x: cx - w / 2, y: cy - h / 2, w, h };
}

/**
 * "Your places": frames projected points. Width at least 120 and 1.3 × the points' x span,
 * height at least 120 ÷ aspect and 1.3 × their y span, the smaller grown to the aspect. A box
 * that reaches the whole map's width or height gives the world view; otherwise it is centred
 * on the points and kept inside the map.
 */
export function placesViewBox(points: readonly (readonly [number, number])[], bounds: MapBounds = MAP_BOUNDS): ViewBox {
  if (points.length === 0) return worldViewBox(bounds);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const [x, y] of points) {
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  const [w, h] = toAspect(Math.max(120, 1.3 * (maxX - minX)), Math.max(120 / MAP_ASPECT, 1.3 * (maxY - minY)));
  const mapW = bounds.maxX - bounds.minX;
  const mapH = bounds.maxY - bounds.minY;
  if (w >= mapW || h >= mapH) return worldViewBox(bounds);
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
  const x = clamp((minX + maxX) / 2 - w / 2, bounds.minX, bounds.maxX - w);
  const y = clamp((minY + maxY) / 2 - h / 2, bounds.minY, bounds.maxY - h);
  return { x, y, w, h };
}

/** The view box as the text of an SVG `viewBox` attribute. */
export function viewBoxText(v: ViewBox): string {
  const r = (n: number) => Math.round(n * 10) / 10;
  return `${r(v.x)} ${r(v.y)} ${r(v.w)} ${r(v.h)}`;
}
