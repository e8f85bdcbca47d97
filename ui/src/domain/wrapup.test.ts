import { describe as group, expect, it } from 'vitest';
import type { EditResult } from './edits';
import { after, describe } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { ItemRow } from './records';
import { trip } from './testing/fixtures';
import { stay } from './testing/journeyFixtures';
import { reopenWrapUp, saveWrapNote, setStayNote, setVerdict, wrapStays, wrapUp, WRAP_TEXT } from './wrapup';

const TRIP = trip({ name: 'Kerala', wrap_note: 'Old note' });
const HOTEL = stay('h1', 'Sea view', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00', { stay_verdict: 'again', stay_note: 'Room 4' });
const LODGE = stay('h2', 'Lodge', 'munnar', '2026-01-07T14:00', '2026-01-08T11:00');

async function store() {
  return loadedStore({ trip: [TRIP], item: [HOTEL, LODGE] });
}

function ok(result: EditResult) {
  if (!result.ok) throw new Error(`refused: ${result.error}`);
  return result;
}

group('wrap-up of stays', () => {
  it.each([
    ['marks a verdict', LODGE, 'not_again', 'Marked “Lodge”: Not again', { stay_verdict: 'not_again', stay_note: '' }],
    ['changes a verdict and keeps the note', HOTEL, 'maybe', 'Marked “Sea view”: Maybe', { stay_verdict: 'maybe', stay_note: 'Room 4' }],
    ['clearing the verdict clears the note', HOTEL, null, 'Cleared Stay again for “Sea view”', { stay_verdict: null, stay_note: '' }],
  ] as const)('%s', async (_name, plan, verdict, expectedLabel, fields) => {
    const db = await store();
    const e = ok(setVerdict(db, plan, verdict));
    expect(e.label).toBe(expectedLabel);
    expect(after(e.changes, 'item', plan.id)).toMatchObject(fields);
  });

  it.each([
    ['saves a trimmed note', HOTEL, '  Ask for the sea side  ', { ok: true, note: 'Ask for the sea side' }],
    ['refuses more than 200 characters', HOTEL, 'x'.repeat(201), { ok: false, error: WRAP_TEXT.stayNoteTooLong }],
    ['takes exactly 200 characters', HOTEL, 'x'.repeat(200), { ok: true, note: 'x'.repeat(200) }],
    ['refuses a note without a verdict', LODGE, 'Noisy', { ok: false, error: WRAP_TEXT.noteNeedsVerdict }],
    ['does nothing when unchanged', HOTEL, 'Room 4 ', { ok: false, error: '' }],
  ] as const)('stay note: %s', async (_name, plan, note, expected) => {
    const db = await store();
    const r = setStayNote(db, plan as ItemRow, note);
    if (expected.ok) {
      const e = ok(r);
      expect(e.label).toBe(`Saved the note on “${plan.title}”`);
      expect(after(e.changes, 'item', plan.id).stay_note).toBe(expected.note);
    } else {
      expect(r).toEqual({ ok: false, error: expected.error });
    }
  });

  it('lists the trip’s live stays that happened, by check-in', () => {
    const skipped = stay('h3', 'Skipped', 'kochi', '2026-01-04T14:00', '2026-01-05T11:00', { status: 'skipped' });
    const other = stay('h4', 'Other trip', 'kochi', '2026-01-04T14:00', '2026-01-05T11:00', { trip_id: 'trip-2' });
    expect(wrapStays('trip-1', [LODGE, skipped, other, HOTEL]).map((p) => p.id)).toEqual(['h1', 'h2']);
  });
});

group('wrapping up the trip', () => {
  it('stores the note and today, then opens again keeping the note', async () => {
    const db = await store();
    const e = ok(wrapUp(db, TRIP, '  Book the houseboat early. ', '2026-01-12'));
    expect(e.label).toBe('Wrapped up Kerala');
    expect(after(e.changes, 'trip', 'trip-1')).toMatchObject({ wrap_note: 'Book the houseboat early.', wrapped_at: '2026-01-12' });
    db.commit(e.label, e.changes);
    const back = ok(reopenWrapUp(db, TRIP));
    expect(back.label).toBe('Opened the wrap-up of Kerala again');
    expect(describe(back.changes)).toEqual(['edit trip trip-1 wrapped_at']);
    expect(after(back.changes, 'trip', 'trip-1')).toMatchObject({ wrap_note: 'Book the houseboat early.', wrapped_at: null });
  });

  it.each([
    ['2 000 characters are fine', 'y'.repeat(2000), true],
    ['2 001 are not', 'y'.repeat(2001), false],
  ])('note for the next trip: %s', async (_name, note, fine) => {
    const db = await store();
    const saved = saveWrapNote(db, TRIP, note);
    const wrapped = wrapUp(db, TRIP, note, '2026-01-12');
    expect([saved.ok, wrapped.ok]).toEqual([fine, fine]);
    if (!saved.ok) expect(saved.error).toBe('Keep the note under 2000 characters.');
    if (saved.ok) expect(saved.label).toBe('Saved the note for next time');
  });
});
