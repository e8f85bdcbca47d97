// Travellers and their documents: age and kind on a date, cost shares, reading a date of birth,
// checking people and documents before they are saved, naming documents, expiry within six
// months, the countries of a trip, and the document checks of a trip.
//
// Pure functions over records; operations return the changes for the record store.

import { label } from './labels';
import type { Change } from './changes';
import { edit, refuse, type ChangeMaker, type EditResult, type FieldErrors } from './edits';
import { isActive } from './plans';
import type { CityRow, DocumentKind, DocumentRow, Id, ItemRow, PersonKind, PersonRow, TripRow, TripTravellerRow } from './records';
import { dateText, isValidDate } from './time';
import { countryName } from './towns';

// ---------------------------------------------------------------------------------------------
// Kinds of people and cost shares

export const PERSON_KINDS: readonly PersonKind[] = ['adult', 'child', 'infant'];

export const PERSON_KIND_LABELS: Readonly<Record<PersonKind, string>> = Object.freeze({
  adult: 'Adult',
  child: 'Child',
  infant: 'Infant (under 2)',
});

/** The cost share a person of each kind starts with. */
export const DEFAULT_SHARE: Readonly<Record<PersonKind, number>> = Object.freeze({ adult: 1, child: 0, infant: 0 });

export function isPersonKind(v: unknown): v is PersonKind {
  return typeof v === 'string' && (PERSON_KINDS as readonly string[]).includes(v);
}

/** The default cost share of a kind. */
export function defaultShare(kind: PersonKind): number {
  return DEFAULT_SHARE[kind];
}

/** Whole years from a birth date to a date (a year is complete on the birthday); null when unknown. */
export function ageOn(birthDate: string | null | undefined, date: string): number | null {
  if (!birthDate || !isValidDate(birthDate) || !isValidDate(date)) return null;
  const by = Number(birthDate.slice(0, 4));
  const y = Number(date.slice(0, 4));
  const hadBirthday = date.slice(5) >= birthDate.slice(5);
  return y - by - (hadBirthday ? 0 : 1);
}

/** Below 2 an infant, below 18 a child, else an adult. */
export function kindFromAge(age: number): PersonKind {
  return age < 2 ? 'infant' : age < 18 ? 'child' : 'adult';
}

/** A person's kind on a date: worked out from the birth date when there is one, else the stored kind. */
export function kindOn(person: Pick<PersonRow, 'kind' | 'birth_date'>, date: string): PersonKind {
  const age = ageOn(person.birth_date, date);
  if (age === null) return person.kind;
  return kindFromAge(Math.max(0, age));
}

/** True when a child or infant is among the people on the date. */
export function childAmong(people: readonly Pick<PersonRow, 'kind' | 'birth_date'>[], date: string): boolean {
  return people.some((p) => kindOn(p, date) !== 'adult');
}

/** Longest name of a person, in characters. */
export const PERSON_NAME_MAX = 80;

export const PEOPLE_TEXT = {
  settingsSection: 'People and documents',
  tripSection: 'Who’s going',
  settingsTitle: 'Travellers',
  nameField: 'Name',
  birthField: 'Date of birth',
  typeField: 'Type',
  shareField: 'Cost share',
  settingsIntro: 'The people you travel with, and their passports, visas and IDs (expiry dates only).',
  birthPlaceholder: 'DD/MM/YYYY (optional)',
  kindFromBirth: 'Worked out from the date of birth',
  enterName: 'Enter a name.',
  keepUnder: (what: string, n: number) => `Keep ${what} under ${n} characters.`,
  chooseType: 'Choose a type.',
  share: 'Use a cost share from 0 to 10, with at most 2 decimal places (for example 0.5).',
  birthUnreadable: 'Enter the date day first, for example 14/11/1985, or pick it on the calendar.',
  birthFuture: 'A date of birth can’t be in the future.',
  birthTooEarly: 'Enter a date of birth from 1900 on.',
  removeTitle: (name: string) => `Remove ${name}?`,
  removeBody: (name: string) => `${name} won’t be offered for new trips. Trips they went on keep their record.`,
  removeButton: 'Remove',
  savedPeople: 'People you’ve saved:',
  someoneNew: 'Or someone new',
  addToTrip: 'Add someone to this trip',
  nobodyOnTrip: 'Nobody is on this trip yet. Add the people going to split costs and check their documents.',
  documentsFine: 'Documents fine',
  oneSuggestion: 'A suggestion',
  suggestions: 'Suggestions',
} as const;

// ---------------------------------------------------------------------------------------------
// Dates of birth

type ParsedValue<T> = { ok: true; value: T } | { ok: false; error: string };

const YMD = /^(\d{4})-(\d{1,2})-(\d{1,2})$/;
const DMY = /^(\d{1,2})[/.\- ](\d{1,2})[/.\- ](\d{4})$/;
const EIGHT = /^(\d{2})(\d{2})(\d{4})$/;

function ymdText(y: string, m: string, d: string): string {
  return `${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
}

/**
 * Reads a typed date of birth, day first: "1985-11-14" or "1985-1-4" (year first, with
 * dashes), "14/11/1985", "14.11.1985", "14-11-1985", "14 11 1985" (one- or two-digit day and
 * month), or "14111985". Empty reads as null. Not after today, not before 1900.
 */
export function parseBirthDate(text: string, today: string): ParsedValue<string | null> {
  const s = String(text ?? '').trim().replace(/\s+/g, ' ');
  if (s === '') return { ok: true, value: null };
  let iso: string | null = null;
  let m = YMD.exec(s);
  if (m) iso = ymdText(m[1]!, m[2]!, m[3]!);
  else if ((m = DMY.exec(s))) iso = ymdText(m[3]!, m[2]!, m[1]!);
  else if ((m = EIGHT.exec(s))) iso = ymdText(m[3]!, m[2]!, m[1]!);
  if (iso === null || !isValidDate(iso)) return { ok: false, error: PEOPLE_TEXT.birthUnreadable };
  if (iso > today) return { ok: false, error: PEOPLE_TEXT.birthFuture };
  if (iso < '1900-01-01') return { ok: false, error: PEOPLE_TEXT.birthTooEarly };
  return { ok: true, value: iso };
}

/** A stored date of birth as the field shows it: "04/01/1985". */
export function birthDateText(date: string | null | undefined): string {
  if (!date || !isValidDate(date)) return '';
  return `${date.slice(8, 10)}/${date.slice(5, 7)}/${date.slice(0, 4)}`;
}

// ---------------------------------------------------------------------------------------------
// Cost shares

const SHARE_TEXT = /^(?:\d+(?:\.\d{1,2})?|\.\d{1,2})$/;

/** Reads a cost share: 0 to 10 with at most two decimals (a comma counts as a point). */
export function parseShare(text: string | number): ParsedValue<number> {
  if (typeof text === 'number') {
    const ok = Number.isFinite(text) && text >= 0 && text <= 10 && Math.abs(Math.round(text * 100) - text * 100) < 1e-6;
    return ok ? { ok: true, value: text } : { ok: false, error: PEOPLE_TEXT.share };
  }
  const s = String(text ?? '').trim().replace(',', '.');
  if (!SHARE_TEXT.test(s)) return { ok: false, error: PEOPLE_TEXT.share };
  const v = Number(s);
  if (!(v >= 0 && v <= 10)) return { ok: false, error: PEOPLE_TEXT.share };
  return { ok: true, value: v };
}

/** A share as text, with at most two decimals ("1", "0.5", "0.33"). */
export function shareText(weight: number): string {
  if (!Number.isFinite(weight)) return '0';
  return String(Math.round(weight * 100) / 100);
}

// ---------------------------------------------------------------------------------------------
// The person form

export interface PersonForm {
  name: string;
  /** The chosen type (used when no date of birth is given). */
  kind: string;
  /** The cost share as typed. */
  share: string | number;
  /** The date of birth as typed (day first), or empty. */
  birth: string;
}

export type PersonField = 'name' | 'birth' | 'kind' | 'share';
export const PERSON_FIELDS: readonly PersonField[] = ['name', 'birth', 'kind', 'share'];

export interface PersonValues {
  name: string;
  kind: PersonKind;
  weight: number;
  birth_date: string | null;
}

/**
 * The type the form shows: worked out at today from a readable date of birth (the field then
 * reads "Worked out from the date of birth"), else the chosen one.
 */
export function formKind(form: Pick<PersonForm, 'kind' | 'birth'>, today: string): { kind: PersonKind | null; fromBirth: boolean } {
  const birth = parseBirthDate(form.birth, today);
  if (birth.ok && birth.value !== null) return { kind: kindFromAge(Math.max(0, ageOn(birth.value, today)!)), fromBirth: true };
  return { kind: isPersonKind(form.kind) ? form.kind : null, fromBirth: false };
}

/**
 * The cost share after the form's type changed (chosen, or worked out from a new date of
 * birth): the new type's default when the type is different, else the share as it was.
 */
export function shareAfterKindChange(before: PersonKind | null, after: PersonKind | null, share: string | number): string | number {
  if (after !== null && before !== after) return defaultShare(after);
  return share;
}

/** Checks a person form; the values to save, or a message per field. */
export function checkPerson(form: PersonForm, today: string): { ok: true; values: PersonValues } | { ok: false; errors: FieldErrors<PersonField> } {
  const errors: FieldErrors<PersonField> = {};
  const name = String(form.name ?? '').trim();
  if (name === '') errors.name = PEOPLE_TEXT.enterName;
  else if (name.length > PERSON_NAME_MAX) errors.name = PEOPLE_TEXT.keepUnder('a name', PERSON_NAME_MAX);
  const birth = parseBirthDate(form.birth, today);
  if (!birth.ok) errors.birth = birth.error;
  const birthDate = birth.ok ? birth.value : null;
  let kind: PersonKind | null = isPersonKind(form.kind) ? form.kind : null;
  if (birthDate !== null) kind = kindFromAge(Math.max(0, ageOn(birthDate, today)!));
  else if (kind === null) errors.kind = PEOPLE_TEXT.chooseType;
  const share = parseShare(form.share);
  if (!share.ok) errors.share = share.error;
  if (Object.keys(errors).length > 0 || kind === null || !share.ok) return { ok: false, errors };
  return { ok: true, values: { name, kind, weight: share.value, birth_date: birthDate } };
}

/** Saves a new or edited person ("Added {name}" / "Edited {name}"); a new person is sorted last. */
export function savePerson(
  store: ChangeMaker,
  form: PersonForm,
  options: { today: string; existing?: PersonRow | null; people: readonly PersonRow[] },
): EditResult<{ id: Id }> | { ok: false; errors: FieldErrors<PersonField>; error: string } {
  const checked = checkPerson(form, options.today);
  if (!checked.ok) {
    const first = PERSON_FIELDS.map((f) => checked.errors[f]).find((e) => e !== undefined)!;
    return { ok: false, errors: checked.errors, error: first };
  }
  const v = checked.values;
  const existing = options.existing ?? null;
  if (existing) {
    const change = store.patch('person', existing.id, v);
    return { ...edit(label.people.edited(v.name), [change]), id: existing.id };
  }
  const id = store.newId();
  const change = store.put('person', { id, ...v, sort: nextSort(options.people) });
  return { ...edit(label.people.added(v.name), [change]), id };
}

/** The person form, empty for a new person (an adult with a share of 1) or filled with a saved one. */
export function personForm(person?: Pick<PersonRow, 'name' | 'kind' | 'weight' | 'birth_date'> | null): PersonForm {
  if (!person) return { name: '', kind: 'adult', share: shareText(DEFAULT_SHARE.adult), birth: '' };
  return { name: person.name, kind: person.kind, share: shareText(person.weight), birth: birthDateText(person.birth_date) };
}

/** The saved people offered everywhere: not removed, in their order. */
export function savedPeople(people: readonly PersonRow[]): PersonRow[] {
  return people.filter((p) => p.deleted_at === null).sort(byPersonOrder);
}

function nextSort(rows: readonly { sort: number }[]): number {
  let max = 0;
  for (const r of rows) if (Number.isFinite(r.sort) && r.sort > max) max = r.sort;
  return max + 1;
}

/**
 * Removes a person: soft-deletes the person and all their live documents in one commit
 * ("Removed {name}", announced "Removed {name}. Past trips keep their record.").
 */
export function removePerson(store: ChangeMaker, person: PersonRow, documents: readonly DocumentRow[]): EditResult {
  const changes: Change[] = [store.softDelete('person', person.id)];
  for (const d of documents) {
    if (d.person_id === person.id && d.deleted_at === null) changes.push(store.softDelete('document', d.id));
  }
  return edit(label.people.removed(person.name), changes, `Removed ${person.name}. Past trips keep their record.`);
}

// ---------------------------------------------------------------------------------------------
// Travellers of a trip

/** Live links of a trip. */
export function tripLinks(trip: Pick<TripRow, 'id'>, links: readonly TripTravellerRow[]): TripTravellerRow[] {
  return links.filter((l) => l.trip_id === trip.id && l.deleted_at === null);
}

function byPersonOrder(a: PersonRow, b: PersonRow): number {
  return a.sort - b.sort || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export interface Traveller {
  link: TripTravellerRow;
  person: PersonRow;
  /** The person was removed (still shown, marked, on trips they were on). */
  removed: boolean;
}

/** The travellers of a trip: live links whose person exists, in the people's order. */
export function tripTravellers(trip: Pick<TripRow, 'id'>, links: readonly TripTravellerRow[], people: readonly PersonRow[]): Traveller[] {
  const byId = new Map(people.map((p) => [p.id, p]));
  const out: Traveller[] = [];
  const seen = new Set<Id>();
  for (const link of tripLinks(trip, links)) {
    const person = byId.get(link.person_id);
    if (!person || seen.has(person.id)) continue;
    seen.add(person.id);
    out.push({ link, person, removed: person.deleted_at !== null });
  }
  return out.sort((a, b) => byPersonOrder(a.person, b.person));
}

/** True when a child or infant (on the trip's first day) travels. */
export function childOnTrip(trip: Pick<TripRow, 'id' | 'start_date'>, links: readonly TripTravellerRow[], people: readonly PersonRow[]): boolean {
  return tripTravellers(trip, links, people).some((t) => !t.removed && kindOn(t.person, trip.start_date) !== 'adult');
}

/** The people the trip dialog lists: every saved person, and removed ones already on the trip. */
export function tripDialogPeople(trip: Pick<TripRow, 'id'>, links: readonly TripTravellerRow[], people: readonly PersonRow[]): PersonRow[] {
  const on = new Set(tripLinks(trip, links).map((l) => l.person_id));
  return people.filter((p) => p.deleted_at === null || on.has(p.id)).sort(byPersonOrder);
}

/**
 * The trip dialog's starting ticks, person → cost share: the trip's live links with their
 * shares, or for a new trip (no id) every saved person with their own share.
 */
export function startingTicks(tripId: Id | null, links: readonly TripTravellerRow[], people: readonly PersonRow[]): Map<Id, number> {
  if (tripId === null) return new Map(savedPeople(people).map((p) => [p.id, p.weight]));
  return new Map(links.filter((l) => l.trip_id === tripId && l.deleted_at === null).map((l) => [l.person_id, l.weight]));
}

/**
 * The link changes of the trip dialog's traveller ticks (part of the trip's own commit): new
 * links for newly ticked people with their share, soft-deleted links revived, changed shares
 * updated, links of unticked people soft-deleted.
 */
export function travellerChanges(
  store: ChangeMaker,
  tripId: Id,
  links: readonly TripTravellerRow[],
  ticked: ReadonlyMap<Id, number>,
): Change[] {
  const changes: Change[] = [];
  const mine = links.filter((l) => l.trip_id === tripId);
  const handled = new Set<Id>();
  for (const [personId, weight] of ticked) {
    const live = mine.find((l) => l.person_id === personId && l.deleted_at === null);
    const any = live ?? latest(mine.filter((l) => l.person_id === personId));
    handled.add(personId);
    if (!any) changes.push(store.put('trip_traveller', { id: store.newId(), trip_id: tripId, person_id: personId, weight }));
    else if (any.deleted_at !== null) changes.push(store.patch('trip_traveller', any.id, { deleted_at: null, weight }));
    else if (any.weight !== weight) changes.push(store.patch('trip_traveller', any.id, { weight }));
  }
  for (const l of mine) {
    if (l.deleted_at === null && !ticked.has(l.person_id)) changes.push(store.softDelete('trip_traveller', l.id));
  }
  return changes;
}

function latest<T extends { updated_at: string }>(rows: readonly T[]): T | undefined {
  let best: T | undefined;
  for (const r of rows) if (best === undefined || r.updated_at > best.updated_at) best = r;
  return best;
}

/** Saved people not on the trip, offered under "People you’ve saved:". */
export function peopleToAdd(trip: Pick<TripRow, 'id'>, links: readonly TripTravellerRow[], people: readonly PersonRow[]): PersonRow[] {
  const on = new Set(tripLinks(trip, links).map((l) => l.person_id));
  return people.filter((p) => p.deleted_at === null && !on.has(p.id)).sort(byPersonOrder);
}

/** Puts a saved person on a trip with their own cost share ("Added {name} to the trip"). */
export function addPersonToTrip(store: ChangeMaker, trip: Pick<TripRow, 'id'>, person: PersonRow, links: readonly TripTravellerRow[]): EditResult {
  const changes = travellerChanges(
    store,
    trip.id,
    links,
    new Map([...tripLinks(trip, links).map((l) => [l.person_id, l.weight] as const), [person.id, person.weight]]),
  );
  return edit(label.people.addedToTrip(person.name), changes);
}

/**
 * Adds someone new to a trip from its tab: a new person (name, type, the type's default
 * share, sorted last) and their link, in one commit ("Added {name} to the trip").
 */
export function addNewPersonToTrip(
  store: ChangeMaker,
  trip: Pick<TripRow, 'id'>,
  form: { name: string; kind: string },
  people: readonly PersonRow[],
): EditResult<{ personId: Id }> {
  const name = String(form.name ?? '').trim();
  if (name === '') return refuse(PEOPLE_TEXT.enterName);
  if (name.length > PERSON_NAME_MAX) return refuse(PEOPLE_TEXT.keepUnder('a name', PERSON_NAME_MAX));
  if (!isPersonKind(form.kind)) return refuse(PEOPLE_TEXT.chooseType);
  const personId = store.newId();
  const weight = defaultShare(form.kind);
  const changes = [
    store.put('person', { id: personId, name, kind: form.kind, weight, sort: nextSort(people), birth_date: null }),
    store.put('trip_traveller', { id: store.newId(), trip_id: trip.id, person_id: personId, weight }),
  ];
  return { ...edit(label.people.addedToTrip(name), changes), personId };
}

/**
 * A traveller's line: the type on the trip's first day, ", {age} on the trip" when the date
 * of birth is known, ", cost share {share}" when the share is not 1.
 */
export function travellerLine(person: Pick<PersonRow, 'kind' | 'birth_date'>, weight: number, trip: Pick<TripRow, 'start_date'>): string {
  let text = PERSON_KIND_LABELS[kindOn(person, trip.start_date)];
  const age = ageOn(person.birth_date, trip.start_date);
  if (age !== null && age >= 0) text += `, ${age} on the trip`;
  if (weight !== 1) text += `, cost share ${shareText(weight)}`;
  return text;
}

// ---------------------------------------------------------------------------------------------
// Documents

export const DOCUMENT_KINDS: readonly DocumentKind[] = ['passport', 'visa', 'id', 'licence', 'insurance', 'other'];

export const DOCUMENT_LABELS: Readonly<Record<DocumentKind, string>> = Object.freeze({
  passport: 'Passport',
  visa: 'Visa',
  id: 'ID card',
  licence: 'Driving licence',
  insurance: 'Travel insurance',
  other: 'Other',
});

/** How each kind is named inside a sentence. */
export const DOCUMENT_WORDS: Readonly<Record<DocumentKind, string>> = Object.freeze({
  passport: 'passport',
  visa: 'visa',
  id: 'ID card',
  licence: 'driving licence',
  insurance: 'travel insurance',
  other: 'document',
});

export const DOCUMENT_NAME_MAX = 80;
export const DOCUMENT_NOTES_MAX = 500;

export const DOCUMENT_TEXT = {
  type: 'Type',
  visaCountry: 'For',
  country: 'Country',
  chooseCountry: 'Choose a country',
  anyCountry: 'Any',
  name: 'Name',
  expires: 'Expires',
  namePlaceholder: (kind: DocumentKind): string => (kind === 'id' ? 'e.g. Aadhaar' : kind === 'insurance' ? 'e.g. the insurer' : ''),
  numbersNote: 'Only the type and expiry date are kept, never the document number.',
  chooseType: 'Choose a type.',
  nameTooLong: 'Keep the name under 80 characters.',
  notesTooLong: 'Keep the notes under 500 characters.',
  chooseVisaCountry: 'Choose the country the visa is for.',
  badDate: 'Enter a valid date, or leave it empty if it doesn’t expire.',
  looksLikeNumber: 'This looks like a document number. Trekmoor only keeps expiry dates, so leave the number out.',
  expired: 'Expired',
  expiresWord: 'Expires',
  noExpiry: 'No expiry',
} as const;

export function isDocumentKind(v: unknown): v is DocumentKind {
  return typeof v === 'string' && (DOCUMENT_KINDS as readonly string[]).includes(v);
}

/** A document's name in lists: "Passport", "Visa for Thailand", "ID card (Aadhaar)". */
export function documentName(doc: Pick<DocumentRow, 'kind' | 'name' | 'country'>): string {
  const base = doc.kind === 'visa' && doc.country ? `Visa for ${countryName(doc.country)}` : DOCUMENT_LABELS[doc.kind] ?? 'Other';
  const name = (doc.name ?? '').trim();
  return name !== '' && name !== base ? `${base} (${name})` : base;
}

/** A document's name inside a sentence: "passport", "visa for Thailand", "ID card (Aadhaar)". */
export function documentWords(doc: Pick<DocumentRow, 'kind' | 'name' | 'country'>): string {
  const base = doc.kind === 'visa' && doc.country ? `visa for ${countryName(doc.country)}` : DOCUMENT_WORDS[doc.kind] ?? 'document';
  const name = (doc.name ?? '').trim();
  return name !== '' && name.toLowerCase() !== base.toLowerCase() ? `${base} (${name})` : base;
}

// A span of years as policies and passes are named: "2024-25", "2024–2025", "2024/25". The end
// year follows the start year by one to ten years (a two-digit end in the start's century, or
// the next one: "1999-00"). A span that runs on into more digit groups ("2019-2025-5678") is
// part of a number and is not set apart.
const YEAR_SPAN =
  /(?<!\d[\s\-/\u2010-\u2015\u2212]*)((?:19|20)\d\d)\s*[-/\u2010-\u2015\u2212]\s*(\d{4}|\d{2})(?![\s\-/\u2010-\u2015\u2212]*\d)/g;

function isYearSpan(start: string, end: string): boolean {
  const from = Number(start);
  let to = Number(end);
  if (end.length === 2) {
    to += from - (from % 100);
    if (to < from) to += 100;
  }
  return to - from >= 1 && to - from <= 10;
}

/**
 * True when a text looks like a document number: after removing blanks and dashes, six or
 * more digits in a row, or a letter followed by seven digits. A span of years ("HDFC Ergo
 * 2024-25") is a name, not a number: it is set apart first so that its digits never join.
 */
export function looksLikeDocumentNumber(text: string): boolean {
  const spared = String(text ?? '').replace(YEAR_SPAN, (span, start: string, end: string) => (isYearSpan(start, end) ? '|' : span));
  const s = spared.replace(/[\s\-\u2010-\u2015\u2212]/g, '');
  return /\d{6}/.test(s) || /\p{L}\d{7}/u.test(s);
}

export interface DocumentForm {
  kind: string;
  name: string;
  country: string;
  /** 'YYYY-MM-DD', or empty when it doesn’t expire. */
  expires: string;
  notes: string;
}

export type DocumentField = 'kind' | 'name' | 'notes' | 'country' | 'expires';
export const DOCUMENT_FIELDS: readonly DocumentField[] = ['kind', 'name', 'notes', 'country', 'expires'];

export interface DocumentValues {
  kind: DocumentKind;
  name: string;
  country: string;
  expires: string | null;
  notes: string;
}

/** Checks a document form; the values to save, or a message per field. */
export function checkDocument(form: DocumentForm): { ok: true; values: DocumentValues } | { ok: false; errors: FieldErrors<DocumentField> } {
  const errors: FieldErrors<DocumentField> = {};
  const kind = isDocumentKind(form.kind) ? form.kind : null;
  if (kind === null) errors.kind = DOCUMENT_TEXT.chooseType;
  const name = String(form.name ?? '').trim();
  const notes = String(form.notes ?? '').trim();
  const country = String(form.country ?? '').trim().toUpperCase();
  const expiresText = String(form.expires ?? '').trim();
  if (name.length > DOCUMENT_NAME_MAX) errors.name = DOCUMENT_TEXT.nameTooLong;
  else if (looksLikeDocumentNumber(name)) errors.name = DOCUMENT_TEXT.looksLikeNumber;
  if (notes.length > DOCUMENT_NOTES_MAX) errors.notes = DOCUMENT_TEXT.notesTooLong;
  else if (looksLikeDocumentNumber(notes)) errors.notes = DOCUMENT_TEXT.looksLikeNumber;
  if (kind === 'visa' && country === '') errors.country = DOCUMENT_TEXT.chooseVisaCountry;
  if (expiresText !== '' && !isValidDate(expiresText)) errors.expires = DOCUMENT_TEXT.badDate;
  if (Object.keys(errors).length > 0 || kind === null) return { ok: false, errors };
  return { ok: true, values: { kind, name, country, expires: expiresText === '' ? null : expiresText, notes } };
}

/** The document form filled with a saved document. */
export function documentForm(doc: Pick<DocumentRow, 'kind' | 'name' | 'country' | 'expires' | 'notes'>): DocumentForm {
  return { kind: doc.kind, name: doc.name ?? '', country: doc.country ?? '', expires: doc.expires ?? '', notes: doc.notes ?? '' };
}

/** The form of a person's new document (a passport, or an ID card when they have a passport). */
export function newDocumentForm(personId: Id, documents: readonly DocumentRow[]): DocumentForm {
  return { kind: newDocumentKind(personId, documents), name: '', country: '', expires: '', notes: '' };
}

/**
 * The country field of the document editor: "For" with "Choose a country" for a visa (the
 * country it is for), else "Country" with "Any" (the optional issuer).
 */
export function documentCountryField(kind: string): { label: string; empty: string } {
  return kind === 'visa'
    ? { label: DOCUMENT_TEXT.visaCountry, empty: DOCUMENT_TEXT.chooseCountry }
    : { label: DOCUMENT_TEXT.country, empty: DOCUMENT_TEXT.anyCountry };
}

/** The type a new document starts with: a passport, or an ID card when the person has a passport. */
export function newDocumentKind(personId: Id, documents: readonly DocumentRow[]): DocumentKind {
  return documents.some((d) => d.person_id === personId && d.deleted_at === null && d.kind === 'passport') ? 'id' : 'passport';
}

/**
 * Saves a new or edited document of a person ("Added {person}’s {document}" / "Edited …"),
 * the document named as in sentences.
 */
export function saveDocument(
  store: ChangeMaker,
  person: PersonRow,
  form: DocumentForm,
  existing?: DocumentRow | null,
): EditResult<{ id: Id }> | { ok: false; errors: FieldErrors<DocumentField>; error: string } {
  const checked = checkDocument(form);
  if (!checked.ok) {
    const first = DOCUMENT_FIELDS.map((f) => checked.errors[f]).find((e) => e !== undefined)!;
    return { ok: false, errors: checked.errors, error: first };
  }
  const v = checked.values;
  const words = documentWords(v);
  if (existing) {
    return { ...edit(label.people.editedDocument(person.name, words), [store.patch('document', existing.id, v)]), id: existing.id };
  }
  const id = store.newId();
  return { ...edit(label.people.addedDocument(person.name, words), [store.put('document', { id, person_id: person.id, ...v })]), id };
}

/** Removes a document ("Removed {person}’s {document}"). */
export function removeDocument(store: ChangeMaker, person: PersonRow, doc: DocumentRow): EditResult {
  return edit(label.people.removedDocument(person.name, documentWords(doc)), [store.softDelete('document', doc.id)]);
}

/** A person's live documents by kind in the order of the kinds, then by expiry (none last). */
export function personDocuments(personId: Id, documents: readonly DocumentRow[]): DocumentRow[] {
  return documents
    .filter((d) => d.person_id === personId && d.deleted_at === null)
    .sort((a, b) => {
      const k = DOCUMENT_KINDS.indexOf(a.kind) - DOCUMENT_KINDS.indexOf(b.kind);
      if (k !== 0) return k;
      if (a.expires !== b.expires) {
        if (a.expires === null) return 1;
        if (b.expires === null) return -1;
        return a.expires < b.expires ? -1 : 1;
      }
      return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    });
}

/**
 * A date some calendar months later (or earlier), keeping the day but clamped to the last day
 * of the target month: 31 August + 6 months is 28 February (29 in a leap year).
 */
export function addMonths(date: string, months: number): string {
  if (!isValidDate(date)) return date;
  const y = Number(date.slice(0, 4));
  const m = Number(date.slice(5, 7)) - 1 + Math.trunc(months);
  const d = Number(date.slice(8, 10));
  const year = y + Math.floor(m / 12);
  const month = ((m % 12) + 12) % 12;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const length = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month]!;
  return `${String(year).padStart(4, '0')}-${String(month + 1).padStart(2, '0')}-${String(Math.min(d, length)).padStart(2, '0')}`;
}

/** True when a document expires within six months of today (on or before today + 6 months). */
export function expiresWithinSixMonths(doc: Pick<DocumentRow, 'expires'>, today: string): boolean {
  return doc.expires !== null && isValidDate(doc.expires) && doc.expires <= addMonths(today, 6);
}

export type ExpiryLevel = 'expired' | 'soon' | 'fine' | 'none';

/** How a document's expiry is shown: "Expired 5 Jan 2026" (marked), "Expires …" (a warning within six months), "No expiry". */
export function expiryStatus(doc: Pick<DocumentRow, 'expires'>, today: string): { text: string; level: ExpiryLevel } {
  if (doc.expires === null || doc.expires === '') return { text: DOCUMENT_TEXT.noExpiry, level: 'none' };
  if (doc.expires < today) return { text: `${DOCUMENT_TEXT.expired} ${dateText(doc.expires)}`, level: 'expired' };
  return {
    text: `${DOCUMENT_TEXT.expiresWord} ${dateText(doc.expires)}`,
    level: expiresWithinSixMonths(doc, today) ? 'soon' : 'fine',
  };
}

let regionCodes: { code: string; name: string }[] | null = null;

/** Every two-letter code the platform names, with its English name, sorted by name. */
export function countryChoices(): readonly { code: string; name: string }[] {
  if (regionCodes !== null) return regionCodes;
  const out: { code: string; name: string }[] = [];
  let names: Intl.DisplayNames | null = null;
  try {
    names = new Intl.DisplayNames(['en'], { type: 'region', fallback: 'none' });
  } catch {
    names = null;
  }
  if (names !== null) {
    for (let a = 65; a <= 90; a++) {
      for (let b = 65; b <= 90; b++) {
        const code = String.fromCharCode(a, b);
        let name: string | undefined;
        try {
          name = names.of(code);
        } catch {
          name = undefined;
        }
        if (name && name !== code) out.push({ code, name });
      }
    }
  }
  out.sort((x, y) => x.name.localeCompare(y.name, 'en') || (x.code < y.code ? -1 : 1));
  regionCodes = out;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Countries of a trip

/** The home country: the country of the home town setting, else IN. */
export function homeCountry(homeCityId: Id | null | undefined, cities: readonly CityRow[] | ReadonlyMap<Id, CityRow>): string {
  const city = homeCityId ? cityById(cities, homeCityId) : undefined;
  const code = city?.country?.trim().toUpperCase();
  return code ? code : 'IN';
}

function cityById(cities: readonly CityRow[] | ReadonlyMap<Id, CityRow>, id: Id): CityRow | undefined {
  return 'get' in cities ? (cities as ReadonlyMap<Id, CityRow>).get(id) : (cities as readonly CityRow[]).find((c) => c.id === id);
}

/** The countries of the towns (destination and departure) of a trip's live plans that are not skipped, sorted. */
export function tripCountries(plans: readonly ItemRow[], cities: readonly CityRow[] | ReadonlyMap<Id, CityRow>): string[] {
  const out = new Set<string>();
  for (const p of plans) {
    if (!isActive(p)) continue;
    for (const id of [p.from_city_id, p.city_id]) {
      if (!id) continue;
      const code = cityById(cities, id)?.country?.trim().toUpperCase();
      if (code) out.add(code);
    }
  }
  return [...out].sort();
}

/** A trip goes abroad when any of its countries is not the home country. */
export function goesAbroad(countries: readonly string[], home: string): boolean {
  return countries.some((c) => c !== home);
}

// ---------------------------------------------------------------------------------------------
// Document checks of a trip

export type FindingLevel = 'problem' | 'tip';

export interface DocumentFinding {
  /** The person id, a colon and a suffix (`ends:{document id}`, `passport`, `visa:{code}`, `insurance`, `id`). */
  key: string;
  person: PersonRow;
  level: FindingLevel;
  text: string;
}

export interface DocumentCheckInput {
  trip: Pick<TripRow, 'id' | 'start_date' | 'end_date'>;
  plans: readonly ItemRow[];
  cities: readonly CityRow[] | ReadonlyMap<Id, CityRow>;
  links: readonly TripTravellerRow[];
  people: readonly PersonRow[];
  documents: readonly DocumentRow[];
  /** The setting `home_city`. */
  homeCity: Id | null;
  today: string;
}

function endsSentence(name: string, words: string, expires: string, today: string): string {
  return expires < today
    ? `${name}’s ${words} expired on ${dateText(expires)}.`
    : `${name}’s ${words} expires on ${dateText(expires)}, before the trip ends.`;
}

/**
 * The document checks of a trip (none when its towns name no country), per traveller whose
 * person is not deleted: documents that run out before the trip's last day; abroad, the
 * passport with the latest expiry (six months after return), a visa per foreign country and
 * travel insurance; at home, a photo ID for adults.
 */
export function documentChecks(input: DocumentCheckInput): DocumentFinding[] {
  const { trip, today } = input;
  const tripPlans = input.plans.filter((p) => p.trip_id === trip.id);
  const countries = tripCountries(tripPlans, input.cities);
  if (countries.length === 0) return [];
  const home = homeCountry(input.homeCity, input.cities);
  const foreign = countries.filter((c) => c !== home);
  const abroad = foreign.length > 0;
  const out: DocumentFinding[] = [];
  for (const { person } of tripTravellers(trip, input.links, input.people)) {
    if (person.deleted_at !== null) continue;
    const name = person.name;
    const docs = input.documents.filter((d) => d.person_id === person.id && d.deleted_at === null);
    const find = (suffix: string, level: FindingLevel, text: string) => out.push({ key: `${person.id}:${suffix}`, person, level, text });
    for (const d of personDocuments(person.id, docs)) {
      if (d.kind === 'passport' || d.expires === null || !(d.expires < trip.end_date)) continue;
      if (d.kind === 'visa' && !foreign.includes(d.country.trim().toUpperCase())) continue;
      if (d.kind === 'insurance' && !abroad) continue;
      find(`ends:${d.id}`, 'problem', endsSentence(name, documentWords(d), d.expires, today));
    }
    if (abroad) {
      const passports = docs.filter((d) => d.kind === 'passport');
      const best = passports.reduce<DocumentRow | null>((b, d) => {
        if (b === null) return d;
        if (b.expires === null) return b;
        if (d.expires === null || d.expires > b.expires) return d;
        return b;
      }, null);
      if (best === null) find('passport', 'problem', `No passport saved for ${name}`);
      else if (best.expires !== null && best.expires < trip.end_date) {
        find('passport', 'problem', endsSentence(name, documentWords(best), best.expires, today));
      } else if (best.expires !== null && best.expires < addMonths(trip.end_date, 6)) {
        find(
          'passport',
          'problem',
          `${name}’s passport expires on ${dateText(best.expires)}, less than 6 months after you return. Many countries refuse entry.`,
        );
      }
      for (const code of foreign) {
        const has = docs.some((d) => d.kind === 'visa' && d.country.trim().toUpperCase() === code);
        if (!has) find(`visa:${code}`, 'tip', `No visa saved for ${name} for ${countryName(code)}. Check whether one is needed.`);
      }
      if (!docs.some((d) => d.kind === 'insurance')) find('insurance', 'tip', `No travel insurance saved for ${name}.`);
    } else if (kindOn(person, trip.start_date) === 'adult') {
      const photo = docs.some(
        (d) => (d.kind === 'id' || d.kind === 'passport' || d.kind === 'licence') && (d.expires === null || d.expires >= today),
      );
      if (!photo) find('id', 'tip', `No photo ID saved for ${name}. Flights and hotels ask for one.`);
    }
  }
  return out;
}

/**
 * What the "Who’s going" list shows for a traveller: "Documents fine" when nothing was found,
 * else the problems, else "A suggestion" or "Suggestions" for tips.
 */
export function travellerDocumentSummary(findings: readonly DocumentFinding[], personId: Id): { level: 'fine' | FindingLevel; lines: string[] } {
  const mine = findings.filter((f) => f.person.id === personId);
  const problems = mine.filter((f) => f.level === 'problem').map((f) => f.text);
  if (problems.length > 0) return { level: 'problem', lines: problems };
  const tips = mine.length;
  if (tips === 0) return { level: 'fine', lines: [PEOPLE_TEXT.documentsFine] };
  return { level: 'tip', lines: [tips === 1 ? PEOPLE_TEXT.oneSuggestion : PEOPLE_TEXT.suggestions] };
}

/** How many travellers (not removed) have no document problem: the readiness “Documents valid”. */
export function travellersWithValidDocuments(findings: readonly DocumentFinding[], travellers: readonly Traveller[]): number {
  const troubled = new Set(findings.filter((f) => f.level === 'problem').map((f) => f.person.id));
  return travellers.filter((t) => !t.removed && !troubled.has(t.person.id)).length;
}

/** "1 traveller", "3 travellers". */
export function travellersText(n: number): string {
  return n === 1 ? '1 traveller' : `${n} travellers`;
}

/**
 * A saved person's line in Settings: the type and age today ("Adult, 40"), and ", cost share
 * {share}" when the share is not 1.
 */
export function personLine(person: Pick<PersonRow, 'kind' | 'birth_date' | 'weight'>, today: string): string {
  let text = PERSON_KIND_LABELS[kindOn(person, today)];
  const age = ageOn(person.birth_date, today);
  if (age !== null && age >= 0) text += `, ${age}`;
  if (person.weight !== 1) text += `, cost share ${shareText(person.weight)}`;
  return text;
}
