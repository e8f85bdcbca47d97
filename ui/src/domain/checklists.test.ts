import { describe as group, expect, it } from 'vitest';
import {
  CHECKLIST_TEXT,
  DEFAULT_LIST,
  TEMPLATE_TEXT,
  addTemplateToTrip,
  checkItem,
  checklistRows,
  createTemplate,
  decimalToUnits,
  deleteItem,
  deleteTemplate,
  deleteTemplateItem,
  deleteTemplateQuestion,
  dueDate,
  dueDaysText,
  isOverdue,
  isTodo,
  itemForm,
  itemView,
  listNames,
  listViews,
  newItemForm,
  parseWeight,
  placementNote,
  removeList,
  removeListQuestion,
  renameTemplate,
  saveItem,
  saveListAsTemplate,
  saveTemplateItem,
  setDone,
  targetList,
  templateAddedText,
  templateButtonText,
  templateChoices,
  templateDueText,
  templateGroups,
  templateItemForm,
  templateItemLine,
  templateList,
  templateListName,
  templatePreview,
  templatesExplanation,
  todosDueSoon,
  weightField,
  weightText,
  type ItemForm,
} from './checklists';
import { NOW_ISO, after, describe, item, person, template, templateItem } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { ChecklistItemRow, TemplateItemRow } from './records';
import { trip } from './testing/fixtures';

const T = trip({ start_date: '2026-03-10', end_date: '2026-03-20' });

// The seeded templates (their live items as a new data file has them).
const TEMPLATES = [
  template('tpl-international', 'International trip', 1),
  template('tpl-beach', 'Beach trip', 2),
  template('tpl-toddler', 'Travelling with a toddler', 3),
];
const seeded = (templateId: string, prefix: string, rows: [string, string, number, number | null][]): TemplateItemRow[] =>
  rows.map(([grp, text, qty, due], i) =>
    templateItem(`${prefix}-${String(i + 1).padStart(2, '0')}`, templateId, text, i + 1, { grp, qty, due_days: due }),
  );
const INTERNATIONAL = seeded('tpl-international', 'tpi-int', [
  ['Before you go', 'Check every passport is valid for 6 months after return', 1, 45],
  ['Before you go', 'Check visa rules and apply if needed', 1, 30],
  ['Before you go', 'Buy travel insurance', 1, 14],
  ['Before you go', 'Buy forex cash or load a forex card', 1, 7],
  ['Before you go', 'Enable international use on debit and credit cards', 1, 7],
  ['Before you go', 'Set up international roaming or buy an eSIM', 1, 3],
  ['Before you go', 'Web check-in and download boarding passes', 1, 1],
  ['Documents', 'Passports', 1, null],
  ['Documents', 'Visas or visa approval printouts', 1, null],
  ['Documents', 'Flight tickets and hotel confirmations (printed)', 1, null],
  ['Documents', 'Insurance policy copy', 1, null],
  ['Documents', 'Passport photos', 4, null],
  ['Gadgets', 'Universal travel adapter', 1, null],
  ['Gadgets', 'Phone chargers and power bank', 1, null],
]);
const BEACH = seeded('tpl-beach', 'tpi-bch', [
  ['Beach', 'Swimwear', 2, null],
  ['Beach', 'Sunscreen', 1, null],
  ['Beach', 'Sunglasses', 1, null],
  ['Beach', 'Hats or caps', 1, null],
  ['Beach', 'Flip-flops', 1, null],
  ['Beach', 'Quick-dry towel', 1, null],
  ['Beach', 'Waterproof phone pouch', 1, null],
  ['Beach', 'Beach bag', 1, null],
]);
const TODDLER = seeded('tpl-toddler', 'tpi-tod', [
  ['Essentials', 'Diapers (one day\'s worth extra)', 1, null],
  ['Essentials', 'Wipes', 2, null],
  ['Before you go', 'Request a cot from the hotel', 1, 7],
]);
const TEMPLATE_ITEMS = [...INTERNATIONAL, ...BEACH, ...TODDLER];

group('lists and due dates', () => {
  const items = [
    item('a', 'Passports', 3, { list_name: 'Before we fly' }),
    item('b', 'Swimwear', 1, { list_name: 'Beach' }),
    item('c', 'Sunscreen', 2, { list_name: 'Before we fly' }),
    item('d', 'Gone', 0, { list_name: 'Old', deleted_at: NOW_ISO }),
    item('e', 'Elsewhere', 0, { list_name: 'Other trip', trip_id: 'trip-2' }),
  ];

  it('orders lists by their first item, and adds to the first list or “My list”', () => {
    expect(listNames('trip-1', items)).toEqual(['Beach', 'Before we fly']);
    expect(targetList('trip-1', items)).toBe('Beach');
    expect(targetList('trip-1', items, 'Before we fly')).toBe('Before we fly');
    expect(targetList('trip-1', [])).toBe(DEFAULT_LIST);
    expect(DEFAULT_LIST).toBe('My list');
  });

  it('a to-do due 45 days before 10 March is due on 24 January, overdue from the 25th until the trip ends', () => {
    const todo = item('t', 'Check passports', 1, { due_days: 45 });
    expect(isTodo(todo)).toBe(true);
    expect(isTodo(item('p', 'Socks', 2))).toBe(false);
    expect(dueDate(T, todo)).toBe('2026-01-24');
    expect(dueDate(T, item('p', 'Socks', 2))).toBe(null);
    expect(isOverdue(T, todo, '2026-01-24')).toBe(false);
    expect(isOverdue(T, todo, '2026-01-25')).toBe(true);
    expect(isOverdue(T, todo, '2026-03-20')).toBe(true);
    expect(isOverdue(T, todo, '2026-03-21')).toBe(false);
    expect(isOverdue(T, { ...todo, done: 1 }, '2026-01-25')).toBe(false);
    expect(itemView(todo, T, [], '2026-01-24').due).toBe('Due today');
    expect(itemView(todo, T, [], '2026-01-25')).toMatchObject({ due: 'Overdue Sat 24 Jan', overdue: true });
    expect(itemView(todo, T, [], '2026-03-21')).toMatchObject({ due: 'Due Sat 24 Jan', overdue: false });
    expect(itemView(todo, T, [], '2026-01-23').due).toBe('Due tomorrow');
    expect(itemView(todo, T, [], '2026-01-22').due).toBe('Due Sat 24 Jan');
    expect(itemView({ ...todo, done: 1 }, T, [], '2026-01-25').due).toBe('Due Sat 24 Jan');
    expect(dueDate(T, item('z', 'On the day', 1, { due_days: 0 }))).toBe('2026-03-10');
  });

  it('lists open to-dos due within 14 days, overdue first by date', () => {
    const todos = [
      item('A', 'due 24 Jan', 5, { due_days: 45 }),
      item('B', 'due 8 Feb', 1, { due_days: 30 }),
      item('C', 'due 9 Jan', 9, { due_days: 60 }),
      item('D', 'done', 2, { due_days: 45, done: 1 }),
      item('E', 'packing', 3),
      item('F', 'due 1 Feb', 4, { due_days: 37 }),
      item('G', 'due 24 Jan too', 4, { due_days: 45 }),
      item('H', 'deleted', 6, { due_days: 45, deleted_at: NOW_ISO }),
      item('I', 'due 3 Feb', 7, { due_days: 35 }),
    ];
    expect(todosDueSoon(T, todos, '2026-01-20').map((t) => [t.item.id, t.due, t.overdue])).toEqual([
      ['C', '2026-01-09', true],
      ['G', '2026-01-24', false],
      ['A', '2026-01-24', false],
      ['F', '2026-02-01', false],
      ['I', '2026-02-03', false],
    ]);
    expect(todosDueSoon(T, todos, '2026-03-21')).toEqual([]);
    expect(todosDueSoon(T, todos, '2026-03-20').every((t) => t.overdue)).toBe(true);
  });
});

group('showing items', () => {
  it.each([
    [0, '0 g'], [450, '450 g'], [999, '999 g'], [1000, '1 kg'], [1049, '1 kg'], [1050, '1.1 kg'], [1200, '1.2 kg'],
    [1250, '1.3 kg'], [7500, '7.5 kg'], [15000, '15 kg'], [99950, '100 kg'],
  ])('%i grams show as %j', (grams, text) => {
    expect(weightText(grams)).toBe(text);
  });

  it('shows quantity, the first name of its person, the bag with the total weight, or the weight under a bag filter', () => {
    const people = [person('p1', 'Asha Rao'), person('p2', 'Ravi')];
    const charger = item('c', 'Charger', 1, { qty: 2, person_id: 'p1', bag: 'Cabin', weight_g: 450 });
    expect(itemView(charger, T, people, '2026-03-01')).toEqual({
      item: charger, text: 'Charger', qty: '×2', person: 'Asha', bag: 'Cabin', bagTooltip: '900 g', weight: null, due: null, overdue: false,
    });
    expect(itemView(charger, T, people, '2026-03-01', 'Cabin')).toMatchObject({ bag: null, bagTooltip: null, weight: '900 g' });
    const plain = item('s', 'Socks', 2);
    expect(itemView(plain, T, people, '2026-03-01')).toMatchObject({ qty: null, person: null, bag: null, bagTooltip: null, weight: null });
    expect(itemView({ ...charger, person_id: 'gone' }, T, people, '2026-03-01').person).toBe(null);
  });

  it('groups items by list, then group heading in order of first appearance; hides done ones on request', () => {
    const items = [
      item('1', 'Passports', 1, { list_name: 'Trip', grp: 'Documents', done: 1 }),
      item('2', 'Swimwear', 2, { list_name: 'Beach', grp: 'Beach', bag: 'Checked' }),
      item('3', 'Charger', 3, { list_name: 'Trip', grp: 'Gadgets', bag: 'Cabin' }),
      item('4', 'Visas', 4, { list_name: 'Trip', grp: 'Documents' }),
      item('5', 'Buy insurance', 5, { list_name: 'Trip', grp: '', due_days: 14 }),
    ];
    const shape = (views: ReturnType<typeof listViews>) =>
      views.map((v) => [v.name, `${v.done}/${v.total}`, v.groups.map((g) => `${g.grp}:${g.items.map((i) => i.id).join('')}`)]);
    expect(shape(listViews('trip-1', items))).toEqual([
      ['Trip', '1/4', ['Documents:14', 'Gadgets:3', ':5']],
      ['Beach', '0/1', ['Beach:2']],
    ]);
    expect(shape(listViews('trip-1', items, { hideDone: true }))).toEqual([
      ['Trip', '1/4', ['Documents:4', 'Gadgets:3', ':5']],
      ['Beach', '0/1', ['Beach:2']],
    ]);
    expect(shape(listViews('trip-1', items, { bag: 'Cabin' }))).toEqual([['Trip', '0/1', ['Gadgets:3']]]);
    expect(shape(listViews('trip-1', items, { bag: '' }))).toEqual([['Trip', '1/3', ['Documents:14', ':5']]]);
    expect(shape(listViews('trip-1', items, { todo: true }))).toEqual([['Trip', '0/1', [':5']]]);

    // drawn one row under another: list headers, headings of named groups, items
    expect(checklistRows(listViews('trip-1', items, { hideDone: true })).map((r) => (r.kind === 'item' ? r.item.id : `${r.kind}:${r.kind === 'list' ? r.view.name : r.grp}`))).toEqual([
      'list:Trip', 'group:Documents', '4', 'group:Gadgets', '3', '5', 'list:Beach', 'group:Beach', '2',
    ]);
    const keys = checklistRows(listViews('trip-1', [...items, item('6', 'Towel', 6, { list_name: 'Beach', grp: 'Documents' })])).map((r) => r.key);
    expect(new Set(keys).size).toBe(keys.length);
  });
});

group('adding a template', () => {
  const people = [person('p1', 'Asha'), person('gone', 'Ravi', { deleted_at: NOW_ISO })];

  it('adds the seeded beach template twice into one list, continuing the trip’s order', async () => {
    const existing = [item('x', 'Toothbrush', 7, { list_name: 'My list' }), item('y', 'Old', 12, { deleted_at: NOW_ISO })];
    const store = await loadedStore({ checklist_item: existing });
    const first = addTemplateToTrip(store, T, TEMPLATES[1]!, TEMPLATE_ITEMS, existing, people);
    expect(first).toMatchObject({ ok: true, label: 'Added “Beach trip”', added: 8, list: 'Beach trip' });
    if (!first.ok) throw new Error();
    const made = first.changes.map((c) => c.after as unknown as ChecklistItemRow);
    expect(made.map((i) => [i.text, i.qty, i.sort, i.list_name, i.template_id, i.grp, i.done, i.bag, i.weight_g])).toEqual(
      BEACH.map((b, n) => [b.text, b.qty, 13 + n, 'Beach trip', 'tpl-beach', 'Beach', 0, '', null]),
    );
    expect(templateAddedText(TEMPLATES[1]!, first.added)).toBe('Added 8 items from “Beach trip”.');
    const again = addTemplateToTrip(store, T, TEMPLATES[1]!, TEMPLATE_ITEMS, [...existing, ...made], people);
    if (!again.ok) throw new Error();
    expect(again.list).toBe('Beach trip');
    expect((again.changes[0]!.after as unknown as ChecklistItemRow).sort).toBe(21);
  });

  it('makes “Beach trip (2)” beside a hand-made list of that name, and (3) when (2) is taken too', () => {
    const handMade = [item('h', 'Kite', 1, { list_name: 'Beach trip' })];
    expect(templateListName('trip-1', TEMPLATES[1]!, handMade)).toBe('Beach trip (2)');
    const both = [...handMade, item('h2', 'Ball', 2, { list_name: 'Beach trip (2)' })];
    expect(templateListName('trip-1', TEMPLATES[1]!, both)).toBe('Beach trip (3)');
    const fromIt = [...both, item('b', 'Sunscreen', 3, { list_name: 'Sea', template_id: 'tpl-beach' })];
    expect(templateListName('trip-1', TEMPLATES[1]!, fromIt)).toBe('Sea');
    expect(templateListName('trip-1', TEMPLATES[1]!, [item('d', 'Gone', 1, { list_name: 'Beach trip', deleted_at: NOW_ISO })])).toBe('Beach trip');
  });

  it('keeps a template item’s person only while they exist, and skips deleted items', async () => {
    const tpl = template('mine', 'Mine', 4);
    const rows = [
      templateItem('m2', 'mine', 'For Asha', 2, { person_id: 'p1' }),
      templateItem('m1', 'mine', 'For Ravi', 1, { person_id: 'gone' }),
      templateItem('m3', 'mine', 'For nobody known', 3, { person_id: 'ghost' }),
      templateItem('m4', 'mine', 'Deleted', 4, { deleted_at: NOW_ISO }),
    ];
    const store = await loadedStore({});
    const added = addTemplateToTrip(store, T, tpl, rows, [], people);
    if (!added.ok) throw new Error();
    expect(added.changes.map((c) => [c.after!['text'], c.after!['person_id'], c.after!['sort']])).toEqual([
      ['For Ravi', null, 1],
      ['For Asha', 'p1', 2],
      ['For nobody known', null, 3],
    ]);
    const empty = addTemplateToTrip(store, T, template('e', 'Empty', 5), [], [], people);
    expect(empty).toMatchObject({ ok: true, added: 0, changes: [] });
    expect(templateAddedText({ name: 'Empty' }, 0)).toBe('“Empty” has no items yet.');
    expect(templateAddedText({ name: 'One' }, 1)).toBe('Added 1 item from “One”.');
  });

  it('lists the templates with counts, marks used and suggested ones, and preselects the first suggested unused one', () => {
    const used = [item('u', 'Passports', 1, { template_id: 'tpl-international' })];
    const all = [...TEMPLATES, template('gone', 'Gone', 0, { deleted_at: NOW_ISO })];
    const both = templateChoices('trip-1', all, TEMPLATE_ITEMS, used, { child: true, abroad: true });
    expect(both.choices.map((c) => [c.template.id, c.count, c.notes])).toEqual([
      ['tpl-international', 14, ' · already on this trip · suggested: this trip goes abroad'],
      ['tpl-beach', 8, ''],
      ['tpl-toddler', 3, ' · suggested: a little one is on this trip'],
    ]);
    expect(both.chosen).toBe('tpl-toddler');
    expect(templateChoices('trip-1', all, TEMPLATE_ITEMS, [], { child: false, abroad: true }).chosen).toBe('tpl-international');
    expect(templateChoices('trip-1', all, TEMPLATE_ITEMS, used, { child: false, abroad: true }).chosen).toBe('tpl-international');
    expect(templateChoices('trip-1', all, TEMPLATE_ITEMS, [], { child: false, abroad: false }).choices.every((c) => c.reason === null)).toBe(true);
    expect(templateChoices('trip-1', [], [], [], { child: true, abroad: true })).toEqual({ choices: [], chosen: null });
  });

  it('previews up to 8 items by group, and names the button', () => {
    const preview = templatePreview('tpl-international', TEMPLATE_ITEMS);
    expect(preview.groups.map((g) => [g.grp, g.items.length])).toEqual([['Before you go', 7], ['Documents', 1]]);
    expect(preview.more).toBe('and 6 more');
    expect(templatePreview('tpl-beach', TEMPLATE_ITEMS).more).toBe(null);
    expect(templateButtonText(14, false)).toBe('Add 14 items');
    expect(templateButtonText(1, true)).toBe('Add 1 item again');
  });
});

group('the item editor', () => {
  const form = (f: Partial<ItemForm> = {}): ItemForm => ({ ...newItemForm(), text: 'Charger', ...f });

  it.each<[Partial<ItemForm>, string]>([
    [{ text: '   ' }, 'Enter what to pack or do.'],
    [{ text: 'x'.repeat(201) }, 'Keep it under 200 characters.'],
    [{ qty: '0' }, 'Quantity must be a whole number from 1 to 999.'],
    [{ qty: '1000' }, 'Quantity must be a whole number from 1 to 999.'],
    [{ qty: '1.5' }, 'Quantity must be a whole number from 1 to 999.'],
    [{ qty: '' }, 'Quantity must be a whole number from 1 to 999.'],
    [{ dueDays: '366' }, 'Due days must be a whole number from 0 to 365.'],
    [{ dueDays: '-1' }, 'Due days must be a whole number from 0 to 365.'],
    [{ dueDays: '2.5' }, 'Due days must be a whole number from 0 to 365.'],
    [{ weight: '101' }, 'Enter a weight up to 100 kg, like 1.2 kg or 450 g.'],
    [{ weight: '100001', unit: 'g' }, 'Enter a weight up to 100 kg, like 1.2 kg or 450 g.'],
    [{ weight: 'heavy' }, 'Enter a weight up to 100 kg, like 1.2 kg or 450 g.'],
    [{ weight: '-1' }, 'Enter a weight up to 100 kg, like 1.2 kg or 450 g.'],
    [{ bag: 'b'.repeat(41) }, 'Keep the bag’s name under 40 characters.'],
    [{ text: '', qty: '0', dueDays: '999' }, 'Enter what to pack or do.'],
    [{ qty: '0', dueDays: '999', weight: 'x' }, 'Quantity must be a whole number from 1 to 999.'],
    [{ dueDays: '999', weight: 'x', bag: 'b'.repeat(41) }, 'Due days must be a whole number from 0 to 365.'],
  ])('%j is refused with %j', (fields, error) => {
    expect(checkItem(form(fields))).toEqual({ ok: false, error });
  });

  it('trims text, group and bag, and keeps the limits themselves', () => {
    expect(checkItem(form({ text: ` ${'x'.repeat(200)} `, grp: ' Gadgets ', qty: '999', dueDays: '365', bag: ` ${'b'.repeat(40)} `, weight: '100' }))).toEqual({
      ok: true,
      values: { text: 'x'.repeat(200), grp: 'Gadgets', qty: 999, person_id: null, due_days: 365, bag: 'b'.repeat(40), weight_g: 100_000 },
    });
    expect(checkItem(form({ qty: 3, dueDays: 0 }))).toMatchObject({ ok: true, values: { qty: 3, due_days: 0 } });
    expect(checkItem(form({ dueDays: null }))).toMatchObject({ ok: true, values: { due_days: null, weight_g: null } });
  });

  it.each<[Partial<ItemForm>, number | null]>([
    [{ dueDays: '3' }, 3],
    [{ dueDays: '3', dueAfter: true }, -3],
    [{ dueDays: '365', dueAfter: true }, -365],
    [{ dueDays: '0', dueAfter: true }, 0],
    [{ dueDays: '', dueAfter: true }, null],
  ])('due days %j are stored as %j (counting on from departure day when after it)', (fields, due) => {
    expect(checkItem(form(fields))).toMatchObject({ ok: true, values: { due_days: due } });
  });

  it.each<[Partial<ItemForm>]>([[{ dueDays: '366', dueAfter: true }], [{ dueDays: '-3', dueAfter: true }]])(
    'due days %j after departure day keep the same limits',
    (fields) => {
      expect(checkItem(form(fields))).toEqual({ ok: false, error: 'Due days must be a whole number from 0 to 365.' });
    },
  );

  // Whatever the system stores, its own editor opens and saves back unchanged: a suggested web
  // check-in for a later flight is due during the trip, so its due days are negative.
  it.each<[number | null, number | null, string, string, string]>([
    [null, null, '', 'kg', ''],
    [0, null, '0', 'kg', ''],
    [45, 1200, '45', 'kg', '1.2'],
    [-9, 450, '9', 'g', '450'],
    [365, 100_000, '365', 'kg', '100'],
    [-365, 0, '365', 'g', '0'],
  ])('an item due %j days before, weighing %j g, opens in the editor and saves back unchanged', (due, grams, days, unit, weight) => {
    const stored = item('x', 'Web check-in', 3, { grp: 'Flights', qty: 2, person_id: 'p1', due_days: due, bag: 'Cabin', weight_g: grams });
    const f = itemForm(stored);
    expect(f).toMatchObject({ dueDays: days, dueAfter: due !== null && due < 0, unit, weight });
    expect(checkItem(f)).toEqual({
      ok: true,
      values: { text: 'Web check-in', grp: 'Flights', qty: 2, person_id: 'p1', due_days: due, bag: 'Cabin', weight_g: grams },
    });
    const tf = templateItemForm({ text: 'Web check-in', grp: '', qty: 1, person_id: null, due_days: due });
    expect(checkItem({ ...tf, bag: '', weight: '', unit: 'kg' })).toMatchObject({ ok: true, values: { due_days: due } });
  });

  it('says when a to-do is due, before or after departure day', () => {
    expect([5, 0, -1, -9].map(dueDaysText)).toEqual([
      'Due 5 days before', 'Due 0 days before', 'Due 1 day after departure day', 'Due 9 days after departure day',
    ]);
  });

  it.each<[string, 'kg' | 'g', number | null]>([
    ['1.2', 'kg', 1200],
    ['1,2', 'kg', 1200],
    ['0.45', 'kg', 450],
    ['1.2345', 'kg', 1235],
    ['1.2344', 'kg', 1234],
    ['450', 'g', 450],
    ['450.5', 'g', 451],
    ['1.2 kg', 'g', 1200],
    ['450g', 'kg', 450],
    ['100', 'kg', 100_000],
    ['0', 'g', 0],
    ['', 'kg', null],
  ])('a weight of %j %s is %j grams', (text, unit, grams) => {
    expect(parseWeight(text, unit)).toEqual({ ok: true, grams });
  });

  it('shows a stored weight back in the unit that reads best', () => {
    expect(weightField(1200)).toEqual({ weight: '1.2', unit: 'kg' });
    expect(weightField(450)).toEqual({ weight: '450', unit: 'g' });
    expect(weightField(null)).toEqual({ weight: '', unit: 'kg' });
    expect(decimalToUnits('7.0005', 3)).toBe(7001);
    expect(decimalToUnits('.5', 0)).toBe(1);
    expect(decimalToUnits('1e3', 0)).toBe(null);
  });

  it('adds an item last, into the list and the bag being viewed; edits, ticks and deletes', async () => {
    const items = [item('a', 'Passports', 4, { list_name: 'Documents' }), item('b', 'Old', 9, { deleted_at: NOW_ISO })];
    const store = await loadedStore({ checklist_item: items });
    const added = saveItem(store, 'trip-1', form({ weight: '450', unit: 'g' }), items, { bagFilter: 'Cabin' });
    expect(added).toMatchObject({ ok: true, label: 'Added a checklist item', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'checklist_item', 'id-1')).toMatchObject({
      trip_id: 'trip-1', list_name: 'Documents', template_id: null, text: 'Charger', qty: 1, done: 0, sort: 10, bag: 'Cabin', weight_g: 450,
    });
    const toList = saveItem(store, 'trip-1', form(), items, { list: 'Gadgets' });
    if (!toList.ok) throw new Error();
    expect(after(toList.changes, 'checklist_item', 'id-2').list_name).toBe('Gadgets');
    const first = saveItem(store, 'trip-1', form(), []);
    if (!first.ok) throw new Error();
    expect(after(first.changes, 'checklist_item', 'id-3')).toMatchObject({ list_name: 'My list', sort: 1 });
    const edited = saveItem(store, 'trip-1', form({ text: 'Passports', qty: '4' }), items, { existing: items[0] });
    if (!edited.ok) throw new Error();
    expect(edited.label).toBe('Edited a checklist item');
    expect(describe(edited.changes)).toEqual(['edit checklist_item a qty']);
    expect(saveItem(store, 'trip-1', form({ text: '' }), items)).toEqual({ ok: false, error: 'Enter what to pack or do.' });

    expect(setDone(store, items[0]!, true)).toMatchObject({ ok: true, label: 'Ticked Passports' });
    expect(setDone(store, items[0]!, false)).toMatchObject({ ok: true, label: 'Unticked Passports' });
    const ticked = setDone(store, items[0]!, true);
    if (!ticked.ok) throw new Error();
    expect(after(ticked.changes, 'checklist_item', 'a').done).toBe(1);
    expect(deleteItem(store, items[0]!)).toMatchObject({ ok: true, label: 'Deleted Passports', announce: 'Deleted “Passports”.' });
  });

  it.each<['todo' | 'packing', number | null, string | null]>([
    ['todo', null, '“Charger” has no due date, so it’s under Packing.'],
    ['packing', 3, '“Charger” has a due date, so it’s under To-do.'],
    ['todo', 0, null],
    ['packing', null, null],
  ])('added under %s with due days %j', (under, due, note) => {
    expect(placementNote('Charger', under, due)).toBe(note);
  });
});

group('lists as a whole', () => {
  const items = [
    item('a', 'Swimwear', 1, { list_name: 'Beach', grp: 'Beach', qty: 2, person_id: 'p1', due_days: null }),
    item('b', 'Book a cab', 2, { list_name: 'Beach', due_days: 3 }),
    item('c', 'Passports', 3, { list_name: 'Docs' }),
    item('d', 'Gone', 4, { list_name: 'Beach', deleted_at: NOW_ISO }),
    item('e', 'Sunscreen', 5, { list_name: 'Beach', bag: 'Cabin', weight_g: 200, done: 1 }),
  ];

  it('asks before removing a list, then removes all its items in one commit', async () => {
    expect(removeListQuestion('trip-1', 'Beach', items)).toEqual({
      title: 'Remove this list?',
      body: 'This removes all 3 items in “Beach” from the trip. You can undo it.',
      button: 'Remove list',
    });
    expect(removeListQuestion('trip-1', 'Docs', items).body).toBe('This removes all 1 item in “Docs” from the trip. You can undo it.');
    const store = await loadedStore({ checklist_item: items });
    const removed = removeList(store, 'trip-1', 'Beach', items);
    expect(removed).toMatchObject({ ok: true, label: 'Removed the list “Beach”', announce: 'Removed the list “Beach”.' });
    if (!removed.ok) throw new Error();
    expect(describe(removed.changes)).toEqual([
      'edit checklist_item a deleted_at',
      'edit checklist_item b deleted_at',
      'edit checklist_item e deleted_at',
    ]);
  });

  it('saves a list as a template, with (2) while a live template has the name', async () => {
    const templates = [template('t1', 'Beach', 3), template('t2', 'Beach (2)', 7, { deleted_at: NOW_ISO }), template('t3', 'Docs (2)', 2)];
    const store = await loadedStore({ checklist_item: items, template: templates });
    const saved = saveListAsTemplate(store, 'trip-1', 'Beach', items, templates);
    expect(saved).toMatchObject({
      ok: true, name: 'Beach (2)', templateId: 'id-1', label: 'Saved “Beach (2)” as a template',
      announce: 'Saved “Beach (2)” as a template for your next trips.',
    });
    if (!saved.ok) throw new Error();
    expect(after(saved.changes, 'template', 'id-1')).toMatchObject({ name: 'Beach (2)', sort: 8 });
    expect(saved.changes.slice(1).map((c) => [c.after!['template_id'], c.after!['grp'], c.after!['text'], c.after!['qty'], c.after!['person_id'], c.after!['due_days'], c.after!['sort']])).toEqual([
      ['id-1', 'Beach', 'Swimwear', 2, 'p1', null, 1],
      ['id-1', '', 'Book a cab', 1, null, 3, 2],
      ['id-1', '', 'Sunscreen', 1, null, null, 3],
    ]);
    const docs = saveListAsTemplate(store, 'trip-1', 'Docs', items, templates);
    expect(docs).toMatchObject({ ok: true, name: 'Docs' });
  });
});

group('the templates screen', () => {
  it('lists templates with item counts, groups items, and says when they are due', () => {
    expect(templateList([...TEMPLATES, template('x', 'Gone', 0, { deleted_at: NOW_ISO })], TEMPLATE_ITEMS).map((t) => [t.template.name, t.count])).toEqual([
      ['International trip', 14], ['Beach trip', 8], ['Travelling with a toddler', 3],
    ]);
    expect(templateGroups('tpl-toddler', TEMPLATE_ITEMS).map((g) => [g.grp, g.items.length])).toEqual([['Essentials', 2], ['Before you go', 1]]);
    expect([0, 1, 3, 45, null, -1, -4].map(templateDueText)).toEqual([
      'On departure day', '1 day before', '3 days before', '45 days before', '', '1 day after departure day', '4 days after departure day',
    ]);
    expect(templatesExplanation(false)).toBe(
      'Reusable packing lists and to-dos. Add one to a trip from its Before you go tab; changes here don’t alter trips that already use it.',
    );
    expect(templatesExplanation(true)).toBe(
      'Reusable packing lists and to-dos. Add one to a trip from its Pack tab; changes here don’t alter trips that already use it.',
    );
    expect(deleteTemplateQuestion({ name: 'Beach trip' })).toEqual({
      title: 'Delete this template?',
      body: '“Beach trip” will be deleted. Checklists you already made from it on trips are kept.',
      button: 'Delete template',
    });
  });

  it.each<[Partial<TemplateItemRow>, string]>([
    [{}, 'Swimwear'],
    [{ qty: 2, person_id: 'p1', due_days: 0 }, 'Swimwear ×2 · Asha · On departure day'],
    [{ person_id: 'gone', due_days: 3 }, 'Swimwear · 3 days before'],
    [{ due_days: -2 }, 'Swimwear · 2 days after departure day'],
  ])('a template item %j reads %j', (fields, line) => {
    expect(templateItemLine(templateItem('t', 'tpl-beach', 'Swimwear', 1, fields), [person('p1', 'Asha Rao')])).toBe(line);
  });

  it('creates, renames and deletes templates and their items', async () => {
    const store = await loadedStore({ template: TEMPLATES, template_item: TEMPLATE_ITEMS });
    const made = createTemplate(store, TEMPLATES);
    expect(made).toMatchObject({ ok: true, label: 'Created New template', id: 'id-1' });
    if (!made.ok) throw new Error();
    expect(after(made.changes, 'template', 'id-1')).toMatchObject({ name: 'New template', sort: 4 });
    expect(renameTemplate(store, TEMPLATES[1]!, '  ')).toEqual({ ok: false, error: 'Enter a name.' });
    expect(renameTemplate(store, TEMPLATES[1]!, 'n'.repeat(121))).toEqual({ ok: false, error: 'Keep the name under 120 characters.' });
    const renamed = renameTemplate(store, TEMPLATES[1]!, ` ${'n'.repeat(120)} `);
    if (!renamed.ok) throw new Error();
    expect(renamed.label).toBe('Renamed a template');
    expect(after(renamed.changes, 'template', 'tpl-beach').name).toBe('n'.repeat(120));
    const gone = deleteTemplate(store, TEMPLATES[2]!, TEMPLATE_ITEMS);
    expect(gone).toMatchObject({
      ok: true, label: 'Deleted Travelling with a toddler',
      announce: 'Deleted the template “Travelling with a toddler”. Trip checklists made from it are kept.',
    });
    if (!gone.ok) throw new Error();
    expect(describe(gone.changes)).toEqual([
      'edit template tpl-toddler deleted_at',
      'edit template_item tpi-tod-01 deleted_at',
      'edit template_item tpi-tod-02 deleted_at',
      'edit template_item tpi-tod-03 deleted_at',
    ]);
  });

  it('adds, edits and deletes template items with the item checks', async () => {
    const store = await loadedStore({ template: TEMPLATES, template_item: TEMPLATE_ITEMS });
    const base = { text: 'Baby monitor', grp: ' Gear ', qty: '1', personId: null, dueDays: '' };
    const added = saveTemplateItem(store, 'tpl-toddler', base, TEMPLATE_ITEMS);
    expect(added).toMatchObject({ ok: true, label: 'Added a template item', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'template_item', 'id-1')).toMatchObject({ template_id: 'tpl-toddler', grp: 'Gear', sort: 4, due_days: null });
    const edited = saveTemplateItem(store, 'tpl-toddler', { ...base, text: 'Wipes', grp: 'Essentials', qty: '3' }, TEMPLATE_ITEMS, TODDLER[1]);
    if (!edited.ok) throw new Error();
    expect(edited.label).toBe('Edited a template item');
    expect(describe(edited.changes)).toEqual(['edit template_item tpi-tod-02 qty']);
    expect(saveTemplateItem(store, 'tpl-toddler', { ...base, dueDays: '400' }, TEMPLATE_ITEMS)).toEqual({
      ok: false, error: 'Due days must be a whole number from 0 to 365.',
    });
    expect(deleteTemplateItem(store, TODDLER[0]!)).toMatchObject({ ok: true, label: 'Deleted a template item' });
  });
});

group('the words of the checklist screens', () => {
  it('labels the editor and the template dialog and screen', () => {
    expect([CHECKLIST_TEXT.whatToPack, CHECKLIST_TEXT.everyone, CHECKLIST_TEXT.dueDaysLabel(7), CHECKLIST_TEXT.hideDone]).toEqual([
      'What to pack or do', 'Everyone', 'Due 7 days before', 'Hide done',
    ]);
    expect([TEMPLATE_TEXT.dialogTitle, TEMPLATE_TEXT.dialogWidth, TEMPLATE_TEXT.none, TEMPLATE_TEXT.screenTitle, TEMPLATE_TEXT.newTemplate]).toEqual([
      'Use a checklist template', 680, 'There are no templates. Make one under Templates.', 'Checklist templates', 'New template',
    ]);
  });
});
