// The wrap-up after a trip: a verdict on each stay ("Stay again", "Maybe", "Not again") with a
// short note for next time, a note for the next trip, and marking the trip wrapped up (or
// opening its wrap-up again). Each action is one edit with its change label.

import { edit, refuse, type ChangeMaker, type EditResult } from './edits';
import { label } from './labels';
import { isActive, STAY_NOTE_MAX, STAY_VERDICT_LABELS } from './plans';
import type { ItemRow, StayVerdict, TripRow } from './records';

export const WRAP_NOTE_MAX = 2000;

export const WRAP_TEXT = {
  heading: 'Wrap up this trip',
  lead: 'How were the places you stayed? Notes here come back when you plan a trip to the same places.',
  stays: 'Where you stayed',
  noStays: 'No stays on this trip.',
  stayNote: 'Note for next time',
  tripNote: 'A note for your next trip',
  wrapButton: 'Wrap up',
  saveNote: 'Save note',
  reopen: 'Open the wrap-up again',
  wrapped: (day: string) => `Wrapped up ${day}`,
  stayNoteTooLong: `Keep the note under ${STAY_NOTE_MAX} characters.`,
  tripNoteTooLong: `Keep the note under ${WRAP_NOTE_MAX} characters.`,
  noteNeedsVerdict: 'Choose Stay again, Maybe or Not again first.',
} as const;

/** The stays of a trip the wrap-up asks about (live, not marked as didn’t happen), by check-in. */
export function wrapStays(tripId: string, plans: readonly ItemRow[]): ItemRow[] {
  return plans
    .filter((p) => p.trip_id === tripId && p.type === 'stay' && isActive(p))
    .sort((a, b) => (a.start_local < b.start_local ? -1 : a.start_local > b.start_local ? 1 : a.id < b.id ? -1 : 1));
}

/** Marks a stay with a verdict, or clears it (clearing the verdict clears the note). */
export function setVerdict(store: ChangeMaker, stay: Pick<ItemRow, 'id' | 'title' | 'stay_verdict'>, verdict: StayVerdict | null): EditResult {
  if (verdict === stay.stay_verdict) return refuse('');
  if (verdict === null) {
    return edit(label.plan.clearedVerdict(stay.title), [store.patch('item', stay.id, { stay_verdict: null, stay_note: '' })]);
  }
  return edit(label.plan.verdict(stay.title, STAY_VERDICT_LABELS[verdict]), [store.patch('item', stay.id, { stay_verdict: verdict })]);
}

/** Saves a stay's note for next time (kept only with a verdict; at most 200 characters). */
export function setStayNote(store: ChangeMaker, stay: Pick<ItemRow, 'id' | 'title' | 'stay_verdict' | 'stay_note'>, note: string): EditResult {
  const text = note.trim();
  if (text.length > STAY_NOTE_MAX) return refuse(WRAP_TEXT.stayNoteTooLong);
  if (stay.stay_verdict === null && text !== '') return refuse(WRAP_TEXT.noteNeedsVerdict);
  if (text === stay.stay_note) return refuse('');
  return edit(label.plan.savedNote(stay.title), [store.patch('item', stay.id, { stay_note: text })]);
}

function checkTripNote(note: string): string | null {
  return note.trim().length > WRAP_NOTE_MAX ? WRAP_TEXT.tripNoteTooLong : null;
}

/** Saves the note for the next trip without wrapping up. */
export function saveWrapNote(store: ChangeMaker, trip: Pick<TripRow, 'id' | 'wrap_note'>, note: string): EditResult {
  const bad = checkTripNote(note);
  if (bad) return refuse(bad);
  const text = note.trim();
  if (text === trip.wrap_note) return refuse('');
  return edit(label.trip.savedNextTime(), [store.patch('trip', trip.id, { wrap_note: text })]);
}

/** Wraps the trip up: stores the note and today as `wrapped_at`. */
export function wrapUp(store: ChangeMaker, trip: Pick<TripRow, 'id' | 'name'>, note: string, today: string): EditResult {
  const bad = checkTripNote(note);
  if (bad) return refuse(bad);
  return edit(label.trip.wrapped(trip.name), [store.patch('trip', trip.id, { wrap_note: note.trim(), wrapped_at: today })]);
}

/** Opens the wrap-up again (the note stays). */
export function reopenWrapUp(store: ChangeMaker, trip: Pick<TripRow, 'id' | 'name'>): EditResult {
  return edit(label.trip.reopenedWrap(trip.name), [store.patch('trip', trip.id, { wrapped_at: null })]);
}
