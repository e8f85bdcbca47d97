// Builds the world map module: country outlines at 1:50m, India's point of view for Kashmir,
// projected with the Natural Earth projection at scale 160 (y down), simplified after
// projecting with shared borders kept shared, small islands dropped, one decimal.

import { geoNaturalEarth1, geoPath } from 'd3-geo';
import { createRequire } from 'node:module';
import countries from 'i18n-iso-countries';
import polygonClipping from 'polygon-clipping';
import type { MultiPolygon as ClipMultiPolygon } from 'polygon-clipping';
import { feature } from 'topojson-client';
import type { GeometryCollection, Topology } from 'topojson-specification';
import type { Feature, FeatureCollection, Geometry, MultiPolygon, Polygon, Position } from 'geojson';
import { openRing, ringArea, simplifyRings, type Point } from './simplify';

countries.registerLocale(createRequire(import.meta.url)('i18n-iso-countries/langs/en.json'));

export interface WorldCountry {
  c: string;
  n: string;
  d: string;
}

export interface WorldMapModule {
  source: string;
  scale: number;
  bounds: { minX: number; minY: number; maxX: number; maxY: number };
  sphere: string;
  countries: WorldCountry[];
}

export const MAP_SCALE = 160;
/** Simplification tolerance in map units (about a pixel at the world view's full width). */
export const TOLERANCE = 0.09;
/** Rings smaller than this (square map units) are dropped, except a country's largest. */
export const MIN_RING_AREA = 0.3;
/** Half the size of the diamond that stands for a country too small to outline. */
export const MARKER_RADIUS = 0.4;

/** Outlines without an ISO numeric id in the source, by their name there. */
export const MANUAL_CODES: Readonly<Record<string, string>> = {
  Kosovo: 'XK',
  Somaliland: 'SO',
  'N. Cyprus': 'CY',
  'Indian Ocean Ter.': 'CX',
  'Siachen Glacier': 'IN',
  'Ashmore and Cartier Is.': 'AU',
};

/** Short English names where the standard list's name is long or formal. */
export const NAME_OVERRIDES: Readonly<Record<string, string>> = {
  AX: 'Åland Islands',
  BN: 'Brunei',
  BO: 'Bolivia',
  CD: 'DR Congo',
  CG: 'Congo',
  CI: 'Côte d’Ivoire',
  CV: 'Cabo Verde',
  CX: 'Christmas Island',
  CZ: 'Czechia',
  FK: 'Falkland Islands',
  FM: 'Micronesia',
  GB: 'United Kingdom',
  GS: 'South Georgia',
  HM: 'Heard and McDonald Islands',
  IR: 'Iran',
  KP: 'North Korea',
  KR: 'South Korea',
  LA: 'Laos',
  MD: 'Moldova',
  MF: 'Saint Martin',
  MK: 'North Macedonia',
  PS: 'Palestine',
  RU: 'Russia',
  SX: 'Sint Maarten',
  SY: 'Syria',
  TF: 'French Southern Lands',
  TR: 'Turkey',
  TW: 'Taiwan',
  TZ: 'Tanzania',
  US: 'United States',
  VA: 'Vatican City',
  VE: 'Venezuela',
  VG: 'British Virgin Islands',
  VI: 'U.S. Virgin Islands',
  XK: 'Kosovo',
};

/** Disputed areas shown as part of India: Kashmir, Shaksgam, Aksai Chin, Gilgit-Baltistan, Siachen. */
export const INDIA_VIEW_AREAS = ['B05', 'B06', 'B07', 'B08', 'B09', 'B45'];

export function countryName(code: string, fallback: string): string {
  if (NAME_OVERRIDES[code]) return NAME_OVERRIDES[code];
  return countries.getName(code, 'en') ?? fallback;
}

type Coords = Position[][][];

function toMulti(g: Geometry | null): Coords {
  if (!g) return [];
  if (g.type === 'Polygon') return [(g as Polygon).coordinates];
  if (g.type === 'MultiPolygon') return (g as MultiPolygon).coordinates;
  return [];
}

const asClip = (c: Coords) => c as unknown as ClipMultiPolygon;
/**
 * Results of the planar clipping wind exteriors anticlockwise; d3 reads spherical polygons
 * with clockwise exteriors (else a ring means everything outside it), so every ring turns.
 */
const fromClip = (c: ClipMultiPolygon): Coords =>
  (c as unknown as Coords).map((poly) => poly.map((ring) => [...ring].reverse()));

function fmt(v: number): string {
  const r = Math.round(v * 10) / 10;
  return Object.is(r, -0) ? '0' : String(r);
}

/** Positions rounded to one decimal, without repeated points or a closing point. */
function roundRing(ring: readonly Point[]): Point[] {
  const out: Point[] = [];
  for (const p of ring) {
    const q: Point = [Math.round(p[0] * 10) / 10, Math.round(p[1] * 10) / 10];
    const prev = out[out.length - 1];
    if (!prev || prev[0] !== q[0] || prev[1] !== q[1]) out.push(q);
  }
  while (out.length > 1 && out[0]![0] === out[out.length - 1]![0] && out[0]![1] === out[out.length - 1]![1]) out.pop();
  return out;
}

/** "M x,y L x,y x,y … Z" with one decimal. */
function ringPath(ring: readonly Point[]): string {
  return `M${fmt(ring[0]![0])},${fmt(ring[0]![1])}L${ring
    .slice(1)
    .map((p) => `${fmt(p[0])},${fmt(p[1])}`)
    .join(' ')}Z`;
}

export interface DisputedCollection {
  features: { properties: Record<string, unknown>; geometry: Geometry }[];
}

export function buildWorldMap(
  topology: Topology,
  disputed: DisputedCollection,
  sourceNote: string,
): { module: WorldMapModule; dropped: string[]; tiny: string[] } {
  const collection = feature(
    topology,
    topology.objects['countries'] as GeometryCollection<{ name: string }>,
  ) as FeatureCollection<Geometry, { name: string }>;

  // Outlines grouped by code, in the order of first appearance.
  const groups = new Map<string, { name: string; parts: Coords[] }>();
  let anonymous = 0;
  for (const f of collection.features as Feature<Geometry, { name: string }>[]) {
    const srcName = f.properties?.name ?? '';
    const id = f.id == null ? undefined : String(f.id);
    const code = MANUAL_CODES[srcName] ?? (id ? countries.numericToAlpha2(id) : undefined) ?? '';
    const key = code || `?${anonymous++}`;
    let g = groups.get(key);
    if (!g) {
      groups.set(key, (g = { name: code ? countryName(code, srcName) : srcName, parts: [] }));
    }
    g.parts.push(toMulti(f.geometry));
  }

  // One outline per code: pieces that share a border (Somaliland, northern Cyprus, Siachen)
  // merge into their country without an inner line.
  const geometry = new Map<string, Coords>();
  for (const [key, g] of groups) {
    geometry.set(
      key,
      g.parts.length === 1 ? g.parts[0]! : fromClip(polygonClipping.union(asClip(g.parts[0]!), ...g.parts.slice(1).map(asClip))),
    );
  }

  // India's point of view: the disputed areas (clipped to the outlines of the three countries,
  // since they are drawn at a finer scale) go to India and are cut from Pakistan and China.
  const areas = disputed.features.filter((f) => INDIA_VIEW_AREAS.includes(String(f.properties['BRK_A3'])));
  if (areas.length !== INDIA_VIEW_AREAS.length) {
    throw new Error(`disputed areas: found ${areas.length} of ${INDIA_VIEW_AREAS.length}`);
  }
  const india = geometry.get('IN');
  const pakistan = geometry.get('PK');
  const china = geometry.get('CN');
  if (!india || !pakistan || !china) throw new Error('world map: India, Pakistan or China missing');
  const areaUnion = polygonClipping.union(asClip(toMulti(areas[0]!.geometry)), ...areas.slice(1).map((a) => asClip(toMulti(a.geometry))));
  const region = polygonClipping.union(asClip(india), asClip(pakistan), asClip(china));
  const claimed = polygonClipping.intersection(areaUnion, region);
  geometry.set('IN', fromClip(polygonClipping.union(asClip(india), claimed)));
  geometry.set('PK', fromClip(polygonClipping.difference(asClip(pakistan), areaUnion)));
  geometry.set('CN', fromClip(polygonClipping.difference(asClip(china), areaUnion)));

  // Project through d3's stream, which cuts rings that cross the antimeridian (Russia, Fiji,
  // Antarctica) and closes them along the map's edge; no resampling, so every projected point
  // is a source point or a cut. Keys are the projected positions: a border shared by two
  // countries projects to the same numbers on both sides.
  const projection = geoNaturalEarth1().scale(MAP_SCALE).translate([0, 0]).precision(0);
  const points = new Map<string, Point>();
  let current: string[] = [];
  let collected: string[][] = [];
  const sink = {
    moveTo(x: number, y: number) {
      current = [];
      this.lineTo(x, y);
    },
    lineTo(x: number, y: number) {
      if (!Number.isFinite(x) || !Number.isFinite(y)) throw new Error('world map: point cannot be projected');
      const k = `${x},${y}`;
      if (!points.has(k)) points.set(k, [x, y]);
      current.push(k);
    },
    closePath() {
      collected.push(current);
      current = [];
    },
    arc() {},
    beginPath() {},
  };
  const draw = geoPath(projection, sink as unknown as CanvasRenderingContext2D);

  interface RingRef {
    group: string;
    polygon: number;
    hole: boolean;
  }
  const rings: string[][] = [];
  const refs: RingRef[] = [];
  for (const [key, coords] of geometry) {
    coords.forEach((poly, pi) => {
      collected = [];
      draw({ type: 'Polygon', coordinates: poly });
      const open = collected.map(openRing).filter((r) => r.length >= 3);
      // After projection (y down) exteriors and holes wind opposite ways; the largest ring
      // of a polygon is an exterior.
      const areas = open.map((r) => ringArea(r.map((k) => points.get(k)!)));
      let big = 0;
      areas.forEach((ar, i) => {
        if (Math.abs(ar) > Math.abs(areas[big]!)) big = i;
      });
      const outerSign = Math.sign(areas[big] ?? 1);
      open.forEach((r, i) => {
        rings.push(r);
        refs.push({ group: key, polygon: pi, hole: Math.sign(areas[i]!) !== outerSign });
      });
    });
  }
  const simplified = simplifyRings(rings, points, TOLERANCE);

  // Round, then keep rings that still enclose something; small islands go, but every country
  // keeps its largest ring.
  const rounded = simplified.map((keys) => roundRing(keys.map((k) => points.get(k)!)));
  const largest = new Map<string, number>();
  rounded.forEach((ring, i) => {
    const ref = refs[i]!;
    if (ref.hole || ring.length < 3) return;
    const a = Math.abs(ringArea(ring));
    const best = largest.get(ref.group);
    if (best === undefined || a > Math.abs(ringArea(rounded[best]!))) largest.set(ref.group, i);
  });

  const paths = new Map<string, string[]>();
  const keptPolygons = new Set<string>();
  rounded.forEach((ring, i) => {
    const ref = refs[i]!;
    if (ring.length < 3) return;
    const area = Math.abs(ringArea(ring));
    if (area === 0) return;
    if (!ref.hole) {
      if (area < MIN_RING_AREA && largest.get(ref.group) !== i) return;
      keptPolygons.add(`${ref.group}#${ref.polygon}`);
    } else if (!keptPolygons.has(`${ref.group}#${ref.polygon}`)) {
      return;
    }
    const d = ringPath(ring);
    let list = paths.get(ref.group);
    if (!list) paths.set(ref.group, (list = []));
    list.push(d);
  });

  // Countries too small to keep a ring at this scale (Monaco, the Maldives) are drawn from
  // their unsimplified outline, or else as a small diamond where they lie, so that they can
  // still be shown as visited and hovered.
  const tiny: string[] = [];
  for (const [key] of groups) {
    if (paths.has(key)) continue;
    const own = rings.filter((_, i) => refs[i]!.group === key && !refs[i]!.hole);
    const raw = own.map((keys) => roundRing(keys.map((k) => points.get(k)!))).filter((r) => r.length >= 3 && ringArea(r) !== 0);
    if (raw.length > 0) {
      paths.set(key, raw.map(ringPath));
    } else if (own.length > 0) {
      const all = own.flat().map((k) => points.get(k)!);
      const cx = all.reduce((a, p) => a + p[0], 0) / all.length;
      const cy = all.reduce((a, p) => a + p[1], 0) / all.length;
      const r = MARKER_RADIUS;
      paths.set(key, [ringPath(roundRing([[cx, cy - r], [cx + r, cy], [cx, cy + r], [cx - r, cy]]))]);
    }
    tiny.push(groups.get(key)!.name);
  }

  const out: WorldCountry[] = [];
  const dropped: string[] = [];
  for (const [key, g] of groups) {
    const d = (paths.get(key) ?? []).join('');
    if (d === '') {
      dropped.push(g.name);
      continue;
    }
    out.push({ c: key.startsWith('?') ? '' : key, n: g.name, d });
  }
  out.sort((a, b) => (a.n < b.n ? -1 : a.n > b.n ? 1 : 0));

  // The outline of the whole map is drawn with resampling, so its curved sides stay curved.
  const path = geoPath(geoNaturalEarth1().scale(MAP_SCALE).translate([0, 0]));
  const sphere = path({ type: 'Sphere' }) ?? '';
  const [[x0, y0], [x1, y1]] = path.bounds({ type: 'Sphere' });
  return {
    module: {
      source: sourceNote,
      scale: MAP_SCALE,
      bounds: { minX: Number(fmt(x0)), minY: Number(fmt(y0)), maxX: Number(fmt(x1)), maxY: Number(fmt(y1)) },
      sphere: sphere.replace(/-?\d+(?:\.\d+)?(?:e-?\d+)?/g, (m) => fmt(Number(m))),
      countries: out,
    },
    dropped,
    tiny,
  };
}
