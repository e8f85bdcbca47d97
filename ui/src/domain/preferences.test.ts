import { describe, expect, it } from 'vitest';
import { loadedStore } from '../store/testing';
import { setHomeTown, setPreference, zoneChoiceText, zoneChoices } from './preferences';
import { city } from './testing/fixtures';
import type { TownOption } from './towns';

const JAN = Date.UTC(2026, 0, 15);
const JUL = Date.UTC(2026, 6, 15);

describe('zone choices', () => {
  it.each([
    ['Asia/Kolkata', JAN, 'Asia/Kolkata (UTC+5:30)'],
    ['America/New_York', JAN, 'America/New York (UTC\u22125)'],
    ['America/New_York', JUL, 'America/New York (UTC\u22124)'],
    ['America/Argentina/Buenos_Aires', JAN, 'America/Argentina/Buenos Aires (UTC\u22123)'],
    ['UTC', JAN, 'UTC (UTC+0)'],
  ])('%s reads as offered', (tz, at, text) => {
    expect(zoneChoiceText(tz, at)).toBe(text);
  });

  it('offers every zone once, with an old name in use under its current name', () => {
    const choices = zoneChoices('Asia/Calcutta', JAN);
    expect(choices.filter((c) => c.value === 'Asia/Kolkata')).toHaveLength(1);
    expect(choices.some((c) => c.value === 'Asia/Calcutta')).toBe(false);
    expect(choices.length).toBeGreaterThan(300);
  });
});

describe('setting preferences', () => {
  it.each([
    ['home_currency', 'EUR', 'Changed the home currency'],
    ['number_format', 'INTL', 'Changed the number format'],
    ['time_format', '12h', 'Changed the time format'],
    ['home_tz', 'Europe/Paris', 'Changed the home time zone'],
    ['theme', 'dark', 'Changed the theme'],
  ] as const)('%s → %s: “%s”', async (key, value, text) => {
    const store = await loadedStore({});
    const result = setPreference(store, key, value)!;
    expect(result).toMatchObject({ ok: true, label: text });
    if (result.ok) expect(result.changes.map((c) => c.after)).toMatchObject([{ id: key, value }]);
  });

  it('makes no change when the value is the one in effect (the default counts)', async () => {
    const store = await loadedStore({});
    expect(setPreference(store, 'number_format', 'IN')).toBeNull();
    expect(setPreference(store, 'time_format', '24h')).toBeNull();
  });
});

describe('home town', () => {
  const PUNE: TownOption = { key: 'g:1259229', name: 'Pune', country: 'IN', tz: 'Asia/Kolkata', geonameId: 1259229, cityId: null, population: 3000, lat: 18.5, lon: 73.9 };

  it('creates the town’s record and sets it in one change', async () => {
    const store = await loadedStore({});
    const result = setHomeTown(store, PUNE)!;
    expect(result).toMatchObject({ ok: true, label: 'Set your home town to Pune' });
    if (!result.ok) return;
    expect(result.changes.map((c) => [c.table, c.before === null])).toEqual([['city', true], ['setting', true]]);
    expect(result.changes[1]!.after).toMatchObject({ id: 'home_city', value: result.changes[0]!.after!['id'] });
  });

  it('uses a town already saved, and clears it', async () => {
    const saved = city('c-pune', 'Pune', 'IN', 'Asia/Kolkata', 18.5, 73.9, { geoname_id: 1259229 });
    const store = await loadedStore({ city: [saved] });
    const result = setHomeTown(store, PUNE)!;
    expect(result.ok && result.changes.map((c) => c.table)).toEqual(['setting']);
    if (result.ok) store.commit(result.label, result.changes);
    expect(store.setting('home_city', '')).toBe('c-pune');
    expect(setHomeTown(store, PUNE)).toBeNull();
    expect(setHomeTown(store, null)).toMatchObject({ ok: true, label: 'Cleared your home town' });
  });

  it('clearing when none is set makes no change', async () => {
    expect(setHomeTown(await loadedStore({}), null)).toBeNull();
  });
});
