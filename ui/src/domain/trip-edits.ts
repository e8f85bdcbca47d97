// The trip dialogs' rules: new and edited trips (with their travellers and, when the start
// moves, their plans), past trips kept as a summary, duplicating a trip, and changing its kind.
// Each check names the field it belongs to; each save is one edit for the record store.
import type { Change } from './changes';
import { edit, refuse, type ChangeMaker, type EditResult, type FieldErrors } from './edits';
import { label } from './labels';
import { DEFAULT_HOME_CURRENCY, isCurrency, parseAmountField } from './money';
import { parseShare, PEOPLE_TEXT, shareText, startingTicks, travellerChanges } from './people';
import type {
  BudgetRow,
  ChecklistItemRow,
  Id,
  ItemRow,
  PersonRow,
  RateRow,
  TripKind,
  TripPlaceRow,
  TripRow,
  TripTravellerRow,
} from './records';
import { addDays, datePart, daysBetween, isValidDate } from './time';
import { colourForNewTrip, kindWord } from './trips';

export const TRIP_NAME_MAX = 200;
export const TRIP_NOTES_MAX = 5000;
export const TRIP_MAX_DAYS = 366;

export const TRIP_FORM_TEXT = {
  enter: (what: string) => `Enter ${what}.`,
  keepUnder: (what: string, n: number) => `Keep ${what} under ${n} characters.`,
  chooseStart: 'Choose a start date.',
  chooseEnd: 'Choose an end date.',
  endBeforeStart: 'The end date is before the start date.',
  tooLong: (n: number) => `A trip can be at most ${n} days.`,
  chooseCurrency: 'Choose a currency.',
  notes: (n: number) => `Keep notes under ${n} characters.`,
  pastNotEnded: 'A past trip must have ended. Use New trip for one that’s coming up.',
  negativeTotal: 'The total can’t be negative.',
  enterName: 'Enter a name.',
  keepName: 'Keep the name under 200 characters.',
} as const;

// ---------------------------------------------------------------------------------------------
// Shared checks

type NameField = 'name' | 'start' | 'end' | 'notes';

function checkBasics(form: { name: string; start: string; end: string; notes: string }, errors: FieldErrors<string>): void {
  const name = form.name.trim();
  if (name === '') errors['name'] = TRIP_FORM_TEXT.enter('a trip name');
  else if (name.length > TRIP_NAME_MAX) errors['name'] = TRIP_FORM_TEXT.keepUnder('a trip name', TRIP_NAME_MAX);
  const startOk = isValidDate(form.start);
  const endOk = isValidDate(form.end);
  if (!startOk) errors['start'] = TRIP_FORM_TEXT.chooseStart;
  if (!endOk) errors['end'] = TRIP_FORM_TEXT.chooseEnd;
  else if (startOk && form.end < form.start) errors['end'] = TRIP_FORM_TEXT.endBeforeStart;
  else if (startOk && daysBetween(form.start, form.end) + 1 > TRIP_MAX_DAYS) errors['end'] = TRIP_FORM_TEXT.tooLong(TRIP_MAX_DAYS);
  if (form.notes.length > TRIP_NOTES_MAX) errors['notes'] = TRIP_FORM_TEXT.notes(TRIP_NOTES_MAX);
}

/**
 * The end date after the start moved: it keeps the trip's length when the end was not before
 * the old start; otherwise (or with a date missing) it stays as it is.
 */
export function endAfterStartMoved(oldStart: string, oldEnd: string, newStart: string): string {
  if (!isValidDate(oldStart) || !isValidDate(oldEnd) || !isValidDate(newStart) || oldEnd < oldStart) return oldEnd;
  return addDays(newStart, daysBetween(oldStart, oldEnd));
}

// ---------------------------------------------------------------------------------------------
// The trip dialog

export interface TripForm {
  name: string;
  start: string;
  end: string;
  currency: string;
  color: string;
  kind: TripKind;
  notes: string;
  /** Ticked people → their cost share as typed. */
  ticks: ReadonlyMap<Id, string>;
}

/** Field names of the trip form; a traveller's share is `share:{person id}`. */
export type TripField = NameField | 'currency' | `share:${string}`;

export interface NewTripContext {
  today: string;
  /** The setting `home_currency` (empty when not set). */
  homeCurrency: string;
  /** Trips ever made, deleted ones included. */
  tripsEver: number;
  people: readonly PersonRow[];
}

/** A new trip's form: from today + 30 to today + 36, the home currency, the next colour, personal, everyone saved ticked with their own share. */
export function newTripForm(ctx: NewTripContext): TripForm {
  return {
    name: '',
    start: addDays(ctx.today, 30),
    end: addDays(ctx.today, 36),
    currency: ctx.homeCurrency || DEFAULT_HOME_CURRENCY,
    color: colourForNewTrip(ctx.tripsEver),
    kind: 'personal',
    notes: '',
    ticks: tickTexts(startingTicks(null, [], ctx.people)),
  };
}

function tickTexts(ticks: ReadonlyMap<Id, number>): Map<Id, string> {
  return new Map([...ticks].map(([id, w]) => [id, shareText(w)]));
}

/** The form of an existing trip, with its travellers' shares. */
export function editTripForm(trip: TripRow, links: readonly TripTravellerRow[], people: readonly PersonRow[]): TripForm {
  return {
    name: trip.name,
    start: trip.start_date,
    end: trip.end_date,
    currency: trip.main_currency,
    color: trip.color,
    kind: trip.kind,
    notes: trip.notes,
    ticks: tickTexts(startingTicks(trip.id, links, people)),
  };
}

export interface TripValues {
  name: string;
  start: string;
  end: string;
  currency: string;
  color: string;
  kind: TripKind;
  notes: string;
  ticks: Map<Id, number>;
}

export function checkTrip(form: TripForm): { ok: true; values: TripValues } | { ok: false; errors: FieldErrors<TripField> } {
  const errors: FieldErrors<string> = {};
  checkBasics(form, errors);
  if (!isCurrency(form.currency)) errors['currency'] = TRIP_FORM_TEXT.chooseCurrency;
  const ticks = new Map<Id, number>();
  for (const [id, text] of form.ticks) {
    const share = parseShare(text);
    if (share.ok) ticks.set(id, share.value);
    else errors[`share:${id}`] = PEOPLE_TEXT.share;
  }
  if (Object.keys(errors).length > 0) return { ok: false, errors: errors as FieldErrors<TripField> };
  return {
    ok: true,
    values: { name: form.name.trim(), start: form.start, end: form.end, currency: form.currency, color: form.color, kind: form.kind, notes: form.notes, ticks },
  };
}

/** The plans that move with the trip: every live one. */
function livePlans(tripId: Id, plans: readonly ItemRow[]): ItemRow[] {
  return plans.filter((p) => p.trip_id === tripId && p.deleted_at === null);
}

function plansWord(n: number): string {
  return `${n} ${n === 1 ? 'plan' : 'plans'}`;
}

/**
 * The offer shown when an edited trip's start date changes and it has plans: "Move the trip’s
 * 4 plans 2 days later too, keeping their times", or null when there is nothing to offer.
 */
export function movePlansOffer(trip: Pick<TripRow, 'id' | 'start_date'>, plans: readonly ItemRow[], newStart: string): { days: number; text: string } | null {
  if (!isValidDate(newStart)) return null;
  const days = daysBetween(trip.start_date, newStart);
  if (!Number.isFinite(days) || days === 0) return null;
  const count = livePlans(trip.id, plans).length;
  if (count === 0) return null;
  const n = Math.abs(days);
  const dayWords = n === 1 ? 'one day' : `${n} days`;
  return { days, text: `Move the trip’s ${plansWord(count)} ${dayWords} ${days > 0 ? 'later' : 'earlier'} too, keeping their times` };
}

/** A local 'YYYY-MM-DDTHH:MM' text (or a date) moved by whole days, keeping its clock time. */
export function shiftLocal(local: string, days: number): string {
  if (local === '' || days === 0) return local;
  return addDays(datePart(local), days) + local.slice(10);
}

/** The changes that move every live plan of the trip by whole days, clock times and zones kept. */
export function movePlanChanges(store: ChangeMaker, tripId: Id, plans: readonly ItemRow[], days: number): Change[] {
  if (days === 0) return [];
  return livePlans(tripId, plans).map((p) =>
    store.patch('item', p.id, { start_local: shiftLocal(p.start_local, days), end_local: shiftLocal(p.end_local, days) }),
  );
}

export interface SaveTripInput {
  /** The trip being edited, or null for a new one. */
  trip: TripRow | null;
  form: TripForm;
  homeCurrency: string;
  links: readonly TripTravellerRow[];
  plans: readonly ItemRow[];
  /** Whether "Move the trip’s … plans … too" is ticked. */
  movePlans: boolean;
}

/**
 * Saves the trip dialog: the trip, its traveller links and any moved plans in one edit
 * ("Created {name}" or "Edited {name}"), or the problems of the form.
 */
export function saveTrip(store: ChangeMaker, input: SaveTripInput): EditResult<{ id: Id }> | { ok: false; errors: FieldErrors<TripField>; error: string } {
  const checked = checkTrip(input.form);
  if (!checked.ok) return { ok: false, errors: checked.errors, error: Object.values(checked.errors)[0] ?? '' };
  const v = checked.values;
  const fields = { name: v.name, start_date: v.start, end_date: v.end, main_currency: v.currency, color: v.color, kind: v.kind, notes: v.notes };
  const changes: Change[] = [];
  const existing = input.trip;
  if (existing) {
    changes.push(store.patch('trip', existing.id, fields));
    const offer = movePlansOffer(existing, input.plans, v.start);
    if (input.movePlans && offer) changes.push(...movePlanChanges(store, existing.id, input.plans, offer.days));
  } else {
    const id = store.newId();
    changes.push(
      store.put('trip', {
        id,
        ...fields,
        home_currency: input.homeCurrency || DEFAULT_HOME_CURRENCY,
        status: 'planned',
        summary_only: 0,
        summary_total_minor: null,
        budget_minor: null,
        wrap_note: '',
        wrapped_at: null,
      }),
    );
    changes.push(...travellerChanges(store, id, [], v.ticks));
    return { ...edit(label.trip.created(v.name), changes), id };
  }
  changes.push(...travellerChanges(store, existing.id, input.links, v.ticks));
  return { ...edit(label.trip.edited(v.name), changes), id: existing.id };
}

function newest<T extends { updated_at: string }>(rows: readonly T[]): T | undefined {
  let best: T | undefined;
  for (const r of rows) if (best === undefined || r.updated_at > best.updated_at) best = r;
  return best;
}

// ---------------------------------------------------------------------------------------------
// Past trips

export const PAST_TRIP_TEXT = {
  intro: 'For trips you took before using Trekmoor. Just the basics, so they count in your lifetime stats.',
  namePlaceholder: 'For example, Andaman 2025',
  firstDay: 'First day',
  lastDay: 'Last day',
  places: 'Places',
  placesHint: 'Used for countries and places in your lifetime stats.',
  total: 'Approximate total cost (optional)',
  noPlansOrExpenses: 'This past trip only keeps a summary, so it can’t hold plans or expenses.',
  noSuchTrip: 'That trip no longer exists.',
} as const;

/** The places list after picking a town: unchanged when the town is listed already (by key or geoname id). */
export function addPlace<T extends { key: string; geonameId: number | null }>(list: readonly T[], town: T): readonly T[] {
  const listed = list.some((t) => t.key === town.key || (t.geonameId != null && t.geonameId === town.geonameId));
  return listed ? list : [...list, town];
}

export interface PastTripForm {
  name: string;
  start: string;
  end: string;
  /** The approximate total as typed, in the home currency. */
  total: string;
  notes: string;
}

export type PastTripField = NameField | 'total';

export interface PastTripValues {
  name: string;
  start: string;
  end: string;
  total: number | null;
  notes: string;
}

export function pastTripForm(trip?: TripRow | null, totalText = ''): PastTripForm {
  if (!trip) return { name: '', start: '', end: '', total: '', notes: '' };
  return { name: trip.name, start: trip.start_date, end: trip.end_date, total: totalText, notes: trip.notes };
}

/** Checks a past trip: as a trip, plus it must have ended by today, and a total that is not negative. */
export function checkPastTrip(form: PastTripForm, today: string, currency: string): { ok: true; values: PastTripValues } | { ok: false; errors: FieldErrors<PastTripField> } {
  const errors: FieldErrors<string> = {};
  checkBasics(form, errors);
  if (errors['end'] === undefined && isValidDate(form.end) && form.end > today) errors['end'] = TRIP_FORM_TEXT.pastNotEnded;
  const total = parseAmountField(form.total, currency, { negative: true });
  if (!total.ok) errors['total'] = total.error;
  else if (total.value !== null && total.value < 0) errors['total'] = TRIP_FORM_TEXT.negativeTotal;
  if (Object.keys(errors).length > 0) return { ok: false, errors: errors as FieldErrors<PastTripField> };
  const value = total.ok ? total.value : null;
  return { ok: true, values: { name: form.name.trim(), start: form.start, end: form.end, total: value, notes: form.notes } };
}

/**
 * The `trip_place` changes for towns in the order given: a town's existing row (live, or the
 * newest deleted one) is revived or re-sorted, a new town gets a row, and live rows of towns no
 * longer listed are soft-deleted. A town listed twice keeps its first place.
 */
export function placeChanges(store: ChangeMaker, tripId: Id, rows: readonly TripPlaceRow[], cityIds: readonly Id[]): Change[] {
  const changes: Change[] = [];
  const mine = rows.filter((r) => r.trip_id === tripId);
  const kept = new Set<Id>();
  const wanted = [...new Set(cityIds)];
  wanted.forEach((cityId, sort) => {
    const live = mine.find((r) => r.city_id === cityId && r.deleted_at === null);
    const row = live ?? newest(mine.filter((r) => r.city_id === cityId));
    if (!row) {
      changes.push(store.put('trip_place', { id: store.newId(), trip_id: tripId, city_id: cityId, sort }));
      return;
    }
    kept.add(row.id);
    if (row.deleted_at !== null) changes.push(store.patch('trip_place', row.id, { deleted_at: null, sort }));
    else if (row.sort !== sort) changes.push(store.patch('trip_place', row.id, { sort }));
  });
  for (const r of mine) if (r.deleted_at === null && !kept.has(r.id)) changes.push(store.softDelete('trip_place', r.id));
  return changes;
}

export interface SavePastTripInput {
  trip: TripRow | null;
  form: PastTripForm;
  today: string;
  /** The home currency (setting; the edited trip's own when editing). */
  homeCurrency: string;
  tripsEver: number;
  /** Town ids in the order listed (towns picked from the list are stored by the caller first). */
  cityIds: readonly Id[];
  places: readonly TripPlaceRow[];
  /** Changes the caller made first (new `city` records), kept at the front of the commit. */
  before?: readonly Change[];
}

/** Saves a past trip: `summary_only` 1, its total and its places in one edit. */
export function savePastTrip(store: ChangeMaker, input: SavePastTripInput): EditResult<{ id: Id }> | { ok: false; errors: FieldErrors<PastTripField>; error: string } {
  const currency = input.trip?.home_currency || input.homeCurrency || DEFAULT_HOME_CURRENCY;
  const checked = checkPastTrip(input.form, input.today, currency);
  if (!checked.ok) return { ok: false, errors: checked.errors, error: Object.values(checked.errors)[0] ?? '' };
  const v = checked.values;
  const fields = { name: v.name, start_date: v.start, end_date: v.end, notes: v.notes, summary_only: 1 as const, summary_total_minor: v.total };
  const changes: Change[] = [...(input.before ?? [])];
  if (input.trip) {
    changes.push(store.patch('trip', input.trip.id, fields));
    changes.push(...placeChanges(store, input.trip.id, input.places, input.cityIds));
    return { ...edit(label.trip.edited(v.name), changes), id: input.trip.id };
  }
  const id = store.newId();
  changes.push(
    store.put('trip', {
      id,
      ...fields,
      home_currency: currency,
      main_currency: currency,
      color: colourForNewTrip(input.tripsEver),
      status: 'planned',
      budget_minor: null,
      wrap_note: '',
      wrapped_at: null,
      kind: 'personal',
    }),
  );
  changes.push(...placeChanges(store, id, [], input.cityIds));
  return { ...edit(label.trip.addedPast(v.name), changes), id };
}

/** Refuses plans and expenses on a summary-only or missing trip, with the sentence to show. */
export function canHoldPlans(trip: Pick<TripRow, 'summary_only' | 'deleted_at'> | undefined | null): { ok: true } | { ok: false; error: string } {
  if (!trip || trip.deleted_at !== null) return refuse(PAST_TRIP_TEXT.noSuchTrip);
  if (trip.summary_only === 1) return refuse(PAST_TRIP_TEXT.noPlansOrExpenses);
  return { ok: true };
}

// ---------------------------------------------------------------------------------------------
// Duplicating a trip

export const DUPLICATE_TEXT = {
  title: 'Duplicate trip',
  intro: (name: string) =>
    `Makes a new trip from “${name}” on new dates. Plans keep their times and move with the dates. Bookings in it are copied as still to book, with nothing paid. Expenses and forex purchases are never copied.`,
  name: 'Name',
  start: 'New start',
  plan: (plans: number) => `The plan (${plansWord(plans)})`,
  budget: (parts: string) => `The budget (${parts})`,
  checklists: (items: number) => `Checklists, all unticked (${items} ${items === 1 ? 'item' : 'items'})`,
  rates: (n: number) => `Exchange rates saved earlier (${n}). Rates change, so these are off by default.`,
  button: 'Duplicate',
} as const;

export interface DuplicateSource {
  trip: TripRow;
  plans: readonly ItemRow[];
  links: readonly TripTravellerRow[];
  budgets: readonly BudgetRow[];
  rates: readonly RateRow[];
  checklist: readonly ChecklistItemRow[];
}

export interface DuplicateCounts {
  plans: number;
  /** Live category budgets. */
  budgets: number;
  rates: number;
  items: number;
}

function liveOf<T extends { trip_id: Id; deleted_at: string | null }>(tripId: Id, rows: readonly T[]): T[] {
  return rows.filter((r) => r.trip_id === tripId && r.deleted_at === null);
}

/** What a duplicate can copy. */
export function duplicateCounts(src: DuplicateSource): DuplicateCounts {
  const id = src.trip.id;
  return {
    plans: liveOf(id, src.plans).length,
    budgets: liveOf(id, src.budgets).length,
    rates: liveOf(id, src.rates).length,
    items: liveOf(id, src.checklist).length,
  };
}

/** The budget choice's brackets: the trip amount and the number of category budgets. */
export function budgetParts(amount: string | null, categoryBudgets: number): string {
  const cats = `${categoryBudgets} category ${categoryBudgets === 1 ? 'budget' : 'budgets'}`;
  return amount === null ? cats : `${amount} and ${cats}`;
}

export interface DuplicateForm {
  name: string;
  start: string;
  plan: boolean;
  budget: boolean;
  checklists: boolean;
  rates: boolean;
}

export type DuplicateField = 'name' | 'start';

/** The duplicate dialog's starting choices: "{name} (copy)", today + 30, plan, budget and checklists on, rates off. */
export function duplicateForm(trip: Pick<TripRow, 'name'>, today: string): DuplicateForm {
  return { name: `${trip.name} (copy)`, start: addDays(today, 30), plan: true, budget: true, checklists: true, rates: false };
}

/** The duplicate's new last day: the new start plus the trip's length. */
export function duplicateEnd(trip: Pick<TripRow, 'start_date' | 'end_date'>, start: string): string | null {
  return isValidDate(start) ? addDays(start, daysBetween(trip.start_date, trip.end_date)) : null;
}

export function checkDuplicate(form: DuplicateForm): FieldErrors<DuplicateField> {
  const errors: FieldErrors<DuplicateField> = {};
  const name = form.name.trim();
  if (name === '') errors.name = TRIP_FORM_TEXT.enterName;
  else if (name.length > TRIP_NAME_MAX) errors.name = TRIP_FORM_TEXT.keepName;
  if (!isValidDate(form.start)) errors.start = TRIP_FORM_TEXT.chooseStart;
  return errors;
}

/**
 * The copy of a trip on new dates, in one edit ("Duplicated {name} as {new name}"): a new trip
 * with the same currencies, colour, notes and kind, planned, not summary-only, without wrap-up,
 * with the budget amount only when budgets are copied; every live traveller link; with the
 * plan, every live plan moved by the difference of the start dates, planned, with nothing
 * actual, no verdict or stay note, bookings set back to still to book and reference, cancel-by,
 * pay-by, part paid and payer cleared; with the budget every live category budget; with rates
 * every live rate; with checklists every live item, unticked. Expenses and forex are never copied.
 */
export function duplicateTrip(store: ChangeMaker, src: DuplicateSource, form: DuplicateForm): EditResult<{ id: Id }> | { ok: false; errors: FieldErrors<DuplicateField>; error: string } {
  const errors = checkDuplicate(form);
  if (Object.keys(errors).length > 0) return { ok: false, errors, error: Object.values(errors)[0]! };
  const t = src.trip;
  const id = store.newId();
  const name = form.name.trim();
  const shift = daysBetween(t.start_date, form.start);
  const changes: Change[] = [
    store.put('trip', {
      id,
      name,
      start_date: form.start,
      end_date: addDays(form.start, daysBetween(t.start_date, t.end_date)),
      home_currency: t.home_currency,
      main_currency: t.main_currency,
      color: t.color,
      notes: t.notes,
      status: 'planned',
      summary_only: 0,
      summary_total_minor: null,
      budget_minor: form.budget ? t.budget_minor : null,
      wrap_note: '',
      wrapped_at: null,
      kind: t.kind,
    }),
  ];
  for (const l of liveOf(t.id, src.links)) changes.push(store.put('trip_traveller', { id: store.newId(), trip_id: id, person_id: l.person_id, weight: l.weight }));
  if (form.plan) {
    for (const p of liveOf(t.id, src.plans)) {
      const { id: _old, created_at: _c, updated_at: _u, deleted_at: _d, ...rest } = p;
      changes.push(
        store.put('item', {
          ...rest,
          id: store.newId(),
          trip_id: id,
          start_local: shiftLocal(p.start_local, shift),
          end_local: shiftLocal(p.end_local, shift),
          status: 'planned',
          unplanned: 0,
          actual_start: null,
          actual_end: null,
          stay_verdict: null,
          stay_note: '',
          booking_status: p.booking_status === 'booked' ? 'to_book' : p.booking_status,
          booking_ref: '',
          cancel_by: null,
          pay_by: null,
          paid_minor: null,
          paid_by: null,
        }),
      );
    }
  }
  if (form.budget) {
    for (const b of liveOf(t.id, src.budgets)) changes.push(store.put('budget', { id: store.newId(), trip_id: id, category_id: b.category_id, amount_minor: b.amount_minor }));
  }
  if (form.rates) {
    for (const r of liveOf(t.id, src.rates)) changes.push(store.put('rate', { id: store.newId(), trip_id: id, currency: r.currency, rate: r.rate }));
  }
  if (form.checklists) {
    for (const c of liveOf(t.id, src.checklist)) {
      const { id: _old, created_at: _c, updated_at: _u, deleted_at: _d, ...rest } = c;
      changes.push(store.put('checklist_item', { ...rest, id: store.newId(), trip_id: id, done: 0 }));
    }
  }
  return { ...edit(label.trip.duplicated(t.name, name), changes), id };
}

// ---------------------------------------------------------------------------------------------
// Kind

/** Changes the trip's kind ("Made “{name}” a family trip"), or null when it already is that kind. */
export function changeKind(store: ChangeMaker, trip: Pick<TripRow, 'id' | 'name' | 'kind'>, kind: TripKind): EditResult | null {
  if (trip.kind === kind) return null;
  return edit(label.trip.madeKind(trip.name, kindWord(kind)), [store.patch('trip', trip.id, { kind })]);
}
