import { describe as group, expect, it } from 'vitest';
import {
  addMonths,
  addNewPersonToTrip,
  addPersonToTrip,
  ageOn,
  birthDateText,
  checkDocument,
  checkPerson,
  childOnTrip,
  countryChoices,
  documentChecks,
  documentCountryField,
  documentForm,
  documentName,
  documentWords,
  expiresWithinSixMonths,
  expiryStatus,
  formKind,
  goesAbroad,
  homeCountry,
  kindFromAge,
  kindOn,
  looksLikeDocumentNumber,
  newDocumentForm,
  newDocumentKind,
  parseBirthDate,
  parseShare,
  peopleToAdd,
  personDocuments,
  personForm,
  personLine,
  removeDocument,
  removePerson,
  saveDocument,
  savePerson,
  savedPeople,
  shareAfterKindChange,
  shareText,
  startingTicks,
  travellerChanges,
  travellerDocumentSummary,
  travellerLine,
  travellersText,
  travellersWithValidDocuments,
  tripCountries,
  tripDialogPeople,
  tripTravellers,
  DOCUMENT_TEXT,
  PEOPLE_TEXT,
  type DocumentCheckInput,
  type DocumentForm,
  type PersonForm,
} from './people';
import { NOW_ISO, after, describe, doc, link, person } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { DocumentRow, PersonRow, TripTravellerRow } from './records';
import { city, plan, trip } from './testing/fixtures';

const TODAY = '2026-03-10';

group('age and kind', () => {
  it.each([
    ['2008-03-10', '2026-03-10', 18],
    ['2008-03-10', '2026-03-09', 17],
    ['2008-02-29', '2026-02-28', 17],
    ['2008-02-29', '2026-03-01', 18],
    ['1985-11-14', '2026-03-10', 40],
    ['2026-03-10', '2026-03-10', 0],
    [null, '2026-03-10', null],
    ['2026-02-30', '2026-03-10', null],
  ] as const)('born %s, on %s: %s', (birth, date, age) => {
    expect(ageOn(birth, date)).toBe(age);
  });

  it.each([
    [0, 'infant'], [1, 'infant'], [2, 'child'], [17, 'child'], [18, 'adult'], [70, 'adult'],
  ] as const)('age %i is %s', (age, kind) => {
    expect(kindFromAge(age)).toBe(kind);
  });

  it('works the kind out from the birth date, else keeps the stored kind', () => {
    expect(kindOn({ kind: 'adult', birth_date: '2020-01-01' }, TODAY)).toBe('child');
    expect(kindOn({ kind: 'child', birth_date: null }, TODAY)).toBe('child');
    // born after the date: not born yet counts as an infant
    expect(kindOn({ kind: 'adult', birth_date: '2026-05-01' }, TODAY)).toBe('infant');
  });

  it('counts an 18th birthday on the first day as adult, the day after as child', () => {
    const t = trip({ start_date: '2026-03-10', end_date: '2026-03-15' });
    const onDay = person('a', 'Anya', { kind: 'child', birth_date: '2008-03-10' });
    const dayAfter = person('b', 'Bela', { kind: 'child', birth_date: '2008-03-11' });
    const before = person('c', 'Cyra', { kind: 'child', birth_date: '2008-03-09' });
    expect(kindOn(onDay, t.start_date)).toBe('adult');
    expect(kindOn(before, t.start_date)).toBe('adult');
    expect(kindOn(dayAfter, t.start_date)).toBe('child');
    expect(travellerLine(onDay, 1, t)).toBe('Adult, 18 on the trip');
    expect(travellerLine(dayAfter, 1, t)).toBe('Child, 17 on the trip');
    const links = [link('a'), link('b')];
    expect(childOnTrip(t, links, [onDay, dayAfter])).toBe(true);
    expect(childOnTrip(t, [link('a')], [onDay, dayAfter])).toBe(false);
  });

  it.each([
    [person('p', 'Asha'), 1, 'Adult'],
    [person('p', 'Kabir', { kind: 'child', birth_date: '2019-05-01' }), 0.5, 'Child, 6 on the trip, cost share 0.5'],
    [person('p', 'Tara', { kind: 'infant', birth_date: '2025-06-01' }), 0, 'Infant (under 2), 0 on the trip, cost share 0'],
    [person('p', 'Dev', { kind: 'adult' }), 0.333, 'Adult, cost share 0.33'],
  ] as const)('traveller line of %s with share %s', (p, weight, text) => {
    expect(travellerLine(p, weight, trip({ start_date: TODAY }))).toBe(text);
  });
});

group('dates of birth', () => {
  it.each([
    ['14/11/1985', '1985-11-14'],
    ['14.11.1985', '1985-11-14'],
    ['14-11-1985', '1985-11-14'],
    ['14 11 1985', '1985-11-14'],
    ['14  11   1985', '1985-11-14'],
    ['4/1/1985', '1985-01-04'],
    ['14111985', '1985-11-14'],
    ['1985-11-14', '1985-11-14'],
    ['1985-1-4', '1985-01-04'],
    [' 29/02/2024 ', '2024-02-29'],
    ['10/03/2026', '2026-03-10'],
    ['01/01/1900', '1900-01-01'],
    ['', null],
    ['   ', null],
  ])('%j reads as %s', (text, iso) => {
    expect(parseBirthDate(text, TODAY)).toEqual({ ok: true, value: iso });
  });

  const UNREADABLE = 'Enter the date day first, for example 14/11/1985, or pick it on the calendar.';
  it.each([
    ['31/02/1990', UNREADABLE],
    ['29/02/2025', UNREADABLE],
    ['1985/11/14', UNREADABLE],
    ['14/11/85', UNREADABLE],
    ['11/14/1985', UNREADABLE],
    ['1411198', UNREADABLE],
    ['14th Nov 1985', UNREADABLE],
    ['11/03/2026', 'A date of birth can’t be in the future.'],
    ['31/12/1899', 'Enter a date of birth from 1900 on.'],
  ])('%j is refused', (text, error) => {
    expect(parseBirthDate(text, TODAY)).toEqual({ ok: false, error });
  });

  it('shows a stored date day first with two-digit day and month', () => {
    expect(birthDateText('1985-01-04')).toBe('04/01/1985');
    expect(birthDateText(null)).toBe('');
    expect(parseBirthDate(birthDateText('1985-01-04'), TODAY)).toEqual({ ok: true, value: '1985-01-04' });
  });
});

group('cost shares', () => {
  const BAD = { ok: false, error: 'Use a cost share from 0 to 10, with at most 2 decimal places (for example 0.5).' };
  it.each([
    ['1', { ok: true, value: 1 }],
    ['0.5', { ok: true, value: 0.5 }],
    ['0,5', { ok: true, value: 0.5 }],
    ['.25', { ok: true, value: 0.25 }],
    ['10', { ok: true, value: 10 }],
    ['0', { ok: true, value: 0 }],
    [0.33, { ok: true, value: 0.33 }],
    ['10.01', BAD],
    ['0.333', BAD],
    [0.333, BAD],
    ['-1', BAD],
    ['', BAD],
    ['half', BAD],
  ] as const)('%j', (text, result) => {
    expect(parseShare(text)).toEqual(result);
  });

  it('shows shares with at most two decimals', () => {
    expect([1, 0.5, 0.333, 2.25, 0].map(shareText)).toEqual(['1', '0.5', '0.33', '2.25', '0']);
  });
});

group('the person form', () => {
  const form = (f: Partial<PersonForm>): PersonForm => ({ name: 'Asha', kind: 'adult', share: '1', birth: '', ...f });

  it.each([
    [{ name: '  ' }, { name: 'Enter a name.' }],
    [{ name: 'x'.repeat(81) }, { name: 'Keep a name under 80 characters.' }],
    [{ kind: '' }, { kind: 'Choose a type.' }],
    [{ share: '11' }, { share: 'Use a cost share from 0 to 10, with at most 2 decimal places (for example 0.5).' }],
    [{ birth: '31/02/1990' }, { birth: 'Enter the date day first, for example 14/11/1985, or pick it on the calendar.' }],
    [{ birth: '01/01/2030', kind: '' }, { birth: 'A date of birth can’t be in the future.', kind: 'Choose a type.' }],
  ])('%j is refused with %j', (fields, errors) => {
    expect(checkPerson(form(fields), TODAY)).toEqual({ ok: false, errors });
  });

  it('keeps names of 80 characters, trims them, and works the kind out from the birth date', () => {
    expect(checkPerson(form({ name: ` ${'x'.repeat(80)} ` }), TODAY)).toMatchObject({ ok: true, values: { name: 'x'.repeat(80) } });
    expect(checkPerson(form({ kind: '', birth: '14/11/2019', share: '0' }), TODAY)).toEqual({
      ok: true,
      values: { name: 'Asha', kind: 'child', weight: 0, birth_date: '2019-11-14' },
    });
    expect(formKind({ kind: 'adult', birth: '14/11/2025' }, TODAY)).toEqual({ kind: 'infant', fromBirth: true });
    expect(formKind({ kind: 'adult', birth: '' }, TODAY)).toEqual({ kind: 'adult', fromBirth: false });
  });

  it('resets the cost share when the type changes', () => {
    expect(shareAfterKindChange('adult', 'child', '1')).toBe(0);
    expect(shareAfterKindChange('child', 'adult', '0.5')).toBe(1);
    expect(shareAfterKindChange('adult', 'adult', '0.75')).toBe('0.75');
    expect(shareAfterKindChange(null, 'infant', '1')).toBe(0);
  });

  it('saves a new person last and an edited one in place', async () => {
    const people = [person('p1', 'Asha', { sort: 1 }), person('p2', 'Ravi', { sort: 4, deleted_at: NOW_ISO })];
    const store = await loadedStore({ person: people });
    const added = savePerson(store, form({ name: ' Kabir ', kind: 'child', share: '0' }), { today: TODAY, people });
    expect(added).toMatchObject({ ok: true, label: 'Added Kabir', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'person', 'id-1')).toMatchObject({ name: 'Kabir', kind: 'child', weight: 0, sort: 5, birth_date: null });

    const edited = savePerson(store, form({ birth: '1990-05-05', kind: 'child' }), { today: TODAY, people, existing: people[0] });
    expect(edited).toMatchObject({ ok: true, label: 'Edited Asha', id: 'p1' });
    if (!edited.ok) throw new Error();
    expect(describe(edited.changes)).toEqual(['edit person p1 birth_date']);

    const refused = savePerson(store, form({ name: '' }), { today: TODAY, people });
    expect(refused).toEqual({ ok: false, errors: { name: 'Enter a name.' }, error: 'Enter a name.' });
  });

  it('opens empty as an adult with a share of 1, or filled with a saved person that saves back unchanged', () => {
    expect(personForm()).toEqual({ name: '', kind: 'adult', share: '1', birth: '' });
    const kabir = person('k', 'Kabir', { kind: 'child', weight: 0.5, birth_date: '2019-01-04' });
    expect(personForm(kabir)).toEqual({ name: 'Kabir', kind: 'child', share: '0.5', birth: '04/01/2019' });
    expect(checkPerson(personForm(kabir), TODAY)).toEqual({
      ok: true,
      values: { name: 'Kabir', kind: 'child', weight: 0.5, birth_date: '2019-01-04' },
    });
  });

  it('offers saved people who are not removed, in their order', () => {
    const people = [person('c', 'Chetan', { sort: 2 }), person('a', 'Asha', { sort: 1 }), person('r', 'Ravi', { sort: 0, deleted_at: NOW_ISO })];
    expect(savedPeople(people).map((p) => p.id)).toEqual(['a', 'c']);
  });

  it('removes a person with all their documents in one commit', async () => {
    const asha = person('p1', 'Asha');
    const docs = [
      doc('d1', 'p1'),
      doc('d2', 'p1', { kind: 'visa', country: 'TH' }),
      doc('d3', 'p1', { deleted_at: NOW_ISO }),
      doc('d4', 'p2'),
    ];
    const store = await loadedStore({ person: [asha], document: docs });
    const removed = removePerson(store, asha, docs);
    expect(removed).toMatchObject({ ok: true, label: 'Removed Asha', announce: 'Removed Asha. Past trips keep their record.' });
    if (!removed.ok) throw new Error();
    expect(describe(removed.changes)).toEqual([
      'edit person p1 deleted_at',
      'edit document d1 deleted_at',
      'edit document d2 deleted_at',
    ]);
  });
});

group('travellers of a trip', () => {
  const t = trip();
  const people = [
    person('a', 'Asha', { sort: 2 }),
    person('b', 'Bela', { sort: 1 }),
    person('c', 'Chetan', { sort: 3, deleted_at: NOW_ISO }),
    person('d', 'Dev', { sort: 4, weight: 0.5 }),
    person('e', 'Esha', { sort: 5, deleted_at: NOW_ISO }),
  ];
  const links: TripTravellerRow[] = [
    link('a'),
    link('b', { deleted_at: NOW_ISO }),
    link('c'),
    link('a', { id: 'tt-other', trip_id: 'trip-2' }),
  ];

  it('lists travellers, marks removed people, and offers the others', () => {
    expect(tripTravellers(t, links, people).map((x) => [x.person.id, x.removed])).toEqual([['a', false], ['c', true]]);
    expect(tripDialogPeople(t, links, people).map((p) => p.id)).toEqual(['b', 'a', 'c', 'd']);
    expect(peopleToAdd(t, links, people).map((p) => p.id)).toEqual(['b', 'd']);
  });

  it('turns the dialog’s ticks into link changes: new, revived, reshared, unticked', async () => {
    const store = await loadedStore({ person: people, trip_traveller: links });
    const changes = travellerChanges(store, 'trip-1', links, new Map([['a', 0.5], ['b', 1], ['d', 0.5]]));
    expect(describe(changes)).toEqual([
      'edit trip_traveller tt-a weight',
      'edit trip_traveller tt-b deleted_at',
      'new trip_traveller id-1',
      'edit trip_traveller tt-c deleted_at',
    ]);
    expect(after(changes, 'trip_traveller', 'id-1')).toMatchObject({ trip_id: 'trip-1', person_id: 'd', weight: 0.5 });
    expect(after(changes, 'trip_traveller', 'tt-c').deleted_at).toBe(NOW_ISO);
    expect(travellerChanges(store, 'trip-1', links, new Map([['a', 1], ['c', 1]]))).toEqual([]);
  });

  it('adds a saved person with their share, or someone new with the default share', async () => {
    const store = await loadedStore({ person: people, trip_traveller: links });
    const saved = addPersonToTrip(store, t, people[3]!, links);
    expect(saved).toMatchObject({ ok: true, label: 'Added Dev to the trip' });
    if (!saved.ok) throw new Error();
    expect(describe(saved.changes)).toEqual(['new trip_traveller id-1']);
    expect(after(saved.changes, 'trip_traveller', 'id-1').weight).toBe(0.5);

    const revived = addPersonToTrip(store, t, people[1]!, links);
    if (!revived.ok) throw new Error();
    expect(describe(revived.changes)).toEqual(['edit trip_traveller tt-b deleted_at']);

    const fresh = addNewPersonToTrip(store, t, { name: ' Tara ', kind: 'infant' }, people);
    expect(fresh).toMatchObject({ ok: true, label: 'Added Tara to the trip', personId: 'id-2' });
    if (!fresh.ok) throw new Error();
    expect(after(fresh.changes, 'person', 'id-2')).toMatchObject({ name: 'Tara', kind: 'infant', weight: 0, sort: 6 });
    expect(after(fresh.changes, 'trip_traveller', 'id-3')).toMatchObject({ person_id: 'id-2', trip_id: 'trip-1', weight: 0 });

    expect(addNewPersonToTrip(store, t, { name: '', kind: 'adult' }, people)).toEqual({ ok: false, error: 'Enter a name.' });
    expect(addNewPersonToTrip(store, t, { name: 'y'.repeat(81), kind: 'adult' }, people)).toEqual({
      ok: false,
      error: 'Keep a name under 80 characters.',
    });
    expect(addNewPersonToTrip(store, t, { name: 'Yash', kind: '' }, people)).toEqual({ ok: false, error: 'Choose a type.' });
  });
});

group('documents', () => {
  it.each<[Partial<DocumentRow>, string, string]>([
    [{ kind: 'passport' }, 'Passport', 'passport'],
    [{ kind: 'visa', country: 'TH' }, 'Visa for Thailand', 'visa for Thailand'],
    [{ kind: 'visa' }, 'Visa', 'visa'],
    [{ kind: 'visa', country: 'TH', name: 'e-Visa' }, 'Visa for Thailand (e-Visa)', 'visa for Thailand (e-Visa)'],
    [{ kind: 'id', name: 'Aadhaar' }, 'ID card (Aadhaar)', 'ID card (Aadhaar)'],
    [{ kind: 'id', country: 'IN' }, 'ID card', 'ID card'],
    [{ kind: 'licence', name: 'Driving licence' }, 'Driving licence', 'driving licence'],
    [{ kind: 'licence', name: 'driving licence' }, 'Driving licence (driving licence)', 'driving licence'],
    [{ kind: 'insurance', name: 'HDFC Ergo' }, 'Travel insurance (HDFC Ergo)', 'travel insurance (HDFC Ergo)'],
    [{ kind: 'other' }, 'Other', 'document'],
    [{ kind: 'other', name: 'Vaccination card' }, 'Other (Vaccination card)', 'document (Vaccination card)'],
  ])('%j is "%s" in lists and "%s" in sentences', (fields, listName, words) => {
    const d = doc('d', 'p', fields);
    expect(documentName(d)).toBe(listName);
    expect(documentWords(d)).toBe(words);
  });

  it.each([
    ['K1234567', true],
    ['K 123 4567', true],
    ['1234-5678-9012', true],
    ['1234 5678 9012', true],
    ['123456', true],
    ['A12345 6', true],
    ['12345', false],
    ['Aadhaar', false],
    ['Policy for 2026', false],
    ['AB-12-CD-3456', false],
    // a span of years names a policy or a pass; it is not a number
    ['HDFC Ergo 2024-25', false],
    ['HDFC Ergo 2024 - 25', false],
    ['Annual cover 2024–2025', false],
    ['FY2024/25', false],
    ['Cover 1999-00', false],
    ['Ergo 2024-25 policy 123456', true],
    ['Ergo 2024-25 K1234567', true],
    ['2019-2025-5678', true],
    ['1234 2024-25', true],
    ['2024-23', true],
    ['2010-2024', true],
    ['2024-2025 1234', true],
  ])('%j looks like a document number: %s', (text, yes) => {
    expect(looksLikeDocumentNumber(text)).toBe(yes);
  });

  const form = (f: Partial<DocumentForm>): DocumentForm => ({ kind: 'passport', name: '', country: '', expires: '', notes: '', ...f });
  const NUMBER = 'This looks like a document number. Trekmoor only keeps expiry dates, so leave the number out.';

  it.each<[Partial<DocumentForm>, Record<string, string>]>([
    [{ kind: '' }, { kind: 'Choose a type.' }],
    [{ name: 'x'.repeat(81) }, { name: 'Keep the name under 80 characters.' }],
    [{ notes: 'n'.repeat(501) }, { notes: 'Keep the notes under 500 characters.' }],
    [{ kind: 'visa' }, { country: 'Choose the country the visa is for.' }],
    [{ expires: '2026-02-30' }, { expires: 'Enter a valid date, or leave it empty if it doesn’t expire.' }],
    [{ expires: '30/12/2030' }, { expires: 'Enter a valid date, or leave it empty if it doesn’t expire.' }],
    [{ name: 'K1234567' }, { name: NUMBER }],
    [{ notes: 'Passport no. K 123 4567, renewed' }, { notes: NUMBER }],
    [{ kind: 'id', name: 'Aadhaar 1234 5678 9012' }, { name: NUMBER }],
  ])('%j is refused with %j', (fields, errors) => {
    expect(checkDocument(form(fields))).toEqual({ ok: false, errors });
  });

  it('keeps a valid document: trimmed, country upper case, no expiry as null', () => {
    expect(checkDocument(form({ kind: 'visa', country: ' th ', name: ' e-Visa ', expires: '2026-12-31' }))).toEqual({
      ok: true,
      values: { kind: 'visa', name: 'e-Visa', country: 'TH', expires: '2026-12-31', notes: '' },
    });
    expect(checkDocument(form({ name: 'x'.repeat(80), notes: 'n'.repeat(500) }))).toMatchObject({ ok: true, values: { expires: null } });
    // an insurer's policy named by its years is a name
    expect(checkDocument(form({ kind: 'insurance', name: 'HDFC Ergo 2024-25', notes: 'Renew for 2025-26' }))).toMatchObject({
      ok: true,
      values: { kind: 'insurance', name: 'HDFC Ergo 2024-25', notes: 'Renew for 2025-26' },
    });
  });

  it('fills the editor with a saved document, which saves back unchanged', () => {
    const policy = doc('d', 'p', { kind: 'insurance', name: 'HDFC Ergo 2024-25', country: 'IN', expires: '2026-12-31', notes: 'Family floater' });
    expect(documentForm(policy)).toEqual({ kind: 'insurance', name: 'HDFC Ergo 2024-25', country: 'IN', expires: '2026-12-31', notes: 'Family floater' });
    expect(checkDocument(documentForm(policy))).toEqual({
      ok: true,
      values: { kind: 'insurance', name: 'HDFC Ergo 2024-25', country: 'IN', expires: '2026-12-31', notes: 'Family floater' },
    });
    expect(newDocumentForm('p', [doc('pp', 'p')])).toEqual({ kind: 'id', name: '', country: '', expires: '', notes: '' });
    expect(documentCountryField('visa')).toEqual({ label: 'For', empty: 'Choose a country' });
    expect(documentCountryField('passport')).toEqual({ label: 'Country', empty: 'Any' });
  });

  it('starts a new document as a passport, or an ID card when there is a passport', () => {
    expect(newDocumentKind('p', [])).toBe('passport');
    expect(newDocumentKind('p', [doc('d', 'p', { deleted_at: NOW_ISO })])).toBe('passport');
    expect(newDocumentKind('p', [doc('d', 'p')])).toBe('id');
    expect(newDocumentKind('q', [doc('d', 'p')])).toBe('passport');
  });

  it('lists a person’s documents by kind, then expiry with none last', () => {
    const docs = [
      doc('ins', 'p', { kind: 'insurance', expires: '2026-05-01' }),
      doc('v2', 'p', { kind: 'visa', country: 'TH' }),
      doc('v1', 'p', { kind: 'visa', country: 'JP', expires: '2027-01-01' }),
      doc('pp', 'p', { expires: '2030-01-01' }),
      doc('gone', 'p', { deleted_at: NOW_ISO }),
      doc('x', 'q'),
    ];
    expect(personDocuments('p', docs).map((d) => d.id)).toEqual(['pp', 'v1', 'v2', 'ins']);
  });

  it('saves and removes documents with labels naming the person and the document', async () => {
    const asha = person('p1', 'Asha');
    const visa = doc('d1', 'p1', { kind: 'visa', country: 'TH' });
    const store = await loadedStore({ person: [asha], document: [visa] });
    const added = saveDocument(store, asha, form({ kind: 'id', name: 'Aadhaar' }));
    expect(added).toMatchObject({ ok: true, label: 'Added Asha’s ID card (Aadhaar)', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'document', 'id-1')).toMatchObject({ person_id: 'p1', kind: 'id', name: 'Aadhaar', expires: null });
    const edited = saveDocument(store, asha, form({ kind: 'visa', country: 'TH', expires: '2026-06-01' }), visa);
    expect(edited).toMatchObject({ ok: true, label: 'Edited Asha’s visa for Thailand' });
    if (!edited.ok) throw new Error();
    expect(describe(edited.changes)).toEqual(['edit document d1 expires']);
    expect(removeDocument(store, asha, visa)).toMatchObject({ ok: true, label: 'Removed Asha’s visa for Thailand' });
    expect(saveDocument(store, asha, form({ name: 'K1234567' }))).toMatchObject({ ok: false, error: NUMBER });
  });
});

group('expiry', () => {
  it.each([
    ['2026-08-31', 6, '2027-02-28'],
    ['2027-08-31', 6, '2028-02-29'],
    ['2026-03-10', 6, '2026-09-10'],
    ['2026-10-31', 6, '2027-04-30'],
    ['2026-01-31', 1, '2026-02-28'],
    ['2026-12-15', 1, '2027-01-15'],
    ['2026-03-31', -1, '2026-02-28'],
    ['2026-05-31', -6, '2025-11-30'],
    ['2026-07-15', 18, '2028-01-15'],
  ])('%s + %i months = %s', (date, months, result) => {
    expect(addMonths(date, months)).toBe(result);
  });

  it.each([
    ['2027-02-28', true],
    ['2027-03-01', false],
    ['2026-01-01', true],
    [null, false],
  ])('seen on 31 Aug 2026, a document expiring %s expires within six months: %s', (expires, soon) => {
    expect(expiresWithinSixMonths({ expires }, '2026-08-31')).toBe(soon);
  });

  it.each([
    [null, 'No expiry', 'none'],
    ['2026-03-09', 'Expired 9 Mar 2026', 'expired'],
    ['2026-03-10', 'Expires 10 Mar 2026', 'soon'],
    ['2026-09-10', 'Expires 10 Sep 2026', 'soon'],
    ['2026-09-11', 'Expires 11 Sep 2026', 'fine'],
  ])('expiring %s shows %j (%s)', (expires, text, level) => {
    expect(expiryStatus({ expires }, TODAY)).toEqual({ text, level });
  });
});

group('countries of a trip', () => {
  const KOCHI = city('kochi', 'Kochi', 'IN', 'Asia/Kolkata');
  const DELHI = city('delhi', 'Delhi', 'in', 'Asia/Kolkata');
  const BANGKOK = city('bkk', 'Bangkok', 'TH', 'Asia/Bangkok');
  const TOKYO = city('tyo', 'Tokyo', 'JP', 'Asia/Tokyo');
  const DUBAI = city('dxb', 'Dubai', 'AE', 'Asia/Dubai');
  const cities = [KOCHI, DELHI, BANGKOK, TOKYO, DUBAI];

  it('takes departure and destination towns of live plans that happen', () => {
    const plans = [
      plan({ type: 'flight', from_city_id: 'kochi', city_id: 'bkk', start_local: '2026-03-01T09:00', end_local: '2026-03-01T14:00' }),
      plan({ type: 'flight', from_city_id: 'bkk', city_id: 'tyo', start_local: '2026-03-05T09:00', end_local: '2026-03-05T14:00', status: 'skipped' }),
      plan({ type: 'stay', city_id: 'dxb', start_local: '2026-03-05T14:00', end_local: '2026-03-06T11:00', deleted_at: NOW_ISO }),
      plan({ type: 'activity', city_id: 'delhi', start_local: '2026-03-06T09:00', end_local: '2026-03-06T11:00' }),
      plan({ type: 'activity', city_id: 'ghost', start_local: '2026-03-06T09:00', end_local: '2026-03-06T11:00' }),
    ];
    expect(tripCountries(plans, cities)).toEqual(['IN', 'TH']);
    expect(tripCountries(plans, new Map(cities.map((c) => [c.id, c])))).toEqual(['IN', 'TH']);
    expect(goesAbroad(['IN', 'TH'], 'IN')).toBe(true);
    expect(goesAbroad(['IN'], 'IN')).toBe(false);
    expect(goesAbroad([], 'IN')).toBe(false);
  });

  it('takes the home country from the home town, else India', () => {
    expect(homeCountry('dxb', cities)).toBe('AE');
    expect(homeCountry('delhi', cities)).toBe('IN');
    expect(homeCountry(null, cities)).toBe('IN');
    expect(homeCountry('ghost', cities)).toBe('IN');
  });

  it('offers every country the platform names, sorted by name', () => {
    const list = countryChoices();
    expect(list).toContainEqual({ code: 'TH', name: 'Thailand' });
    expect(list).toContainEqual({ code: 'IN', name: 'India' });
    const names = list.map((c) => c.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, 'en')));
    expect(list.every((c) => /^[A-Z]{2}$/.test(c.code))).toBe(true);
  });
});

group('document checks of a trip', () => {
  const KOCHI = city('kochi', 'Kochi', 'IN', 'Asia/Kolkata');
  const DELHI = city('delhi', 'Delhi', 'IN', 'Asia/Kolkata');
  const BANGKOK = city('bkk', 'Bangkok', 'TH', 'Asia/Bangkok');
  const DUBAI = city('dxb', 'Dubai', 'AE', 'Asia/Dubai');
  const cities = [KOCHI, DELHI, BANGKOK, DUBAI];
  const t = trip({ start_date: '2026-03-01', end_date: '2026-03-10' });
  const fly = (to: string) =>
    plan({ type: 'flight', from_city_id: 'kochi', city_id: to, start_local: '2026-03-01T09:00', end_local: '2026-03-01T14:00' });
  const check = (people: PersonRow[], documents: DocumentRow[], to = 'bkk', over: Partial<DocumentCheckInput> = {}) =>
    documentChecks({
      trip: t, plans: [fly(to)], cities, links: people.map((p) => link(p.id)), people, documents, homeCity: null,
      today: '2026-02-01', ...over,
    }).map((f) => [f.key, f.level, f.text]);

  it('checks the passport six months after return, around the edge', () => {
    const people = [person('a', 'Asha'), person('r', 'Ravi')];
    const docs = [
      doc('pa', 'a', { expires: '2026-09-01' }),
      doc('pr', 'r', { expires: '2026-09-10' }),
      doc('va', 'a', { kind: 'visa', country: 'TH' }),
      doc('vr', 'r', { kind: 'visa', country: 'TH' }),
      doc('ia', 'a', { kind: 'insurance' }),
      doc('ir', 'r', { kind: 'insurance' }),
    ];
    expect(check(people, docs)).toEqual([
      ['a:passport', 'problem', 'Asha’s passport expires on 1 Sep 2026, less than 6 months after you return. Many countries refuse entry.'],
    ]);
  });

  it('clamps the six months at a month end: back on 31 August, a passport to 28 February is short', () => {
    const late = trip({ start_date: '2026-08-20', end_date: '2026-08-31' });
    const go = plan({ type: 'flight', from_city_id: 'kochi', city_id: 'bkk', start_local: '2026-08-20T09:00', end_local: '2026-08-20T14:00' });
    const people = [person('a', 'Asha'), person('b', 'Bela')];
    const docs = [
      doc('pa', 'a', { expires: '2027-02-27' }),
      doc('pb', 'b', { expires: '2027-02-28' }),
      doc('va', 'a', { kind: 'visa', country: 'TH' }),
      doc('vb', 'b', { kind: 'visa', country: 'TH' }),
      doc('ia', 'a', { kind: 'insurance' }),
      doc('ib', 'b', { kind: 'insurance' }),
    ];
    const found = documentChecks({ trip: late, plans: [go], cities, links: [link('a'), link('b')], people, documents: docs, homeCity: null, today: '2026-08-01' });
    expect(found.map((f) => f.key)).toEqual(['a:passport']);
    expect(found[0]!.text).toBe('Asha’s passport expires on 27 Feb 2027, less than 6 months after you return. Many countries refuse entry.');
  });

  it('names missing passports, visas and insurance; a visa for another country does not count', () => {
    const people = [person('a', 'Asha'), person('r', 'Ravi')];
    const docs = [
      doc('pr', 'r', { expires: '2027-01-01' }),
      doc('vj', 'r', { kind: 'visa', country: 'JP', expires: '2026-03-05' }),
      doc('ir', 'r', { kind: 'insurance', name: 'HDFC Ergo', expires: '2026-03-05' }),
      doc('gone', 'a', { kind: 'insurance', deleted_at: NOW_ISO }),
    ];
    expect(check(people, docs)).toEqual([
      ['a:passport', 'problem', 'No passport saved for Asha'],
      ['a:visa:TH', 'tip', 'No visa saved for Asha for Thailand. Check whether one is needed.'],
      ['a:insurance', 'tip', 'No travel insurance saved for Asha.'],
      ['r:ends:ir', 'problem', 'Ravi’s travel insurance (HDFC Ergo) expires on 5 Mar 2026, before the trip ends.'],
      ['r:visa:TH', 'tip', 'No visa saved for Ravi for Thailand. Check whether one is needed.'],
    ]);
  });

  it('an expired visa for the country is a problem but stops the visa tip', () => {
    const people = [person('m', 'Meera')];
    const docs = [
      doc('pm', 'm'),
      doc('vm', 'm', { kind: 'visa', country: 'TH', expires: '2026-01-15' }),
      doc('im', 'm', { kind: 'insurance' }),
    ];
    expect(check(people, docs)).toEqual([['m:ends:vm', 'problem', 'Meera’s visa for Thailand expired on 15 Jan 2026.']]);
  });

  it('checks the latest passport, and says when it runs out before the trip ends or has expired', () => {
    const people = [person('a', 'Asha'), person('b', 'Bela'), person('c', 'Chetan')];
    const base = (id: string) => [doc(`v${id}`, id, { kind: 'visa', country: 'TH' }), doc(`i${id}`, id, { kind: 'insurance' })];
    const docs = [
      doc('a-old', 'a', { expires: '2025-01-01' }),
      doc('a-new', 'a', { expires: null }),
      doc('b1', 'b', { expires: '2026-03-05' }),
      doc('c1', 'c', { expires: '2026-01-20', name: 'Old passport' }),
      doc('c2', 'c', { expires: '2025-06-01' }),
      ...base('a'), ...base('b'), ...base('c'),
    ];
    expect(check(people, docs)).toEqual([
      ['b:passport', 'problem', 'Bela’s passport expires on 5 Mar 2026, before the trip ends.'],
      ['c:passport', 'problem', 'Chetan’s passport (Old passport) expired on 20 Jan 2026.'],
    ]);
  });

  it('on a domestic trip asks adults for a photo ID, and only counts documents that matter at home', () => {
    const people = [
      person('a', 'Asha'),
      person('k', 'Kabir', { kind: 'child', birth_date: '2015-04-01' }),
      person('l', 'Lata'),
      person('e', 'Eighteen', { birth_date: '2008-03-01' }),
      person('s', 'Seventeen', { birth_date: '2008-03-02' }),
    ];
    const docs = [
      doc('ida', 'a', { kind: 'id', name: 'Aadhaar', expires: '2025-12-01' }),
      doc('ins', 'a', { kind: 'insurance', expires: '2026-03-02' }),
      doc('vth', 'a', { kind: 'visa', country: 'TH', expires: '2026-03-02' }),
      doc('dl', 'l', { kind: 'licence', expires: '2030-01-01' }),
    ];
    expect(check(people, docs, 'delhi')).toEqual([
      ['a:ends:ida', 'problem', 'Asha’s ID card (Aadhaar) expired on 1 Dec 2025.'],
      ['a:id', 'tip', 'No photo ID saved for Asha. Flights and hotels ask for one.'],
      ['e:id', 'tip', 'No photo ID saved for Eighteen. Flights and hotels ask for one.'],
    ]);
  });

  it('counts a licence running out before the end as a problem on any trip', () => {
    const people = [person('l', 'Lata')];
    const docs = [doc('dl', 'l', { kind: 'licence', expires: '2026-03-09' })];
    expect(check(people, docs, 'delhi')).toEqual([
      ['l:ends:dl', 'problem', 'Lata’s driving licence expires on 9 Mar 2026, before the trip ends.'],
    ]);
  });

  it('follows the home town: Dubai is home for a household living there', () => {
    const people = [person('a', 'Asha')];
    expect(check(people, [doc('p', 'a')], 'dxb', { homeCity: 'dxb' })).toEqual([
      ['a:visa:IN', 'tip', 'No visa saved for Asha for India. Check whether one is needed.'],
      ['a:insurance', 'tip', 'No travel insurance saved for Asha.'],
    ]);
  });

  it('says nothing for a trip without countries, or for removed people', () => {
    const people = [person('a', 'Asha')];
    expect(
      documentChecks({ trip: t, plans: [], cities, links: [link('a')], people, documents: [], homeCity: null, today: TODAY }),
    ).toEqual([]);
    const removed = [person('a', 'Asha', { deleted_at: NOW_ISO })];
    expect(check(removed, [])).toEqual([]);
  });

  it('sums up per traveller and counts travellers with valid documents', () => {
    const people = [person('a', 'Asha'), person('b', 'Bela'), person('c', 'Chetan')];
    const docs = [
      doc('pb', 'b'), doc('vb', 'b', { kind: 'visa', country: 'TH' }),
      doc('pc', 'c'), doc('vc', 'c', { kind: 'visa', country: 'TH' }), doc('ic', 'c', { kind: 'insurance' }),
    ];
    const findings = documentChecks({
      trip: t, plans: [fly('bkk')], cities, links: people.map((p) => link(p.id)), people, documents: docs, homeCity: null, today: TODAY,
    });
    expect(travellerDocumentSummary(findings, 'a')).toEqual({ level: 'problem', lines: ['No passport saved for Asha'] });
    expect(travellerDocumentSummary(findings, 'b')).toEqual({ level: 'tip', lines: ['A suggestion'] });
    expect(travellerDocumentSummary(findings, 'c')).toEqual({ level: 'fine', lines: ['Documents fine'] });
    const asOnlyTips = findings.filter((f) => f.person.id === 'a' && f.level === 'tip');
    expect(travellerDocumentSummary(asOnlyTips, 'a')).toEqual({ level: 'tip', lines: ['Suggestions'] });
    expect(travellersWithValidDocuments(findings, tripTravellers(t, people.map((p) => link(p.id)), people))).toBe(2);
  });
});

group('the trip dialog’s ticks', () => {
  it('start from the trip’s live links, or every saved person for a new trip', () => {
    const people = [person('a', 'Asha', { sort: 2 }), person('k', 'Kabir', { kind: 'child', weight: 0, sort: 1 }), person('r', 'Ravi', { deleted_at: NOW_ISO })];
    const links = [link('a', { weight: 0.5 }), link('r'), link('k', { deleted_at: NOW_ISO }), link('k', { trip_id: 'trip-2' })];
    expect([...startingTicks('trip-1', links, people)]).toEqual([['a', 0.5], ['r', 1]]);
    expect([...startingTicks(null, links, people)]).toEqual([['k', 0], ['a', 1]]);
  });
});

group('counting people', () => {
  it('counts people in words', () => {
    expect([1, 2].map(travellersText)).toEqual(['1 traveller', '2 travellers']);
  });

  it.each<[Partial<PersonRow>, string]>([
    [{}, 'Adult'],
    [{ birth_date: '1985-03-11' }, 'Adult, 40'],
    [{ birth_date: '1985-03-10' }, 'Adult, 41'],
    [{ kind: 'child', weight: 0.5, birth_date: '2019-01-04' }, 'Child, 7, cost share 0.5'],
    [{ kind: 'infant', weight: 0 }, 'Infant (under 2), cost share 0'],
  ])('a saved person %j reads %j in Settings today', (fields, line) => {
    expect(personLine(person('p', 'Asha', fields), TODAY)).toBe(line);
  });
});

group('the words of the people screens', () => {
  it('asks before removing a person and offers people for a trip', () => {
    expect([PEOPLE_TEXT.removeTitle('Asha'), PEOPLE_TEXT.removeBody('Asha'), PEOPLE_TEXT.removeButton]).toEqual([
      'Remove Asha?',
      'Asha won’t be offered for new trips. Trips they went on keep their record.',
      'Remove',
    ]);
    expect([PEOPLE_TEXT.addToTrip, PEOPLE_TEXT.savedPeople, PEOPLE_TEXT.someoneNew, PEOPLE_TEXT.nobodyOnTrip]).toEqual([
      'Add someone to this trip',
      'People you’ve saved:',
      'Or someone new',
      'Nobody is on this trip yet. Add the people going to split costs and check their documents.',
    ]);
  });

  it('labels the person form and the document editor', () => {
    expect([
      PEOPLE_TEXT.settingsSection, PEOPLE_TEXT.tripSection, PEOPLE_TEXT.settingsTitle, PEOPLE_TEXT.settingsIntro, PEOPLE_TEXT.nameField,
      PEOPLE_TEXT.birthField, PEOPLE_TEXT.birthPlaceholder, PEOPLE_TEXT.typeField, PEOPLE_TEXT.kindFromBirth, PEOPLE_TEXT.shareField,
    ]).toEqual([
      'People and documents', 'Who’s going', 'Travellers', 'The people you travel with, and their passports, visas and IDs (expiry dates only).',
      'Name', 'Date of birth', 'DD/MM/YYYY (optional)', 'Type', 'Worked out from the date of birth', 'Cost share',
    ]);
    expect([
      DOCUMENT_TEXT.type, DOCUMENT_TEXT.visaCountry, DOCUMENT_TEXT.country, DOCUMENT_TEXT.chooseCountry, DOCUMENT_TEXT.anyCountry,
      DOCUMENT_TEXT.name, DOCUMENT_TEXT.expires, DOCUMENT_TEXT.numbersNote,
    ]).toEqual([
      'Type', 'For', 'Country', 'Choose a country', 'Any', 'Name', 'Expires', 'Only the type and expiry date are kept, never the document number.',
    ]);
    expect(['id', 'insurance', 'passport'].map((k) => DOCUMENT_TEXT.namePlaceholder(k as 'id'))).toEqual(['e.g. Aadhaar', 'e.g. the insurer', '']);
  });
});
