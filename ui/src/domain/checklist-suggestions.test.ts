import { describe as group, expect, it } from 'vitest';
import {
  SUGGESTION_TEXT,
  addSuggestion,
  dismissSuggestion,
  dismissedKey,
  readDismissed,
  suggestions,
  type SuggestionInput,
} from './checklist-suggestions';
import { checkItem, dueDate, itemForm } from './checklists';
import { NOW_ISO, after, item, link, person } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { ChecklistItemRow } from './records';
import { plan, trip } from './testing/fixtures';

const T = trip({ start_date: '2026-03-10', end_date: '2026-03-20' });
const flight = (id: string, title: string, date: string, extra = {}) =>
  plan({ id, type: 'flight', title, start_local: `${date}T09:00`, end_local: `${date}T13:00`, ...extra });
const stay = (id: string, booking: 'booked' | 'to_book') =>
  plan({ id, type: 'stay', start_local: '2026-03-10T14:00', end_local: '2026-03-15T11:00', booking_status: booking });

const PLANS = [
  flight('back', 'Bangkok → Kochi', '2026-03-20'),
  flight('out', 'Kochi → Bangkok', '2026-03-10'),
  flight('old', 'Earlier flight', '2026-02-20'),
  flight('skip', 'Skipped flight', '2026-03-15', { status: 'skipped' }),
  flight('gone', 'Deleted flight', '2026-03-15', { deleted_at: NOW_ISO }),
  stay('s1', 'booked'),
  stay('s2', 'booked'),
  stay('s3', 'to_book'),
];
const PEOPLE = [
  person('asha', 'Asha Rao'),
  person('kabir', 'Kabir Rao', { kind: 'child', birth_date: '2019-05-01' }),
  person('tara', 'Tara', { kind: 'child', birth_date: '2025-06-01' }),
  person('ravi', 'Ravi', { kind: 'child', deleted_at: NOW_ISO }),
];

const input = (over: Partial<SuggestionInput> = {}): SuggestionInput => ({
  trip: T, plans: PLANS, items: [], links: PEOPLE.map((p) => link(p.id)), people: PEOPLE, abroad: true, dismissed: null,
  today: '2026-03-01', ...over,
});
const keys = (over: Partial<SuggestionInput> = {}) => suggestions(input(over)).map((s) => s.key);

group('suggestions from the plan', () => {
  it('offers web check-in for each flight still to come, in order, due the day before it', () => {
    const list = suggestions(input());
    expect(list).toEqual([
      { key: 'checkin:out', text: 'Web check-in for Kochi → Bangkok', reason: 'your flight on Tue 10 Mar', dueDays: 1, personId: null },
      { key: 'checkin:back', text: 'Web check-in for Bangkok → Kochi', reason: 'your flight on Fri 20 Mar', dueDays: -9, personId: null },
      { key: 'kid:kabir', text: 'Pack Kabir’s essentials', reason: 'a child is on the trip', dueDays: 1, personId: 'kabir' },
    ]);
    expect(SUGGESTION_TEXT.heading).toBe('Suggested from your plan · nothing is added until you press Add');
    // a flight today still counts; once its day is past it does not
    expect(keys({ today: '2026-03-20' })).toEqual(['checkin:back', 'kid:kabir', 'kid:tara']);
  });

  it('drops web check-in as soon as an item mentions it, and after it is dismissed', () => {
    const mentions = [item('w', 'Web check-in and download boarding passes', 1)];
    expect(keys({ items: mentions })).toEqual(['kid:kabir', 'kid:tara', 'confirmations']);
    expect(keys({ items: [item('w', 'do the WEB CHECK IN', 1)] })).toEqual(['kid:kabir', 'kid:tara', 'confirmations']);
    expect(keys({ dismissed: '["checkin:out"]' })).toEqual(['checkin:back', 'kid:kabir', 'kid:tara']);
    expect(keys({ items: [item('w', 'Web check-in', 1, { deleted_at: NOW_ISO })] })).toEqual(['checkin:out', 'checkin:back', 'kid:kabir']);
  });

  it('offers essentials per child or infant, unless the toddler template is on the trip', () => {
    const noFlights = { dismissed: '["checkin:out","checkin:back"]' };
    const list = suggestions(input(noFlights));
    expect(list[1]).toEqual({ key: 'kid:tara', text: 'Pack Tara’s essentials', reason: 'an infant is on the trip', dueDays: 1, personId: 'tara' });
    const toddler = [item('t', 'Wipes', 1, { template_id: 'tpl-toddler' })];
    expect(keys({ ...noFlights, items: toddler })).toEqual(['confirmations', 'roaming']);
    const sameText = [item('k', 'pack kabir’s essentials', 1)];
    expect(keys({ ...noFlights, items: sameText })).toEqual(['kid:tara', 'confirmations', 'roaming']);
  });

  it('asks to save booked hotels’ confirmations, and to set up roaming abroad', () => {
    const only = { dismissed: '["checkin:out","checkin:back","kid:kabir","kid:tara"]' };
    expect(suggestions(input(only))).toEqual([
      { key: 'confirmations', text: 'Save the 2 hotel confirmations on your phone', reason: '2 hotels booked', dueDays: 1, personId: null },
      { key: 'roaming', text: 'Set up international roaming or an eSIM', reason: 'the trip goes abroad', dueDays: 3, personId: null },
    ]);
    const one = suggestions(input({ ...only, plans: [stay('s1', 'booked'), stay('s3', 'to_book')] }));
    expect(one[0]).toMatchObject({ text: 'Save the hotel confirmation on your phone', reason: '1 hotel booked' });
    expect(keys({ ...only, items: [item('c', 'Print booking confirmations', 1)] })).toEqual(['roaming']);
    expect(keys({ ...only, items: [item('e', 'Buy an eSIM', 1)] })).toEqual(['confirmations']);
    expect(keys({ ...only, items: [item('r', 'Call bank about ROAMING', 1)] })).toEqual(['confirmations']);
    expect(keys({ ...only, abroad: false })).toEqual(['confirmations']);
    expect(keys({ ...only, plans: [stay('s3', 'to_book')] })).toEqual(['roaming']);
  });

  it('has nothing to suggest once the trip has ended', () => {
    expect(keys({ today: '2026-03-21' })).toEqual([]);
  });

  it('reads the dismissed keys, and adds to them', async () => {
    expect(readDismissed('["a","b",3]')).toEqual(['a', 'b']);
    expect(readDismissed('{"a":1}')).toEqual([]);
    expect(readDismissed('oops')).toEqual([]);
    expect(readDismissed(undefined)).toEqual([]);
    const store = await loadedStore({});
    const d = dismissSuggestion(store, 'trip-1', 'kid:kabir', '["roaming"]');
    expect(d).toMatchObject({ ok: true, label: 'Dismissed a suggestion' });
    if (!d.ok) throw new Error();
    expect(after(d.changes, 'setting', dismissedKey('trip-1')).value).toBe('["roaming","kid:kabir"]');
    const again = dismissSuggestion(store, 'trip-1', 'roaming', 'broken');
    if (!again.ok) throw new Error();
    expect(after(again.changes, 'setting', 'dismissed_suggestions:trip-1').value).toBe('["roaming"]');
    expect(SUGGESTION_TEXT.dismiss('Set up international roaming or an eSIM')).toBe('Don’t suggest “Set up international roaming or an eSIM”');
  });

  it('adds a suggestion at the end of the first list, for its person, with its due days', async () => {
    const items = [item('a', 'Passports', 5, { list_name: 'Documents' }), item('b', 'Swimwear', 2, { list_name: 'Beach' })];
    const store = await loadedStore({ checklist_item: items });
    const kid = suggestions(input({ dismissed: '["checkin:out","checkin:back"]' }))[0]!;
    const added = addSuggestion(store, 'trip-1', kid, items);
    expect(added).toMatchObject({ ok: true, label: 'Added a checklist item', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'checklist_item', 'id-1')).toMatchObject({
      list_name: 'Beach', grp: '', text: 'Pack Kabir’s essentials', qty: 1, person_id: 'kabir', due_days: 1, sort: 6, done: 0,
    });
    const first = addSuggestion(store, 'trip-1', kid, []);
    if (!first.ok) throw new Error();
    expect(after(first.changes, 'checklist_item', 'id-2')).toMatchObject({ list_name: 'My list', sort: 1 });
  });

  it('keeps a later flight’s web check-in due the day before it, through the item editor too', async () => {
    const store = await loadedStore({});
    const back = suggestions(input()).find((x) => x.key === 'checkin:back')!;
    const added = addSuggestion(store, 'trip-1', back, []);
    if (!added.ok) throw new Error();
    const stored = after(added.changes, 'checklist_item', added.id) as unknown as ChecklistItemRow;
    expect(dueDate(T, stored)).toBe('2026-03-19');
    // opened in the editor and saved without a change, it keeps its due date
    const saved = checkItem(itemForm(stored));
    expect(saved).toMatchObject({ ok: true, values: { due_days: stored.due_days } });
    if (!saved.ok) throw new Error();
    expect(dueDate(T, saved.values)).toBe('2026-03-19');
  });
});
