// What the world map shows, apart from drawing it: the places as projected dots with their
// sizes, the visited countries, and the map's texts (caption, label, note and hover texts).

import { MAP_BOUNDS, hasCoords, placesViewBox, project, worldViewBox, type MapBounds, type ViewBox } from '../domain/geo';

/** A place on the map: a town the user has been to (or lives in). */
export interface MapPlace {
  key: string;
  name: string;
  /** ISO alpha-2 code. */
  country: string;
  lat: number | null;
  lon: number | null;
  /** How many trips went there. */
  trips: number;
  home?: boolean;
}

export interface MapDot {
  key: string;
  x: number;
  y: number;
  /** Radius at the world view; scale it with the view. */
  r: number;
  home: boolean;
  tip: string;
}

export type MapView = 'world' | 'places';

/** "1 place", "3 places". */
export function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** Dot radius: 5 for the home town, else 3.5 plus one per extra trip, at most 3 more. */
export function dotRadius(place: Pick<MapPlace, 'trips' | 'home'>): number {
  if (place.home) return 5;
  return 3.5 + Math.min(3, Math.max(0, place.trips - 1));
}

/** Hover text of a country: "{country}: visited" or its name. */
export function countryTip(name: string, visited: boolean): string {
  return visited ? `${name}: visited` : name;
}

/** Hover text of a place: "{town}, {country} (home)" or "{town}, {country}: {n} trips". */
export function placeTip(place: Pick<MapPlace, 'name' | 'trips' | 'home'>, countryName: string): string {
  if (place.home) return `${place.name}, ${countryName} (home)`;
  return `${place.name}, ${countryName}: ${counted(place.trips, 'trip', 'trips')}`;
}

/** "{countries}, {places} on the map". */
export function mapCaption(countries: number, places: number): string {
  return `${counted(countries, 'country', 'countries')}, ${counted(places, 'place', 'places')} on the map`;
}

/** The map's accessible label. */
export function mapLabel(countries: number, places: number): string {
  return `Map of the ${counted(countries, 'country', 'countries')} and ${counted(places, 'place', 'places')} you’ve been to`;
}

/** The note about places typed by hand, which have no coordinates; empty when there are none. */
export function missingNote(count: number): string {
  if (count <= 0) return '';
  return count === 1
    ? '1 place added by hand has no location, so it isn’t on the map.'
    : `${count} places added by hand have no location, so they aren’t on the map.`;
}

export const MAP_FAILED = 'The map couldn’t be loaded.';
export const MAP_FOOTNOTE = 'Borders: Natural Earth, India’s view. Works offline.';

export interface MapModel {
  dots: MapDot[];
  /** Codes of the countries of all places. */
  visited: Set<string>;
  /** Places without coordinates. */
  missing: number;
  caption: string;
  label: string;
  note: string;
}

/** Everything the map needs from the places; `nameOf` gives a country's name for its code. */
export function mapModel(places: readonly MapPlace[], nameOf: (code: string) => string): MapModel {
  const visited = new Set(places.map((p) => p.country).filter((c) => c !== ''));
  const dots: MapDot[] = [];
  let missing = 0;
  for (const p of places) {
    if (!hasCoords(p)) {
      missing++;
      continue;
    }
    const [x, y] = project(p.lat, p.lon);
    dots.push({ key: p.key, x, y, r: dotRadius(p), home: p.home === true, tip: placeTip(p, nameOf(p.country)) });
  }
  // Larger dots first, so smaller ones stay visible on top of them.
  dots.sort((a, b) => b.r - a.r);
  return {
    dots,
    visited,
    missing,
    caption: mapCaption(visited.size, dots.length),
    label: mapLabel(visited.size, dots.length),
    note: missingNote(missing),
  };
}

/** The view box of a view; "Your places" frames the dots (the world when there are none). */
export function viewFor(view: MapView, dots: readonly MapDot[], bounds: MapBounds = MAP_BOUNDS): ViewBox {
  return view === 'world' ? worldViewBox(bounds) : placesViewBox(dots.map((d) => [d.x, d.y] as const), bounds);
}

/** How much to scale dot radii and strokes so they keep their size on screen in a view. */
export function viewScale(view: ViewBox, bounds: MapBounds = MAP_BOUNDS): number {
  return view.w / worldViewBox(bounds).w;
}
