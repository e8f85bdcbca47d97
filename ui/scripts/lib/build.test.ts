import { describe, expect, it } from 'vitest';
import { matchAirports, municipalityNames, type SourceAirport } from './airports';
import { douglasPeucker, openRing, ringArea, simplifyRings, type Point } from './simplify';
import { parseTowns, townListModule, type SourceTown } from './towns';

// A line of the dump: 19 tab-separated columns.
function line(f: {
  id: number;
  name: string;
  alt?: string;
  lat: number;
  lon: number;
  code?: string;
  country?: string;
  pop: number;
  zone?: string;
}): string {
  const cols = Array<string>(19).fill('');
  cols[0] = String(f.id);
  cols[1] = f.name;
  cols[2] = f.name.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  cols[3] = f.alt ?? '';
  cols[4] = String(f.lat);
  cols[5] = String(f.lon);
  cols[6] = 'P';
  cols[7] = f.code ?? 'PPL';
  cols[8] = f.country ?? 'IN';
  cols[14] = String(f.pop);
  cols[17] = f.zone ?? 'Asia/Kolkata';
  cols[18] = '2020-01-01';
  return cols.join('\t');
}

describe('reading the town dump', () => {
  const text = [
    line({ id: 1, name: 'Bigtown', lat: 10.12345, lon: 76.98765, pop: 1_234_567 }),
    line({ id: 2, name: 'Smallville', lat: 11, lon: 77, pop: 4_999 }),
    line({ id: 3, name: 'Edgeton', lat: 12, lon: 78, pop: 5_000, zone: 'Asia/Calcutta' }),
    line({ id: 4, name: 'Ruins', lat: 13, lon: 79, pop: 90_000, code: 'PPLH' }),
    line({ id: 5, name: 'Ghost', lat: 13, lon: 79, pop: 90_000, code: 'PPLQ' }),
    line({ id: 6, name: 'Gone', lat: 13, lon: 79, pop: 90_000, code: 'PPLW' }),
    line({ id: 7, name: 'Quarter', lat: 13, lon: 79, pop: 90_000, code: 'PPLX' }),
    line({ id: 8, name: 'Capital', lat: 14, lon: 80, pop: 90_000, code: 'PPLC', country: 'LK', zone: 'Asia/Colombo' }),
    line({ id: 1273874, name: 'Cochin', alt: 'Kochi,COK', lat: 9.93988, lon: 76.26022, pop: 604_696 }),
    '',
  ].join('\n');

  it('keeps towns of 5,000 or more, drops abandoned, historical, destroyed and quarter codes', () => {
    expect(parseTowns(text).map((t) => t.id)).toEqual([1, 3, 8, 1273874]);
  });

  it('names geoname 1273874 Kochi', () => {
    expect(parseTowns(text).find((t) => t.id === 1273874)?.name).toBe('Kochi');
  });

  it('builds rows largest first with zone indices, thousands and three decimals', () => {
    const m = townListModule(parseTowns(text));
    expect(m.zones).toBe('Asia/Calcutta.Asia/Colombo.Asia/Kolkata');
    expect(m.cities).toEqual([
      [1, 'Bigtown', 'IN', 2, 1235, 10.123, 76.988],
      [1273874, 'Kochi', 'IN', 2, 605, 9.94, 76.26],
      [8, 'Capital', 'LK', 1, 90, 14, 80],
      [3, 'Edgeton', 'IN', 0, 5, 12, 78],
    ]);
  });

  it.each([
    ['a short line', '1\tX\tX'],
    ['a bad latitude', line({ id: 1, name: 'X', lat: Number.NaN, lon: 1, pop: 9000 })],
    ['no zone', line({ id: 1, name: 'X', lat: 1, lon: 1, pop: 9000, zone: '' })],
    ['a bad country', line({ id: 1, name: 'X', lat: 1, lon: 1, pop: 9000, country: 'India' })],
  ])('refuses %s', (_what, bad) => {
    expect(() => parseTowns(bad)).toThrow(/line 1/);
  });
});

describe('matching airports to towns', () => {
  const town = (id: number, name: string, lat: number, lon: number, population: number, alternateNames = '', country = 'IN'): SourceTown => ({
    id,
    name,
    asciiName: name,
    alternateNames,
    lat,
    lon,
    featureCode: 'PPL',
    country,
    population,
    zone: 'Asia/Kolkata',
  });
  const airport = (code: string, municipality: string, lat: number, lon: number, fields: Partial<SourceAirport> = {}): SourceAirport => ({
    iata_code: code,
    name: `${municipality} Airport`,
    municipality,
    iso_country: 'IN',
    latitude_deg: String(lat),
    longitude_deg: String(lon),
    scheduled_service: 'yes',
    ...fields,
  });
  // 0.1° of latitude is 11.1 km
  const towns = [
    town(1, 'Kochi', 10.0, 76.3, 600_000, 'Cochin,Ernakulam'),
    town(2, 'Angamaly', 10.35, 76.45, 33_000),
    town(3, 'Big City', 10.9, 76.3, 2_000_000, 'Old Name'), // 100 km north of the airport below
    town(4, 'Aluva', 10.1, 76.35, 23_000),
    town(5, 'Kochi', 10.1, 76.3, 900_000, '', 'JP'), // another country
    town(6, 'Ernakulam', 10.5, 76.3, 5_000),
  ];

  const match = (a: SourceAirport[]) => matchAirports(a, towns);

  it.each([
    ['by main name within 80 km', airport('COK', 'Kochi', 10.15, 76.39), 1],
    ['by alternate name', airport('XCO', 'Cochin', 10.15, 76.39), 1],
    ['main name before a larger town with that alternate name', airport('ERN', 'Ernakulam', 10.3, 76.3), 6],
    ['by a part of the municipality text', airport('ALU', 'Aluva / Nedumbassery', 10.15, 76.39), 4],
    ['not by name beyond 80 km: then by population and nearness', airport('BIG', 'Big City', 10.15, 76.3), 1],
    ['the best of population and nearness within 50 km', airport('NOP', 'Nowhere', 10.15, 76.37), 1],
    ['a small town when it is much nearer', airport('NEA', 'Nowhere', 10.35, 76.451), 2],
  ])('%s', (_what, a, id) => {
    expect(match([a]).module.airports[a.iata_code]).toEqual([id, a.name]);
  });

  it('leaves out airports without scheduled service, without a code, or far from any town', () => {
    const { module, report } = match([
      airport('NOS', 'Kochi', 10, 76.3, { scheduled_service: 'no' }),
      airport('', 'Kochi', 10, 76.3),
      airport('FAR', 'Kochi', 20, 80),
      airport('OTH', 'Kochi', 10.1, 76.3, { iso_country: 'LK' }),
    ]);
    expect(module.airports).toEqual({});
    expect(report.kept).toBe(2);
    expect(report.unmatched).toEqual(['FAR', 'OTH']);
  });

  it('splits the municipality into names', () => {
    expect(municipalityNames('Aluva / Nedumbassery (Kochi)')).toEqual(['aluva nedumbassery kochi', 'aluva', 'nedumbassery', 'kochi']);
    expect(municipalityNames('')).toEqual([]);
  });
});

describe('simplifying outlines', () => {
  it('Douglas–Peucker keeps the ends and the points beyond the tolerance', () => {
    const line: Point[] = [
      [0, 0],
      [1, 0.05],
      [2, -0.05],
      [3, 2],
      [4, 0],
    ];
    expect(douglasPeucker(line, 0.1)).toEqual([0, 2, 3, 4]);
    expect(douglasPeucker(line, 3)).toEqual([0, 4]);
    expect(douglasPeucker(line.slice(0, 2), 1)).toEqual([0, 1]);
  });

  it('ring area by the shoelace formula', () => {
    expect(
      ringArea([
        [0, 0],
        [4, 0],
        [4, 3],
        [0, 3],
      ]),
    ).toBe(-12);
    expect(openRing(['a', 'b', 'b', 'c', 'a'])).toEqual(['a', 'b', 'c']);
  });

  it('two countries keep exactly the same border after simplifying', () => {
    // A wiggly border from (0,0) to (0,10) shared by a square on each side; the two rings
    // run the border in opposite directions and start at different points.
    const points = new Map<string, Point>();
    const key = (x: number, y: number) => {
      const k = `${x},${y}`;
      points.set(k, [x, y]);
      return k;
    };
    const border = Array.from({ length: 11 }, (_, i) => key(i % 2 === 0 ? 0 : 0.3 * ((i % 4) - 2), i));
    const west = [...border, key(-10, 10), key(-10, 0)];
    const east = [key(10, 5), key(10, 10), ...[...border].reverse(), key(10, 0)];
    const [w, e] = simplifyRings([west, east], points, 0.5);
    const sharedW = w!.filter((k) => border.includes(k));
    const sharedE = e!.filter((k) => border.includes(k));
    expect(sharedW).toEqual([...sharedE].reverse());
    expect(sharedW.length).toBeLessThan(border.length); // something was simplified away
    expect(sharedW[0]).toBe(border[0]); // the junctions stay
    expect(sharedW[sharedW.length - 1]).toBe(border[10]);
  });

  it('an island and the hole around it (an enclave) stay identical', () => {
    const points = new Map<string, Point>();
    const key = (x: number, y: number) => {
      const k = `${x},${y}`;
      points.set(k, [x, y]);
      return k;
    };
    const loop = Array.from({ length: 24 }, (_, i) => {
      const a = (i / 24) * 2 * Math.PI;
      return key(Math.round((5 + 0.2 * Math.sin(5 * a)) * Math.cos(a) * 100) / 100, Math.round(5 * Math.sin(a) * 100) / 100);
    });
    const island = loop;
    const hole = [...loop.slice(7), ...loop.slice(0, 7)].reverse(); // other start, other way
    const [a, b] = simplifyRings([island, hole], points, 0.3);
    expect(new Set(a)).toEqual(new Set(b));
    expect(a!.length).toBeLessThan(24);
    expect(Math.sign(ringArea(a!.map((k) => points.get(k)!)))).toBe(Math.sign(ringArea(island.map((k) => points.get(k)!))));
    expect(Math.sign(ringArea(b!.map((k) => points.get(k)!)))).toBe(Math.sign(ringArea(hole.map((k) => points.get(k)!))));
  });
});
