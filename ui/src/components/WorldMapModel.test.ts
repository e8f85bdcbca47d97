import { describe, expect, it } from 'vitest';
import { project, worldViewBox } from '../domain/geo';
import {
  countryTip,
  dotRadius,
  mapCaption,
  mapLabel,
  mapModel,
  missingNote,
  placeTip,
  viewFor,
  viewScale,
  type MapPlace,
} from './WorldMapModel';

const names: Record<string, string> = { IN: 'India', FR: 'France', TH: 'Thailand' };
const nameOf = (c: string) => names[c] ?? c;

describe('map texts', () => {
  it.each([
    [1, 1, '1 country, 1 place on the map', 'Map of the 1 country and 1 place you’ve been to'],
    [2, 5, '2 countries, 5 places on the map', 'Map of the 2 countries and 5 places you’ve been to'],
    [0, 0, '0 countries, 0 places on the map', 'Map of the 0 countries and 0 places you’ve been to'],
  ])('%i countries and %i places', (countries, places, caption, label) => {
    expect(mapCaption(countries, places)).toBe(caption);
    expect(mapLabel(countries, places)).toBe(label);
  });

  it.each([
    [0, ''],
    [1, '1 place added by hand has no location, so it isn’t on the map.'],
    [3, '3 places added by hand have no location, so they aren’t on the map.'],
  ])('note for %i places without location', (n, text) => {
    expect(missingNote(n)).toBe(text);
  });

  it('hover texts', () => {
    expect(countryTip('India', true)).toBe('India: visited');
    expect(countryTip('Chad', false)).toBe('Chad');
    expect(placeTip({ name: 'Kochi', trips: 3 }, 'India')).toBe('Kochi, India: 3 trips');
    expect(placeTip({ name: 'Kochi', trips: 1 }, 'India')).toBe('Kochi, India: 1 trip');
    expect(placeTip({ name: 'Pune', trips: 4, home: true }, 'India')).toBe('Pune, India (home)');
  });
});

describe('dots', () => {
  it.each([
    [1, false, 3.5],
    [2, false, 4.5],
    [4, false, 6.5],
    [9, false, 6.5], // at most 3 more
    [0, false, 3.5],
    [1, true, 5],
    [7, true, 5],
  ])('%i trips, home %s → radius %f', (trips, home, r) => {
    expect(dotRadius({ trips, home })).toBe(r);
  });

  const places: MapPlace[] = [
    { key: 'a', name: 'Kochi', country: 'IN', lat: 9.94, lon: 76.26, trips: 2 },
    { key: 'b', name: 'Pune', country: 'IN', lat: 18.52, lon: 73.86, trips: 1, home: true },
    { key: 'c', name: 'Hand-made', country: 'TH', lat: null, lon: null, trips: 1 },
    { key: 'd', name: 'Paris', country: 'FR', lat: 48.85, lon: 2.35, trips: 5 },
  ];

  it('builds dots, visited countries and texts', () => {
    const m = mapModel(places, nameOf);
    expect([...m.visited].sort()).toEqual(['FR', 'IN', 'TH']);
    expect(m.missing).toBe(1);
    expect(m.caption).toBe('3 countries, 3 places on the map');
    expect(m.label).toBe('Map of the 3 countries and 3 places you’ve been to');
    expect(m.note).toBe('1 place added by hand has no location, so it isn’t on the map.');
    expect(m.dots.map((d) => [d.key, d.r, d.tip])).toEqual([
      ['d', 6.5, 'Paris, France: 5 trips'],
      ['b', 5, 'Pune, India (home)'],
      ['a', 4.5, 'Kochi, India: 2 trips'],
    ]);
    const [x, y] = project(9.94, 76.26);
    expect(m.dots[2]).toMatchObject({ x, y, home: false });
  });

  it('views: the world, or the places framed', () => {
    const m = mapModel(places, nameOf);
    expect(viewFor('world', m.dots)).toEqual(worldViewBox());
    // Paris to Kochi is about 185 units across: 1.3 × that is well under the map's 875.4.
    const v = viewFor('places', m.dots);
    expect(v.w).toBeLessThan(worldViewBox().w);
    for (const d of m.dots) {
      expect(d.x).toBeGreaterThan(v.x);
      expect(d.x).toBeLessThan(v.x + v.w);
      expect(d.y).toBeGreaterThan(v.y);
      expect(d.y).toBeLessThan(v.y + v.h);
    }
    expect(viewScale(v)).toBeCloseTo(v.w / worldViewBox().w, 9);
    expect(viewFor('places', [])).toEqual(worldViewBox());
    expect(viewScale(worldViewBox())).toBe(1);
  });
});
