import { describe, expect, it } from 'vitest';
import type { TripRow } from './records';
import { binText, chooseTrip, daysLeftInBin } from './trips';

describe('the trip to open', () => {
  const trip = (id: string, start: string, end: string, extra: Partial<TripRow> = {}) =>
    ({ id, start_date: start, end_date: end, summary_only: 0, deleted_at: null, ...extra }) as TripRow;

  it.each<[string, TripRow[], string | null]>([
    ['no trips', [], null],
    ['the running one over the one starting tomorrow', [trip('next', '2026-03-11', '2026-03-15'), trip('now', '2026-03-08', '2026-03-12')], 'now'],
    ['a trip ending today', [trip('ends', '2026-03-01', '2026-03-10')], 'ends'],
    ['a trip starting today', [trip('starts', '2026-03-10', '2026-03-12'), trip('later', '2026-03-11', '2026-03-12')], 'starts'],
    ['the earliest coming trip', [trip('late', '2026-05-01', '2026-05-03'), trip('soon', '2026-04-01', '2026-04-03')], 'soon'],
    ['never a summary-only trip', [trip('past', '2026-03-01', '2026-03-20', { summary_only: 1 }), trip('soon', '2026-04-01', '2026-04-03')], 'soon'],
    ['never a deleted trip', [trip('gone', '2026-03-01', '2026-03-20', { deleted_at: '2026-03-09T00:00:00.000Z' })], null],
    ['nothing when every trip is over', [trip('old', '2025-01-01', '2025-01-05')], null],
    ['the first of two running trips', [trip('a', '2026-03-01', '2026-03-20'), trip('b', '2026-03-05', '2026-03-10')], 'a'],
  ])('%s', (_what, trips, expected) => {
    expect(chooseTrip(trips, '2026-03-10')?.id ?? null).toBe(expected);
  });
});

describe('recently deleted', () => {
  it.each([
    ['2026-02-09T10:00:00.000Z', 1, 'Deleted for good in 1 day'],
    ['2026-02-08T23:59:59.999Z', 0, 'Deleted for good in 0 days'],
    ['2026-02-01T00:00:00.000Z', 0, 'Deleted for good in 0 days'],
    ['2026-03-10T00:00:00.000Z', 30, 'Deleted for good in 30 days'],
    ['2026-03-08T00:00:00.000Z', 28, 'Deleted for good in 28 days'],
  ])('a trip deleted at %s is kept %i more days', (deletedAt, days, text) => {
    expect(daysLeftInBin(deletedAt, '2026-03-10')).toBe(days);
    expect(binText(days)).toBe(text);
  });
});
