import { describe, expect, it } from 'vitest';
import { geoNaturalEarth1 } from 'd3-geo';
import {
  MAP_ASPECT,
  MAP_BOUNDS,
  distanceKm,
  drivingMinutes,
  drivingMinutesBetween,
  durationText,
  haversineKm,
  placesViewBox,
  project,
  roadKm,
  roadKmFromGreatCircle,
  roadText,
  roadTextBetween,
  sunTimes,
  viewBoxText,
  worldViewBox,
} from './geo';

describe('great-circle distance', () => {
  // 6371 × angle in radians, worked out by hand for the simple cases; the town pairs with an
  // independent haversine in a desk calculator.
  it.each([
    ['one degree along the equator', { lat: 0, lon: 0 }, { lat: 0, lon: 1 }, 111.19493],
    ['equator to pole', { lat: 0, lon: 0 }, { lat: 90, lon: 0 }, 10007.5434],
    ['antipodes', { lat: 0, lon: 0 }, { lat: 0, lon: 180 }, 20015.0868],
    ['across the date line', { lat: 0, lon: 179.5 }, { lat: 0, lon: -179.5 }, 111.19493],
    ['Kochi to Munnar', { lat: 9.94, lon: 76.26 }, { lat: 10.088, lon: 77.062 }, 89.34833],
    ['New Delhi to Mumbai', { lat: 28.614, lon: 77.209 }, { lat: 19.076, lon: 72.878 }, 1148.0934],
  ])('%s', (_name, a, b, km) => {
    expect(haversineKm(a, b)).toBeCloseTo(km, 3);
    expect(haversineKm(b, a)).toBeCloseTo(km, 3);
  });

  it('is zero for one point', () => {
    expect(haversineKm({ lat: 12.3, lon: 45.6 }, { lat: 12.3, lon: 45.6 })).toBe(0);
  });

  it('needs coordinates on both sides', () => {
    const a = { lat: 10, lon: 76 };
    expect(distanceKm(a, { lat: null, lon: null })).toBeNull();
    expect(distanceKm({ lat: 10, lon: null }, a)).toBeNull();
    expect(distanceKm(a, null)).toBeNull();
    expect(distanceKm(a, { lat: 10, lon: 76 })).toBe(0);
    expect(roadKm(a, { lat: null, lon: 1 })).toBeNull();
    expect(drivingMinutesBetween(undefined, a)).toBeNull();
    expect(roadTextBetween(a, { lat: Number.NaN, lon: 1 })).toBeNull();
  });
});

describe('road distance', () => {
  // great-circle km → × 1.3 → rounded to 5 km up to 100 km, to 10 km above, with floors.
  it.each([
    [0, 5], // 0 → floor of 5
    [1, 5], // 1.3 → 0, floor 5
    [3, 5], // 3.9 → 5
    [10, 15], // 13 → 15
    [20, 25], // 26 → 25
    [46, 60], // 59.8 → 60
    [60, 80], // 78 → 80
    [75, 100], // 97.5 → 100 (still rounded to 5)
    [76.9, 100], // 99.97 → 100
    [77, 100], // 100.1 → nearest 10 = 100
    [80, 100], // 104 → 100
    [81, 110], // 105.3 → 110
    [107.7, 140], // 140.01 → 140
    [1148.0934, 1490], // 1492.5 → 1490
  ])('%f km great-circle → %i km by road', (gc, road) => {
    expect(roadKmFromGreatCircle(gc)).toBe(road);
  });

  it('between two towns 60 km apart uses the 5 km steps', () => {
    // one degree of latitude is 111.195 km, so 0.5396° is 60.0 km; × 1.3 = 78 → 80.
    const a = { lat: 10, lon: 76 };
    const b = { lat: 10.5396, lon: 76 };
    expect(haversineKm(a, b)).toBeCloseTo(60.0, 1);
    expect(roadKm(a, b)).toBe(80);
  });
});

describe('driving time', () => {
  // km ÷ 40 h, to the nearest 15 minutes, at least 15.
  it.each([
    [5, 15], // 7.5 min → 0 quarters → floor 15
    [10, 15], // 15 min
    [15, 30], // 22.5 min → 1.5 quarters → 2
    [25, 45], // 37.5 min → 2.5 → 3
    [40, 60],
    [140, 210], // 3.5 h
    [145, 225], // 217.5 min → 14.5 → 15 quarters
    [1490, 2235], // 37.25 h
  ])('%i km takes %i minutes', (km, minutes) => {
    expect(drivingMinutes(km)).toBe(minutes);
  });
});

describe('road text', () => {
  it.each([
    [0, '0 min'],
    [15, '15 min'],
    [45, '45 min'],
    [60, '1 h'],
    [75, '1 h 15 min'],
    [210, '3 h 30 min'],
    [2235, '37 h 15 min'],
  ])('%i minutes read "%s"', (minutes, text) => {
    expect(durationText(minutes)).toBe(text);
  });

  it.each([
    [140, 'about 140 km, 3 h 30 min by road'],
    [5, 'about 5 km, 15 min by road'],
    [40, 'about 40 km, 1 h by road'],
    [30, 'about 30 km, 45 min by road'],
  ])('%i km', (km, text) => {
    expect(roadText(km)).toBe(text);
  });

  it('between towns', () => {
    // 89.348 km × 1.3 = 116.15 → 120 km → 3 h
    expect(roadTextBetween({ lat: 9.94, lon: 76.26 }, { lat: 10.088, lon: 77.062 })).toBe(
      'about 120 km, 3 h by road',
    );
  });
});

describe('sunrise and sunset', () => {
  // Expected instants come from a separate implementation of the same sunrise equation (a
  // desk script, double precision), given here as epoch milliseconds. The almanac column is a
  // published local time converted to UTC; the equation must land within 3 minutes of it.
  const cases: [string, string, number, number, number, number, string, string][] = [
    ['New Delhi, solstice', '2025-06-21', 28.6139, 77.209, 1750463701973, 1750513981039, '2025-06-20T23:54Z', '2025-06-21T13:52Z'],
    ['New Delhi, winter', '2025-12-21', 28.6139, 77.209, 1766281245634, 1766318389120, '2025-12-21T01:40Z', '2025-12-21T11:59Z'],
    ['London, solstice', '2025-06-21', 51.5074, -0.1278, 1750477453785, 1750537356132, '2025-06-21T03:43Z', '2025-06-21T20:21Z'],
    ['Kochi, equinox', '2025-03-20', 9.9312, 76.2673, 1742432422691, 1742476011691, '2025-03-20T01:00Z', '2025-03-20T13:06Z'],
    ['Sydney, winter', '2025-06-21', -33.8688, 151.2093, 1750453265546, 1750488892305, '2025-06-20T21:00Z', '2025-06-21T06:54Z'],
    ['New York, January', '2025-01-15', 40.7128, -74.006, 1736943534412, 1736978041019, '2025-01-15T12:18Z', '2025-01-15T21:54Z'],
  ];
  it.each(cases)('%s', (_name, date, lat, lon, rise, set, almanacRise, almanacSet) => {
    const t = sunTimes(date, lat, lon);
    expect(t).not.toBeNull();
    expect(Math.abs(t!.rise - rise)).toBeLessThanOrEqual(2);
    expect(Math.abs(t!.set - set)).toBeLessThanOrEqual(2);
    expect(Math.abs(t!.rise - Date.parse(almanacRise.replace('Z', ':00Z')))).toBeLessThan(3 * 60_000);
    expect(Math.abs(t!.set - Date.parse(almanacSet.replace('Z', ':00Z')))).toBeLessThan(3 * 60_000);
  });

  it.each([
    ['Tromsø in midsummer (midnight sun)', '2025-06-21', 69.6492, 18.9553],
    ['Tromsø in midwinter (polar night)', '2025-12-21', 69.6492, 18.9553],
    ['Longyearbyen in May', '2025-05-15', 78.2232, 15.6267],
    ['McMurdo in December', '2025-12-21', -77.846, 166.676],
  ])('no line for %s', (_name, date, lat, lon) => {
    expect(sunTimes(date, lat, lon)).toBeNull();
  });

  it.each([['2025-13-01'], ['2025-6-1'], [''], ['not a date']])('no line for the bad date "%s"', (date) => {
    expect(sunTimes(date, 10, 76)).toBeNull();
  });
});

describe('projection', () => {
  // d3's Natural Earth projection is an independent implementation of the same polynomial.
  const d3 = geoNaturalEarth1().scale(160).translate([0, 0]);
  it.each([
    ['origin', 0, 0],
    ['Kochi', 9.9312, 76.2673],
    ['Reykjavík', 64.1466, -21.9426],
    ['Sydney', -33.8688, 151.2093],
    ['Anchorage', 61.2181, -149.9003],
    ['Ushuaia', -54.8019, -68.303],
  ])('%s', (_name, lat, lon) => {
    const [x, y] = project(lat, lon);
    const [ex, ey] = d3([lon, lat])!;
    expect(x).toBeCloseTo(ex, 6);
    expect(y).toBeCloseTo(ey, 6);
  });

  it('corners of the map match its bounds', () => {
    // x at lon 180 on the equator is π × 0.8707 × 160 = 437.65; y at the pole is
    // (π/2) × 0.905527 × 160 = 227.58 (worked by hand from the polynomial).
    expect(project(0, 180)[0]).toBeCloseTo(437.65, 1);
    expect(project(0, -180)[0]).toBeCloseTo(-437.65, 1);
    expect(project(90, 0)[1]).toBeCloseTo(-227.58, 1);
    expect(project(-90, 0)[1]).toBeCloseTo(227.58, 1);
    expect(project(45, 0)[1]).toBeLessThan(0); // north is up
  });
});

describe('view boxes', () => {
  const whole = { w: 875.4, h: 455.2 };

  it('"World" shows the whole map at the view aspect', () => {
    const v = worldViewBox();
    expect(v.w / v.h).toBeCloseTo(MAP_ASPECT, 9);
    // 875.4 / 455.2 is wider than 900 / 470, so the height grows to 875.4 × 470 / 900 = 457.153
    expect(v.w).toBeCloseTo(875.4, 6);
    expect(v.h).toBeCloseTo(457.153, 3);
    expect(v.x).toBeCloseTo(-437.7, 6);
    expect(v.y).toBeCloseTo(-228.5767, 3);
  });

  it('one place gets the smallest box, centred on it', () => {
    // 120 × (120 × 470 / 900 = 62.667)
    const v = placesViewBox([[10, -20]]);
    expect(v.w).toBeCloseTo(120, 9);
    expect(v.h).toBeCloseTo(62.6667, 3);
    expect(v.x).toBeCloseTo(-50, 9);
    expect(v.y).toBeCloseTo(-51.3333, 3);
  });

  it('two places widen the box by 1.3 and keep the aspect', () => {
    // x span 200 → 260 wide; y span 20 → 26, below 260 × 470 / 900 = 135.78
    const v = placesViewBox([
      [0, 0],
      [200, 20],
    ]);
    expect(v.w).toBeCloseTo(260, 9);
    expect(v.h).toBeCloseTo(135.7778, 3);
    expect(v.x).toBeCloseTo(-30, 9);
    expect(v.y).toBeCloseTo(10 - 135.7778 / 2, 3);
  });

  it('a tall spread grows the width to the aspect', () => {
    // y span 100 → 130 high; width 130 × 900 / 470 = 248.94
    const v = placesViewBox([
      [0, -50],
      [10, 50],
    ]);
    expect(v.h).toBeCloseTo(130, 9);
    expect(v.w).toBeCloseTo(248.9362, 3);
  });

  it('far-apart places show the whole map', () => {
    expect(
      placesViewBox([
        [-400, 0],
        [300, 0],
      ]),
    ).toEqual(worldViewBox()); // 1.3 × 700 = 910 ≥ 875.4
    expect(
      placesViewBox([
        [0, -180],
        [0, 180],
      ]),
    ).toEqual(worldViewBox()); // 1.3 × 360 = 468 ≥ 455.2
  });

  it('a box near the edge stays inside the map', () => {
    const v = placesViewBox([[430, 220]]);
    expect(v.x + v.w).toBeCloseTo(MAP_BOUNDS.maxX, 9);
    expect(v.y + v.h).toBeCloseTo(MAP_BOUNDS.maxY, 9);
    const u = placesViewBox([[-436, -226]]);
    expect(u.x).toBeCloseTo(MAP_BOUNDS.minX, 9);
    expect(u.y).toBeCloseTo(MAP_BOUNDS.minY, 9);
    expect(u.w).toBeLessThan(whole.w);
  });

  it('no places: the whole map', () => {
    expect(placesViewBox([])).toEqual(worldViewBox());
  });

  it('prints with one decimal', () => {
    expect(viewBoxText({ x: -437.7, y: -228.5767, w: 875.4, h: 457.1533 })).toBe('-437.7 -228.6 875.4 457.2');
  });
});
