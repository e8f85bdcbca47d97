import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SOURCES_DIR } from './data';
import { cutIndiaView, DISPUTED_SUBSET_FILE, DISPUTED_SUBSET_SHA256, sha256Hex } from './disputed';
import { INDIA_VIEW_AREAS } from './worldmap';

function feature(code: string, n: number) {
  return {
    type: 'Feature',
    properties: { BRK_A3: code, BRK_NAME: `Area ${code}`, NAME: 'Somewhere', POP_EST: 12345, NOTE_BRK: null },
    geometry: {
      type: 'Polygon',
      coordinates: [
        [
          [70 + n, 30.000000000000057],
          [70.12345678901234 + n, 31],
          [71 + n, 30.5],
          [70 + n, 30.000000000000057],
        ],
      ],
    },
  };
}

// The six areas interleaved with others, in an order unlike the list the build selects by.
const codes = ['B00', 'B45', 'B05', 'B12', 'B07', 'B06', 'B09', 'B99', 'B08'];
const original = { type: 'FeatureCollection', features: codes.map((c, i) => feature(c, i)) };

describe('cutting the India-view areas from the disputed-areas layer', () => {
  const text = cutIndiaView(JSON.stringify(original, null, 1));
  const cut = JSON.parse(text) as typeof original;

  it('keeps the six areas in the order of the original, with their geometry value for value', () => {
    const wanted = original.features.filter((f) => INDIA_VIEW_AREAS.includes(f.properties.BRK_A3));
    expect(cut.type).toBe('FeatureCollection');
    expect(cut.features.map((f) => f.properties.BRK_A3)).toEqual(['B45', 'B05', 'B07', 'B06', 'B09', 'B08']);
    expect(cut.features.map((f) => f.geometry)).toEqual(wanted.map((f) => f.geometry));
  });

  it('keeps only the code and the name of each area', () => {
    for (const f of cut.features) {
      expect(f).toEqual({
        type: 'Feature',
        properties: { BRK_A3: f.properties.BRK_A3, BRK_NAME: `Area ${f.properties.BRK_A3}` },
        geometry: f.geometry,
      });
    }
  });

  it('writes one feature per line and ends with a newline', () => {
    const lines = text.split('\n');
    expect(lines[0]).toBe('{"type":"FeatureCollection","features":[');
    expect(lines.slice(1, 7).every((l) => l.startsWith('{"type":"Feature"'))).toBe(true);
    expect(lines.slice(7)).toEqual([']}', '']);
  });

  it('is its own fixed point: cutting a cut gives the same text', () => {
    expect(cutIndiaView(text)).toBe(text);
  });

  it.each([
    ['text that is not JSON', '{"type":', /not JSON/],
    ['JSON that is not a feature collection', '{"type":"Feature","features":[]}', /not a GeoJSON FeatureCollection/],
    ['a collection without features', '{"type":"FeatureCollection"}', /not a GeoJSON FeatureCollection/],
    [
      'a collection missing two areas',
      JSON.stringify({ ...original, features: original.features.filter((f) => !['B07', 'B45'].includes(f.properties.BRK_A3)) }),
      /no feature for B07, B45/,
    ],
    [
      'an area given twice',
      JSON.stringify({ ...original, features: [...original.features, feature('B06', 20)] }),
      /B06 appears more than once/,
    ],
    [
      'an area without geometry',
      JSON.stringify({ ...original, features: original.features.map((f) => (f.properties.BRK_A3 === 'B09' ? { ...f, geometry: null } : f)) }),
      /B09 has no geometry/,
    ],
  ])('refuses %s', (_what, input, message) => {
    expect(() => cutIndiaView(input)).toThrow(message);
  });
});

describe('the committed subset', () => {
  const bytes = readFileSync(join(SOURCES_DIR, DISPUTED_SUBSET_FILE));

  it('is the file the map build expects and the one SOURCES.md records', () => {
    expect(sha256Hex(bytes)).toBe(DISPUTED_SUBSET_SHA256);
    expect(readFileSync(join(SOURCES_DIR, 'SOURCES.md'), 'utf8')).toContain(DISPUTED_SUBSET_SHA256);
  });

  it('is in the form the cut writes, so re-cutting the original reproduces it', () => {
    const text = bytes.toString('utf8');
    expect(cutIndiaView(text)).toBe(text);
  });
});
