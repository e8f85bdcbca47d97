import { describe, expect, it } from 'vitest';
import {
  OLD_ZONE_NAMES,
  addDays,
  addMinutes,
  clearInstantCache,
  clockFormatter,
  clockText,
  currentZoneName,
  dateIn,
  dateText,
  datesFrom,
  dayText,
  daysBetween,
  durationText,
  instantCacheSize,
  isValidDate,
  isValidLocal,
  isValidZone,
  isoWeek,
  machineClockText,
  minutesBetween,
  monthText,
  offsetText,
  rangeText,
  sameZone,
  toInstant,
  toLocal,
  wholeDayText,
  zoneList,
  zoneOffsetText,
} from './time';
import { intIn, seeded } from './testing/random';

const Z = (iso: string) => Date.parse(iso);

describe('toInstant', () => {
  // Expected instants worked out from the zones' published rules.
  it.each([
    // plain times
    ['2026-01-05T09:00', 'Asia/Kolkata', '2026-01-05T03:30:00Z'],
    ['2026-01-05T09:00', 'UTC', '2026-01-05T09:00:00Z'],
    ['2026-01-05T09:00', 'Asia/Kathmandu', '2026-01-05T03:15:00Z'],
    ['2026-07-01T12:00', 'America/St_Johns', '2026-07-01T14:30:00Z'],
    ['2026-01-01T00:00', 'Pacific/Kiritimati', '2025-12-31T10:00:00Z'],
    ['2026-01-01T00:00', 'Pacific/Pago_Pago', '2026-01-01T11:00:00Z'],
    // Europe/Berlin, spring forward on 29 Mar 2026 at 02:00 → 03:00: 02:30 does not exist and
    // is read with the offset two days earlier (+1), so it is 03:30 summer time.
    ['2026-03-29T01:59', 'Europe/Berlin', '2026-03-29T00:59:00Z'],
    ['2026-03-29T02:00', 'Europe/Berlin', '2026-03-29T01:00:00Z'],
    ['2026-03-29T02:30', 'Europe/Berlin', '2026-03-29T01:30:00Z'],
    ['2026-03-29T03:00', 'Europe/Berlin', '2026-03-29T01:00:00Z'],
    // Europe/Berlin autumn, 25 Oct 2026 03:00 → 02:00: 02:30 happens twice, the first one counts.
    ['2026-10-25T02:30', 'Europe/Berlin', '2026-10-25T00:30:00Z'],
    ['2026-10-25T03:00', 'Europe/Berlin', '2026-10-25T02:00:00Z'],
    // America/New_York autumn, 1 Nov 2026 02:00 EDT → 01:00 EST: 01:30 twice, first is EDT.
    ['2026-11-01T01:30', 'America/New_York', '2026-11-01T05:30:00Z'],
    ['2026-11-01T00:59', 'America/New_York', '2026-11-01T04:59:00Z'],
    ['2026-11-01T02:00', 'America/New_York', '2026-11-01T07:00:00Z'],
    // America/New_York spring, 8 Mar 2026 02:00 → 03:00: 02:30 becomes 03:30 EDT.
    ['2026-03-08T02:30', 'America/New_York', '2026-03-08T07:30:00Z'],
    // Australia/Sydney (southern seasons): autumn 5 Apr 2026 03:00 → 02:00, spring 4 Oct 02:00 → 03:00.
    ['2026-04-05T02:30', 'Australia/Sydney', '2026-04-04T15:30:00Z'],
    ['2026-10-04T02:30', 'Australia/Sydney', '2026-10-03T16:30:00Z'],
    // Samoa skipped 30 Dec 2011 when it moved across the date line (−10 → +14).
    ['2011-12-29T12:00', 'Pacific/Apia', '2011-12-29T22:00:00Z'],
    ['2011-12-30T12:00', 'Pacific/Apia', '2011-12-30T22:00:00Z'],
    ['2011-12-31T12:00', 'Pacific/Apia', '2011-12-30T22:00:00Z'],
    // old names read as their current zones
    ['2026-01-05T09:00', 'Asia/Calcutta', '2026-01-05T03:30:00Z'],
    ['2026-01-05T09:00', 'Asia/Katmandu', '2026-01-05T03:15:00Z'],
    ['2026-07-01T09:00', 'Europe/Kiev', '2026-07-01T06:00:00Z'],
    ['2026-01-05T09:00', 'America/Buenos_Aires', '2026-01-05T12:00:00Z'],
  ])('%s in %s is %s', (local, tz, iso) => {
    expect(toInstant(local, tz)).toBe(Z(iso));
  });

  it.each(['2026-02-29T09:00', '2026-01-05T24:00', '2026-01-05T09:60', '2026-01-05 09:00', '2026-1-5T09:00', ''])(
    'is NaN for the invalid text %j',
    (text) => {
      expect(toInstant(text, 'Europe/Berlin')).toBeNaN();
    },
  );

  it('reads an unknown zone as UTC rather than failing', () => {
    expect(toInstant('2026-01-05T09:00', 'Mars/Olympus')).toBe(Z('2026-01-05T09:00:00Z'));
    expect(toLocal(Z('2026-01-05T09:00:00Z'), 'Mars/Olympus')).toBe('2026-01-05T09:00');
  });

  it('empties its cache once it has reached 50 000 entries', () => {
    clearInstantCache();
    const base = Z('2000-01-01T00:00:00Z');
    const text = (i: number) => new Date(base + i * 60_000).toISOString().slice(0, 16);
    for (let i = 0; i < 50_000; i++) toInstant(text(i), 'UTC');
    expect(instantCacheSize()).toBe(50_000);
    // a repeated lookup is served from the cache and does not grow it
    expect(toInstant(text(123), 'UTC')).toBe(base + 123 * 60_000);
    expect(instantCacheSize()).toBe(50_000);
    // the next new text empties it first
    expect(toInstant(text(50_000), 'UTC')).toBe(base + 50_000 * 60_000);
    expect(instantCacheSize()).toBe(1);
    // and the same zone under two names is cached as two keys with the same answer
    expect(toInstant('2026-01-05T09:00', 'Asia/Calcutta')).toBe(toInstant('2026-01-05T09:00', 'Asia/Kolkata'));
  });
});

describe('toLocal, dateIn and addMinutes', () => {
  it.each([
    ['2026-03-29T01:30:00Z', 'Europe/Berlin', '2026-03-29T03:30'],
    ['2026-10-25T00:30:00Z', 'Europe/Berlin', '2026-10-25T02:30'],
    ['2026-10-25T01:30:00Z', 'Europe/Berlin', '2026-10-25T02:30'],
    ['2026-01-05T03:30:00Z', 'Asia/Calcutta', '2026-01-05T09:00'],
    ['2026-01-05T23:59:00Z', 'Pacific/Kiritimati', '2026-01-06T13:59'],
    ['2026-01-05T23:59:59Z', 'UTC', '2026-01-05T23:59'],
    ['2026-01-01T00:00:00Z', 'America/Los_Angeles', '2025-12-31T16:00'],
  ])('%s in %s shows %s', (iso, tz, local) => {
    expect(toLocal(Z(iso), tz)).toBe(local);
    expect(dateIn(Z(iso), tz)).toBe(local.slice(0, 10));
  });

  it.each([
    // across the Berlin spring gap: 01:30 + 60 min is 03:30 (an hour of clock vanished)
    ['2026-03-29T01:30', 'Europe/Berlin', 60, '2026-03-29T03:30'],
    // across the New York autumn overlap: 00:30 + 120 min is 01:30 EST (clock ran an hour twice)
    ['2026-11-01T00:30', 'America/New_York', 120, '2026-11-01T01:30'],
    ['2026-11-01T00:30', 'America/New_York', 60, '2026-11-01T01:30'],
    ['2026-01-05T23:30', 'Asia/Kolkata', 45, '2026-01-06T00:15'],
    ['2026-01-05T00:15', 'Asia/Kolkata', -30, '2026-01-04T23:45'],
    ['2026-02-28T22:00', 'UTC', 180, '2026-03-01T01:00'],
    ['2028-02-28T22:00', 'UTC', 180, '2028-02-29T01:00'],
  ])('%s in %s plus %i min is %s', (local, tz, minutes, expected) => {
    expect(addMinutes(local, tz, minutes)).toBe(expected);
  });

  it('measures a flight across the date line by its instants', () => {
    // Auckland (+13 in January) 19:00 is 06:00Z; Honolulu (−10) 06:00 the same calendar day is
    // 16:00Z: a 10-hour flight that lands "before" it takes off on the calendar.
    expect(minutesBetween('2026-01-10T19:00', 'Pacific/Auckland', '2026-01-10T06:00', 'Pacific/Honolulu')).toBe(600);
    // back the other way: Honolulu 07:00 (17:00Z) to Auckland 14:00 the next day (01:00Z).
    expect(minutesBetween('2026-01-10T07:00', 'Pacific/Honolulu', '2026-01-11T14:00', 'Pacific/Auckland')).toBe(480);
  });
});

describe('round trip for every zone of the list', () => {
  it('shows back the same wall clock, at its first occurrence', () => {
    const rand = seeded(20260105);
    const from = Z('1975-01-01T00:00:00Z');
    const to = Z('2037-12-31T00:00:00Z');
    const failures: string[] = [];
    for (const tz of zoneList()) {
      for (let i = 0; i < 40; i++) {
        const t = from + Math.floor(rand() * ((to - from) / 60_000)) * 60_000;
        const local = toLocal(t, tz);
        const back = toInstant(local, tz);
        if (toLocal(back, tz) !== local || back > t || t - back >= 86_400_000) failures.push(`${tz} ${local}`);
      }
    }
    expect(failures).toEqual([]);
  });

  it('moves a time inside a gap forward by the size of the gap', () => {
    // Find each forward jump of the wall clock in 2026 minute by minute around the hours where
    // it happens; the first skipped minute must be read as that minute plus the gap.
    const zones = ['Europe/Berlin', 'America/New_York', 'Australia/Lord_Howe', 'America/Santiago', 'America/Havana'];
    const found: string[] = [];
    const failures: string[] = [];
    const wallGap = (a: number, b: number, tz: string) => minutesBetween(toLocal(a, tz), 'UTC', toLocal(b, tz), 'UTC');
    for (const tz of zones) {
      for (let t = Z('2026-01-01T00:00:00Z'); t < Z('2027-01-01T00:00:00Z'); t += 3_600_000) {
        if (wallGap(t, t + 3_600_000, tz) <= 60) continue;
        for (let m = t; m < t + 3_600_000; m += 60_000) {
          const gap = wallGap(m, m + 60_000, tz) - 1;
          if (gap <= 0) continue;
          const missing = addMinutes(toLocal(m, tz), 'UTC', 1);
          found.push(`${tz} ${missing} +${gap}`);
          const shown = toLocal(toInstant(missing, tz), tz);
          if (shown !== addMinutes(missing, 'UTC', gap)) failures.push(`${tz} ${missing} shows ${shown}`);
        }
      }
    }
    expect(failures).toEqual([]);
    expect(found).toContain('Europe/Berlin 2026-03-29T02:00 +60');
    expect(found).toContain('America/New_York 2026-03-08T02:00 +60');
    expect(found).toContain('Australia/Lord_Howe 2026-10-04T02:00 +30');
    expect(found.filter((f) => f.startsWith('America/Havana'))).toHaveLength(1);
    expect(found.filter((f) => f.startsWith('America/Santiago'))).toHaveLength(1);
  });
});

describe('zone names', () => {
  it('maps every old name to a current one, and leaves others alone', () => {
    expect(Object.keys(OLD_ZONE_NAMES)).toHaveLength(18);
    expect(currentZoneName('Asia/Calcutta')).toBe('Asia/Kolkata');
    expect(currentZoneName('Pacific/Truk')).toBe('Pacific/Chuuk');
    expect(currentZoneName('America/Godthab')).toBe('America/Nuuk');
    expect(currentZoneName('Europe/Berlin')).toBe('Europe/Berlin');
    expect(sameZone('Asia/Saigon', 'Asia/Ho_Chi_Minh')).toBe(true);
    expect(sameZone('Asia/Kolkata', 'Asia/Colombo')).toBe(false);
    for (const [old, now] of Object.entries(OLD_ZONE_NAMES)) {
      expect(isValidZone(old)).toBe(true);
      // each old name keeps time exactly as its current name does
      expect(toInstant('2026-07-01T12:00', old)).toBe(toInstant('2026-07-01T12:00', now));
    }
  });

  it('lists every platform zone under its current name, sorted, plus the zones in use', () => {
    const list = zoneList();
    expect(list).toEqual([...list].sort());
    expect(new Set(list).size).toBe(list.length);
    expect(list).toContain('Asia/Kolkata');
    expect(list).toContain('Europe/Kyiv');
    expect(list).toContain('America/Argentina/Buenos_Aires');
    for (const old of Object.keys(OLD_ZONE_NAMES)) expect(list).not.toContain(old);
    expect(list.length).toBeGreaterThan(300);
    const withUsed = zoneList(['Asia/Calcutta', 'UTC', 'Etc/GMT+5']);
    expect(withUsed).toContain('UTC');
    expect(withUsed).toContain('Etc/GMT+5');
    expect(withUsed).not.toContain('Asia/Calcutta');
    expect(withUsed).toEqual([...withUsed].sort());
    expect(withUsed.length).toBe(new Set([...list, 'UTC', 'Etc/GMT+5']).size);
  });

  it.each([
    ['Europe/Berlin', true],
    ['Asia/Calcutta', true],
    ['UTC', true],
    ['Mars/Olympus', false],
    ['', false],
  ])('zone %j is valid: %s', (tz, ok) => {
    expect(isValidZone(tz)).toBe(ok);
  });
});

describe('offset texts', () => {
  it.each([
    [330, 'UTC+5:30'],
    [-180, 'UTC−3'],
    [0, 'UTC+0'],
    [345, 'UTC+5:45'],
    [-570, 'UTC−9:30'],
    [840, 'UTC+14'],
    [-30, 'UTC−0:30'],
  ])('%i minutes reads %s', (minutes, text) => {
    expect(offsetText(minutes)).toBe(text);
  });

  it.each([
    ['Asia/Kolkata', '2026-01-05T00:00:00Z', 'UTC+5:30'],
    ['Asia/Calcutta', '2026-01-05T00:00:00Z', 'UTC+5:30'],
    ['America/Sao_Paulo', '2026-01-05T00:00:00Z', 'UTC−3'],
    ['UTC', '2026-01-05T00:00:00Z', 'UTC+0'],
    ['Europe/London', '2026-01-05T00:00:00Z', 'UTC+0'],
    ['Europe/London', '2026-07-05T00:00:00Z', 'UTC+1'],
    ['America/St_Johns', '2026-01-05T00:00:00Z', 'UTC−3:30'],
    ['Pacific/Chatham', '2026-01-05T00:00:00Z', 'UTC+13:45'],
  ])('%s at %s reads %s', (tz, iso, text) => {
    expect(zoneOffsetText(tz, Z(iso))).toBe(text);
    expect(text.includes('-')).toBe(false);
  });
});

describe('validity', () => {
  it.each([
    ['2026-01-05', true],
    ['2028-02-29', true],
    ['2000-02-29', true],
    ['2026-02-29', false],
    ['1900-02-29', false],
    ['2026-04-31', false],
    ['2026-13-01', false],
    ['2026-00-10', false],
    ['2026-01-00', false],
    ['2026-1-05', false],
    ['26-01-05', false],
    ['2026-01-05T09:00', false],
  ])('date %j is valid: %s', (text, ok) => {
    expect(isValidDate(text)).toBe(ok);
  });

  it.each([
    ['2026-01-05T09:00', true],
    ['2026-01-05T00:00', true],
    ['2026-01-05T23:59', true],
    ['2026-01-05T24:00', false],
    ['2026-01-05T12:60', false],
    ['2026-02-30T12:00', false],
    ['2026-01-05T9:00', false],
    ['2026-01-05', false],
    ['2026-01-05T09:00:00', false],
  ])('local time %j is valid: %s', (text, ok) => {
    expect(isValidLocal(text)).toBe(ok);
  });
});

describe('date arithmetic', () => {
  it.each([
    ['2026-01-05', 1, '2026-01-06'],
    ['2026-02-28', 1, '2026-03-01'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2025-12-31', 1, '2026-01-01'],
    ['2026-01-01', -1, '2025-12-31'],
    ['2026-03-28', 2, '2026-03-30'],
  ])('%s plus %i days is %s', (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
    expect(daysBetween(date, expected)).toBe(n);
  });

  it('lists the dates of a range inclusively', () => {
    expect(datesFrom('2025-12-30', '2026-01-02')).toEqual(['2025-12-30', '2025-12-31', '2026-01-01', '2026-01-02']);
    expect(datesFrom('2026-01-02', '2026-01-01')).toEqual([]);
  });
});

describe('date texts', () => {
  it.each([
    ['2026-01-04', 'Sun 4 Jan', '4 Jan 2026', 'Sunday 4 January', 'Jan 2026'],
    ['2026-01-05', 'Mon 5 Jan', '5 Jan 2026', 'Monday 5 January', 'Jan 2026'],
    ['2025-01-05', 'Sun 5 Jan', '5 Jan 2025', 'Sunday 5 January', 'Jan 2025'],
    ['2026-12-31', 'Thu 31 Dec', '31 Dec 2026', 'Thursday 31 December', 'Dec 2026'],
    ['2028-02-29', 'Tue 29 Feb', '29 Feb 2028', 'Tuesday 29 February', 'Feb 2028'],
    ['2026-09-12', 'Sat 12 Sep', '12 Sep 2026', 'Saturday 12 September', 'Sep 2026'],
  ])('%s reads %s / %s / %s / %s', (date, day, withYear, whole, month) => {
    expect(dayText(date)).toBe(day);
    expect(dateText(date)).toBe(withYear);
    expect(wholeDayText(date)).toBe(whole);
    expect(monthText(date)).toBe(month);
    expect(monthText(date.slice(0, 7))).toBe(month);
    // a local text shows its day
    expect(dayText(`${date}T23:30`)).toBe(day);
  });

  it.each([
    ['2026-01-05', '2026-01-09', '5–9 Jan 2026'],
    ['2026-01-28', '2026-02-03', '28 Jan – 3 Feb 2026'],
    ['2025-12-28', '2026-01-03', '28 Dec 2025 – 3 Jan 2026'],
    ['2026-01-05', '2026-01-05', '5 Jan 2026'],
    ['2026-01-01', '2026-12-31', '1 Jan – 31 Dec 2026'],
  ])('range %s to %s reads %s', (a, b, text) => {
    expect(rangeText(a, b)).toBe(text);
  });

  it.each([
    [0, '0 min'],
    [-5, '0 min'],
    [20, '20 min'],
    [60, '1 h'],
    [180, '3 h'],
    [200, '3 h 20 min'],
    [1440, '1 day'],
    [1440 + 20, '1 day'],
    [1440 + 60 + 20, '1 day 1 h'],
    [2 * 1440, '2 days'],
    [2 * 1440 + 180, '2 days 3 h'],
    [540, '9 h'],
    [29.6, '30 min'],
  ])('%d minutes read %j', (minutes, text) => {
    expect(durationText(minutes)).toBe(text);
  });
});

describe('clock times', () => {
  it.each([
    ['00:00', '00:00', '12:00 am'],
    ['00:30', '00:30', '12:30 am'],
    ['09:05', '09:05', '9:05 am'],
    ['11:59', '11:59', '11:59 am'],
    ['12:00', '12:00', '12:00 pm'],
    ['13:45', '13:45', '1:45 pm'],
    ['23:59', '23:59', '11:59 pm'],
    ['2026-01-05T18:10', '18:10', '6:10 pm'],
  ])('%s reads %s (24h) and %s (12h)', (time, h24, h12) => {
    expect(clockText(time)).toBe(h24);
    expect(clockText(time, '24h')).toBe(h24);
    expect(clockText(time, '12h')).toBe(h12);
    expect(clockFormatter('12h')(time)).toBe(h12);
    expect(clockFormatter('24h')(time)).toBe(h24);
    expect(clockFormatter(null)(time)).toBe(h24);
  });
});

describe('random local texts in a zone', () => {
  it('reads them at most an hour away from the wall clock the zone shows', () => {
    const rand = seeded(7);
    for (let i = 0; i < 2000; i++) {
      const local = `${intIn(rand, 1990, 2035)}-${String(intIn(rand, 1, 12)).padStart(2, '0')}-${String(intIn(rand, 1, 28)).padStart(2, '0')}T${String(intIn(rand, 0, 23)).padStart(2, '0')}:${String(intIn(rand, 0, 59)).padStart(2, '0')}`;
      const tz = ['Europe/Berlin', 'America/New_York', 'Pacific/Apia', 'Asia/Kolkata', 'Australia/Lord_Howe'][i % 5]!;
      const t = toInstant(local, tz);
      expect(Math.abs(minutesBetween(local, 'UTC', toLocal(t, tz), 'UTC'))).toBeLessThanOrEqual(60);
    }
  });
});

describe('calendar arithmetic against the platform’s calendar', () => {
  it('agrees with Date on validity, weekdays, day counts and texts for random days', () => {
    const rand = seeded(1234);
    const day0 = Date.UTC(1800, 0, 1);
    const span = Date.UTC(2300, 0, 1) - day0;
    for (let i = 0; i < 3000; i++) {
      const ms = day0 + Math.floor(rand() * (span / 86_400_000)) * 86_400_000;
      const d = new Date(ms);
      const date = d.toISOString().slice(0, 10);
      expect(isValidDate(date)).toBe(true);
      expect(dayText(date).slice(0, 3)).toBe(['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][d.getUTCDay()]);
      expect(dateText(date)).toBe(`${d.getUTCDate()} ${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getUTCMonth()]} ${d.getUTCFullYear()}`);
      const n = intIn(rand, -800, 800);
      const later = new Date(ms + n * 86_400_000).toISOString().slice(0, 10);
      expect(addDays(date, n)).toBe(later);
      expect(daysBetween(date, later)).toBe(n);
      const minute = intIn(rand, 0, 1439);
      const local = new Date(ms + minute * 60_000).toISOString().slice(0, 16);
      expect(toInstant(local, 'UTC')).toBe(ms + minute * 60_000);
      expect(toLocal(ms + minute * 60_000 + intIn(rand, 0, 59_999), 'UTC')).toBe(local);
    }
  });
});

describe('ISO weeks', () => {
  it.each([
    ['2026-01-01', '2026-W01'],
    ['2021-01-03', '2020-W53'],
    ['2024-12-30', '2025-W01'],
    ['2027-01-01', '2026-W53'],
    ['2025-06-15', '2025-W24'],
    ['2026-12-31', '2026-W53'],
    ['2026-03-10', '2026-W11'],
    ['2026-03-09', '2026-W11'],
    ['2026-03-08', '2026-W10'],
    ['2010-01-03', '2009-W53'],
  ])('%s is in %s', (day, week) => {
    expect(isoWeek(day)).toBe(week);
  });
});

describe('times of day on this machine', () => {
  it.each([
    [20, 30, '24h', '20:30'],
    [20, 30, '12h', '8:30 pm'],
    [0, 5, '12h', '12:05 am'],
    [12, 0, '12h', '12:00 pm'],
    [7, 9, '24h', '07:09'],
    [7, 9, null, '07:09'],
  ])('%i:%i in %s', (h, m, format, text) => {
    expect(machineClockText(new Date(2026, 2, 10, h, m).getTime(), format)).toBe(text);
  });
});
