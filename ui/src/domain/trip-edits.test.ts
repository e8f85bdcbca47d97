import { describe as group, expect, it } from 'vitest';
import { after, budget, describe, item, link, person, rate } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { ItemRow, TripPlaceRow } from './records';
import { plan, trip } from './testing/fixtures';
import {
  addPlace,
  changeKind,
  checkPastTrip,
  checkTrip,
  duplicateCounts,
  duplicateEnd,
  duplicateForm,
  duplicateTrip,
  editTripForm,
  endAfterStartMoved,
  movePlansOffer,
  newTripForm,
  placeChanges,
  savePastTrip,
  saveTrip,
  shiftLocal,
  type TripForm,
} from './trip-edits';

const TODAY = '2026-03-10';
const STAMP = '2026-01-01T00:00:00.000Z';

function form(fields: Partial<TripForm> = {}): TripForm {
  return {
    name: 'Kerala',
    start: '2026-04-10',
    end: '2026-04-16',
    currency: 'INR',
    color: '#0B7A75',
    kind: 'personal',
    notes: '',
    ticks: new Map(),
    ...fields,
  };
}

group('a new trip', () => {
  it('starts a month ahead for a week, in the home currency, with the next colour and everyone saved', () => {
    const people = [person('a', 'Asha', { sort: 1 }), person('r', 'Ravi', { sort: 0, weight: 0.5 }), person('x', 'Gone', { deleted_at: STAMP })];
    const f = newTripForm({ today: TODAY, homeCurrency: 'EUR', tripsEver: 8, people });
    expect(f).toMatchObject({ start: '2026-04-09', end: '2026-04-15', currency: 'EUR', color: '#4C55C7', kind: 'personal', name: '' });
    expect([...f.ticks]).toEqual([
      ['r', '0.5'],
      ['a', '1'],
    ]);
    expect(newTripForm({ today: TODAY, homeCurrency: '', tripsEver: 0, people: [] }).currency).toBe('INR');
  });

  it.each([
    ['a shorter trip keeps its length', '2026-04-10', '2026-04-12', '2026-05-01', '2026-05-03'],
    ['a one-day trip stays one day', '2026-04-10', '2026-04-10', '2026-04-01', '2026-04-01'],
    ['an end before the old start stays', '2026-04-10', '2026-04-01', '2026-04-20', '2026-04-01'],
    ['a missing end stays missing', '2026-04-10', '', '2026-04-20', ''],
    ['a cleared start leaves the end', '2026-04-10', '2026-04-12', '', '2026-04-12'],
  ])('moving the start: %s', (_what, oldStart, oldEnd, newStart, end) => {
    expect(endAfterStartMoved(oldStart, oldEnd, newStart)).toBe(end);
  });
});

group('trip checks', () => {
  it.each<[string, Partial<TripForm>, Record<string, string>]>([
    ['a good form', {}, {}],
    ['no name', { name: '   ' }, { name: 'Enter a trip name.' }],
    ['a long name', { name: 'x'.repeat(201) }, { name: 'Keep a trip name under 200 characters.' }],
    ['a name of 200', { name: 'x'.repeat(200) }, {}],
    ['no dates', { start: '', end: '' }, { start: 'Choose a start date.', end: 'Choose an end date.' }],
    ['a half-typed date', { start: '2026-02-30' }, { start: 'Choose a start date.' }],
    ['end before start', { end: '2026-04-09' }, { end: 'The end date is before the start date.' }],
    ['366 days', { start: '2026-01-01', end: '2027-01-01' }, {}],
    ['367 days', { start: '2026-01-01', end: '2027-01-02' }, { end: 'A trip can be at most 366 days.' }],
    ['no currency', { currency: '' }, { currency: 'Choose a currency.' }],
    ['long notes', { notes: 'n'.repeat(5001) }, { notes: 'Keep notes under 5000 characters.' }],
    [
      'a bad cost share',
      { ticks: new Map([['a', '1'], ['b', '11']]) },
      { 'share:b': 'Use a cost share from 0 to 10, with at most 2 decimal places (for example 0.5).' },
    ],
  ])('%s', (_what, fields, errors) => {
    const r = checkTrip(form(fields));
    expect(r.ok ? {} : r.errors).toEqual(errors);
  });
});

group('saving a trip', () => {
  it('creates the trip with its travellers in one edit', async () => {
    const store = await loadedStore({ person: [person('a', 'Asha')] });
    const r = saveTrip(store, { trip: null, form: form({ name: ' Kerala ', ticks: new Map([['a', '0.5']]) }), homeCurrency: 'INR', links: [], plans: [], movePlans: true });
    if (!r.ok) throw new Error(r.error);
    expect(r.label).toBe('Created Kerala');
    expect(describe(r.changes)).toEqual(['new trip id-1', 'new trip_traveller id-2']);
    expect(after(r.changes, 'trip', 'id-1')).toMatchObject({
      name: 'Kerala',
      home_currency: 'INR',
      status: 'planned',
      summary_only: 0,
      wrapped_at: null,
      kind: 'personal',
    });
    expect(after(r.changes, 'trip_traveller', 'id-2')).toMatchObject({ trip_id: 'id-1', person_id: 'a', weight: 0.5 });
  });

  it('refuses a bad form with the sentence of each field', async () => {
    const store = await loadedStore({});
    const r = saveTrip(store, { trip: null, form: form({ name: '' }), homeCurrency: 'INR', links: [], plans: [], movePlans: false });
    expect(r).toMatchObject({ ok: false, error: 'Enter a trip name.', errors: { name: 'Enter a trip name.' } });
  });

  const kerala = trip({ id: 'trip-1', start_date: '2026-03-10', end_date: '2026-03-14' });
  const morning = plan({ id: 'p-walk', type: 'activity', start_local: '2026-03-10T09:00', end_local: '2026-03-10T11:00', start_tz: 'Asia/Kolkata' });
  const flight = plan({ id: 'p-fly', type: 'flight', start_local: '2026-03-14T23:30', start_tz: 'Asia/Kolkata', end_local: '2026-03-15T06:10', end_tz: 'Asia/Dubai' });
  const gone = plan({ id: 'p-gone', type: 'activity', start_local: '2026-03-11T09:00', end_local: '2026-03-11T10:00', deleted_at: STAMP });
  const plans: ItemRow[] = [morning, flight, gone];

  it.each([
    ['two days later', '2026-03-12', 'Move the trip’s 2 plans 2 days later too, keeping their times'],
    ['one day earlier', '2026-03-09', 'Move the trip’s 2 plans one day earlier too, keeping their times'],
    ['the same start', '2026-03-10', null],
    ['no start', '', null],
  ])('offers to move the plans %s', (_what, start, text) => {
    expect(movePlansOffer(kerala, plans, start)?.text ?? null).toBe(text);
  });

  it('offers nothing for a trip without live plans', () => {
    expect(movePlansOffer(kerala, [gone], '2026-03-12')).toBeNull();
  });

  it.each([
    ['2026-03-10T09:00', 2, '2026-03-12T09:00'],
    ['2026-02-28T23:59', 1, '2026-03-01T23:59'],
    ['2026-03-01T00:00', -1, '2026-02-28T00:00'],
    ['', 3, ''],
  ])('%s moved %i days is %s', (local, days, moved) => {
    expect(shiftLocal(local, days)).toBe(moved);
  });

  it('moves every live plan with the start, keeping clock times and zones, when ticked', async () => {
    const store = await loadedStore({ trip: [kerala], item: plans, person: [person('a', 'Asha')], trip_traveller: [link('a')] });
    const input = {
      trip: kerala,
      form: { ...editTripForm(kerala, [link('a')], [person('a', 'Asha')]), start: '2026-03-12', end: '2026-03-16' },
      homeCurrency: 'INR',
      links: [link('a')],
      plans,
    };
    const r = saveTrip(store, { ...input, movePlans: true });
    if (!r.ok) throw new Error(r.error);
    expect(r.label).toBe('Edited Kerala');
    expect(describe(r.changes)).toEqual(['edit trip trip-1 start_date,end_date', 'edit item p-walk start_local,end_local', 'edit item p-fly start_local,end_local']);
    expect(after(r.changes, 'item', 'p-walk')).toMatchObject({ start_local: '2026-03-12T09:00', end_local: '2026-03-12T11:00', start_tz: 'Asia/Kolkata' });
    expect(after(r.changes, 'item', 'p-fly')).toMatchObject({ start_local: '2026-03-16T23:30', end_local: '2026-03-17T06:10', end_tz: 'Asia/Dubai' });

    const still = saveTrip(store, { ...input, movePlans: false });
    if (!still.ok) throw new Error(still.error);
    expect(describe(still.changes)).toEqual(['edit trip trip-1 start_date,end_date']);
  });

  it('updates, revives and drops traveller links with the trip', async () => {
    const links = [link('a', { weight: 1 }), link('b', { id: 'tt-b', deleted_at: STAMP }), link('c')];
    const people = [person('a', 'Asha'), person('b', 'Bina'), person('c', 'Chetan')];
    const store = await loadedStore({ trip: [kerala], trip_traveller: links, person: people });
    const f = { ...editTripForm(kerala, links, people), ticks: new Map([['a', '0.5'], ['b', '1']]) };
    const r = saveTrip(store, { trip: kerala, form: f, homeCurrency: 'INR', links, plans: [], movePlans: true });
    if (!r.ok) throw new Error(r.error);
    expect(describe(r.changes)).toEqual(['edit trip trip-1', 'edit trip_traveller tt-a weight', 'edit trip_traveller tt-b deleted_at', 'edit trip_traveller tt-c deleted_at']);
  });
});

group('past trips', () => {
  const base = { name: 'Andaman 2025', start: '2025-12-01', end: '2025-12-06', total: '', notes: '' };
  it.each<[string, Partial<typeof base>, Record<string, string>]>([
    ['a good one', {}, {}],
    ['ending today', { end: TODAY, start: '2026-03-08' }, {}],
    ['ending tomorrow', { end: '2026-03-11', start: '2026-03-08' }, { end: 'A past trip must have ended. Use New trip for one that’s coming up.' }],
    ['a negative total', { total: '-500' }, { total: 'The total can’t be negative.' }],
    ['a total that is not a number', { total: 'lots' }, { total: 'Use digits only, for example 1200 or 12.50.' }],
    ['no name, no end', { name: '', end: '' }, { name: 'Enter a trip name.', end: 'Choose an end date.' }],
  ])('%s', (_what, fields, errors) => {
    const r = checkPastTrip({ ...base, ...fields }, TODAY, 'INR');
    expect(r.ok ? {} : r.errors).toEqual(errors);
  });

  it('reads the total in the home currency', () => {
    const r = checkPastTrip({ ...base, total: '₹45,000' }, TODAY, 'INR');
    expect(r.ok && r.values.total).toBe(4_500_000);
  });

  it('is stored as a summary with its total and places in order', async () => {
    const store = await loadedStore({});
    const r = savePastTrip(store, { trip: null, form: { ...base, total: '45000' }, today: TODAY, homeCurrency: 'INR', tripsEver: 3, cityIds: ['c-port-blair', 'c-havelock'], places: [] });
    if (!r.ok) throw new Error(r.error);
    expect(r.label).toBe('Added past trip Andaman 2025');
    expect(after(r.changes, 'trip', 'id-1')).toMatchObject({ summary_only: 1, summary_total_minor: 4_500_000, color: '#9B3E8F', home_currency: 'INR', main_currency: 'INR' });
    expect(r.changes.filter((c) => c.table === 'trip_place').map((c) => [c.after!['city_id'], c.after!['sort']])).toEqual([
      ['c-port-blair', 0],
      ['c-havelock', 1],
    ]);
  });

  it.each([
    ['a new town', { key: 'g:3', geonameId: 3 }, ['c:a', 'g:2', 'g:3']],
    ['the same saved town', { key: 'c:a', geonameId: 1 }, ['c:a', 'g:2']],
    ['a list row of a town saved already', { key: 'g:1', geonameId: 1 }, ['c:a', 'g:2']],
    ['the same list row', { key: 'g:2', geonameId: 2 }, ['c:a', 'g:2']],
    ['a second place typed by hand', { key: 'new:Havelock', geonameId: null }, ['c:a', 'g:2', 'new:Havelock']],
  ])('picking %s for the places', (_what, town, keys) => {
    const list = [{ key: 'c:a', geonameId: 1 }, { key: 'g:2', geonameId: 2 }];
    expect(addPlace(list, town).map((t) => t.key)).toEqual(keys);
  });

  it('keeps, re-sorts, revives and drops place rows', async () => {
    const row = (id: string, cityId: string, sort: number, deleted: string | null = null): TripPlaceRow => ({
      id, trip_id: 'trip-1', city_id: cityId, sort, created_at: STAMP, updated_at: STAMP, deleted_at: deleted,
    });
    const rows = [row('pl-a', 'a', 0), row('pl-b', 'b', 1), row('pl-c', 'c', 5, STAMP), row('pl-d', 'd', 3)];
    const store = await loadedStore({ trip_place: rows });
    expect(describe(placeChanges(store, 'trip-1', rows, ['b', 'a', 'c', 'e', 'a']))).toEqual([
      'edit trip_place pl-b sort',
      'edit trip_place pl-a sort',
      'edit trip_place pl-c sort,deleted_at',
      'new trip_place id-1',
      'edit trip_place pl-d deleted_at',
    ]);
  });
});

group('duplicating', () => {
  const src = trip({ id: 'trip-1', name: 'Goa', start_date: '2026-03-10', end_date: '2026-03-14', budget_minor: 5_000_000, wrapped_at: '2026-03-20', wrap_note: 'Go in winter', kind: 'family' });
  const hotel = plan({
    id: 'p-hotel', type: 'stay', title: 'Sea View', start_local: '2026-03-10T14:00', end_local: '2026-03-12T11:00',
    booking_status: 'booked', booking_ref: 'AB12', planned_minor: 1_000_000, planned_currency: 'INR', pay_by: '2026-03-01',
    paid_minor: 300_000, paid_by: 'a', cancel_by: '2026-03-05', stay_verdict: 'again', stay_note: 'Lovely', status: 'done',
    actual_start: '2026-03-10T15:00',
  });
  const source = {
    trip: src,
    plans: [hotel, plan({ id: 'p-old', type: 'activity', start_local: '2026-03-11T09:00', end_local: '2026-03-11T10:00', deleted_at: STAMP })],
    links: [link('a'), link('b', { deleted_at: STAMP })],
    budgets: [budget('b-food', 'cat-food', 1_000_000)],
    rates: [rate('r-usd', 'USD', '83.1')],
    checklist: [item('ck-1', 'Sunscreen', 0, { done: 1 })],
  };

  it('starts from the trip’s name and a month ahead, and counts what can be copied', () => {
    expect(duplicateForm(src, TODAY)).toEqual({ name: 'Goa (copy)', start: '2026-04-09', plan: true, budget: true, checklists: true, rates: false });
    expect(duplicateCounts(source)).toEqual({ plans: 1, budgets: 1, rates: 1, items: 1 });
    expect(duplicateEnd(src, '2026-04-09')).toBe('2026-04-13');
    expect(duplicateEnd(src, '')).toBeNull();
  });

  it('copies a booked, part-paid hotel as still to book with nothing paid, moved with the dates', async () => {
    const store = await loadedStore({ trip: [src], item: source.plans });
    const r = duplicateTrip(store, source, { name: 'Goa again', start: '2026-12-01', plan: true, budget: true, checklists: true, rates: false });
    if (!r.ok) throw new Error(r.error);
    expect(r.label).toBe('Duplicated Goa as Goa again');
    expect(describe(r.changes)).toEqual(['new trip id-1', 'new trip_traveller id-2', 'new item id-3', 'new budget id-4', 'new checklist_item id-5']);
    expect(after(r.changes, 'trip', 'id-1')).toMatchObject({
      start_date: '2026-12-01', end_date: '2026-12-05', budget_minor: 5_000_000, wrapped_at: null, wrap_note: '', kind: 'family', status: 'planned', summary_only: 0,
    });
    expect(after(r.changes, 'item', 'id-3')).toMatchObject({
      trip_id: 'id-1', title: 'Sea View', start_local: '2026-12-01T14:00', end_local: '2026-12-03T11:00', booking_status: 'to_book', booking_ref: '',
      planned_minor: 1_000_000, paid_minor: null, paid_by: null, pay_by: null, cancel_by: null, stay_verdict: null, stay_note: '', status: 'planned',
      actual_start: null,
    });
    expect(after(r.changes, 'checklist_item', 'id-5')).toMatchObject({ trip_id: 'id-1', text: 'Sunscreen', done: 0 });
  });

  it('leaves out what is not chosen, and the budget amount with the budgets', async () => {
    const store = await loadedStore({ trip: [src] });
    const r = duplicateTrip(store, source, { name: 'Goa bare', start: '2026-12-01', plan: false, budget: false, checklists: false, rates: true });
    if (!r.ok) throw new Error(r.error);
    expect(describe(r.changes)).toEqual(['new trip id-1', 'new trip_traveller id-2', 'new rate id-3']);
    expect(after(r.changes, 'trip', 'id-1').budget_minor).toBeNull();
  });

  it.each([
    ['no name', { name: ' ' }, 'Enter a name.'],
    ['a long name', { name: 'g'.repeat(201) }, 'Keep the name under 200 characters.'],
    ['no start', { start: '' }, 'Choose a start date.'],
  ])('refuses %s', async (_what, fields, error) => {
    const store = await loadedStore({ trip: [src] });
    const r = duplicateTrip(store, source, { ...duplicateForm(src, TODAY), ...fields });
    expect(r).toMatchObject({ ok: false, error });
  });
});

group('kinds', () => {
  it.each([
    ['family', 'Made “Goa” a family trip'],
    ['other', 'Made “Goa” another kind of trip'],
  ] as const)('making a trip %s', async (kind, text) => {
    const goa = trip({ name: 'Goa', kind: 'personal' });
    const store = await loadedStore({ trip: [goa] });
    const r = changeKind(store, goa, kind);
    if (!r?.ok) throw new Error('no change');
    expect(r.label).toBe(text);
    expect(describe(r.changes)).toEqual(['edit trip trip-1 kind']);
    expect(changeKind(store, goa, 'personal')).toBeNull();
  });
});
