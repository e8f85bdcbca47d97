// Checklists of a trip: its lists and their order, to-dos and their due dates, adding a
// template, adding and editing items, removing a list, saving a list as a template, and the
// templates screen. Bags are in checklist-bags.ts, suggestions in checklist-suggestions.ts.
//
// Pure functions over records; operations return the changes for the record store.

import { announce, label } from './labels';
import type { Change } from './changes';
import { edit, refuse, type ChangeMaker, type EditResult } from './edits';
import type { ChecklistItemRow, Id, PersonRow, TemplateItemRow, TemplateRow, TripRow } from './records';
import { addDays, dayText } from './time';

/** The list a trip's first item goes to when it has no lists. */
export const DEFAULT_LIST = 'My list';

export const ITEM_TEXT_MAX = 200;
export const QTY_MAX = 999;
export const DUE_DAYS_MAX = 365;
export const BAG_NAME_MAX = 40;
/** Heaviest weight of one item, in grams. */
export const WEIGHT_MAX_G = 100_000;
export const TEMPLATE_NAME_MAX = 120;

export const CHECKLIST_TEXT = {
  whatToPack: 'What to pack or do',
  everyone: 'Everyone',
  dueDaysLabel: (n: number) => `Due ${n} days before`,
  /** A to-do due during the trip: its due days count on from the first day. */
  dueDaysAfterLabel: (n: number) => `Due ${daysText(n)} after departure day`,
  dueBefore: 'before departure day',
  dueAfter: 'after departure day',
  enterText: 'Enter what to pack or do.',
  textTooLong: 'Keep it under 200 characters.',
  qty: 'Quantity must be a whole number from 1 to 999.',
  dueDays: 'Due days must be a whole number from 0 to 365.',
  weight: 'Enter a weight up to 100 kg, like 1.2 kg or 450 g.',
  bagTooLong: 'Keep the bag’s name under 40 characters.',
  noDueDate: (text: string) => `“${text}” has no due date, so it’s under Packing.`,
  hasDueDate: (text: string) => `“${text}” has a due date, so it’s under To-do.`,
  removeListTitle: 'Remove this list?',
  removeListBody: (items: string, list: string) => `This removes all ${items} in “${list}” from the trip. You can undo it.`,
  removeListButton: 'Remove list',
  savedAsTemplate: (name: string) => `Saved “${name}” as a template for your next trips.`,
  hideDone: 'Hide done',
  due: 'Due',
  overdue: 'Overdue',
  dueToday: 'Due today',
  dueTomorrow: 'Due tomorrow',
} as const;

export const TEMPLATE_TEXT = {
  dialogTitle: 'Use a checklist template',
  dialogWidth: 680,
  alreadyUsed: ' · already on this trip',
  suggested: (reason: string) => ` · suggested: ${reason}`,
  littleOne: 'a little one is on this trip',
  abroad: 'this trip goes abroad',
  andMore: (n: number) => `and ${n} more`,
  addButton: (items: string, again: boolean) => `Add ${items}${again ? ' again' : ''}`,
  added: (items: string, template: string) => `Added ${items} from “${template}”.`,
  empty: (template: string) => `“${template}” has no items yet.`,
  none: 'There are no templates. Make one under Templates.',
  screenTitle: 'Checklist templates',
  newTemplate: 'New template',
  enterName: 'Enter a name.',
  nameTooLong: 'Keep the name under 120 characters.',
  onDepartureDay: 'On departure day',
  deleteTitle: 'Delete this template?',
  deleteBody: (name: string) => `“${name}” will be deleted. Checklists you already made from it on trips are kept.`,
  deleteButton: 'Delete template',
  explanation: (tab: string) =>
    `Reusable packing lists and to-dos. Add one to a trip from its ${tab} tab; changes here don’t alter trips that already use it.`,
  wideTab: 'Before you go',
  narrowTab: 'Pack',
} as const;

/** "1 item", "3 items". */
export function itemsText(n: number): string {
  return n === 1 ? '1 item' : `${n} items`;
}

/** "1 day", "3 days". */
export function daysText(n: number): string {
  return n === 1 ? '1 day' : `${n} days`;
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function bySort<T extends { sort: number; id: string }>(a: T, b: T): number {
  return a.sort - b.sort || byText(a.id, b.id);
}

// ---------------------------------------------------------------------------------------------
// Lists, to-dos and due dates

/** The live items of a trip in their trip-wide order. */
export function tripItems(tripId: Id, items: readonly ChecklistItemRow[]): ChecklistItemRow[] {
  return items.filter((i) => i.trip_id === tripId && i.deleted_at === null).sort(bySort);
}

/** The names of a trip's lists, in the order of each list's first item. */
export function listNames(tripId: Id, items: readonly ChecklistItemRow[]): string[] {
  const names: string[] = [];
  for (const i of tripItems(tripId, items)) if (!names.includes(i.list_name)) names.push(i.list_name);
  return names;
}

/** The list a new item goes to: the one being added to, else the first list, else "My list". */
export function targetList(tripId: Id, items: readonly ChecklistItemRow[], list?: string | null): string {
  if (list) return list;
  return listNames(tripId, items)[0] ?? DEFAULT_LIST;
}

/** An item with a due date is a to-do; one without is a packing item. */
export function isTodo(item: Pick<ChecklistItemRow, 'due_days'>): boolean {
  return item.due_days !== null && item.due_days !== undefined;
}

/** The due date of an item: the trip's first day less `due_days` days; null without a due date. */
export function dueDate(trip: Pick<TripRow, 'start_date'>, item: Pick<ChecklistItemRow, 'due_days'>): string | null {
  return isTodo(item) ? addDays(trip.start_date, -item.due_days!) : null;
}

/** True once the trip's last day is past. */
export function tripEnded(trip: Pick<TripRow, 'end_date'>, today: string): boolean {
  return today > trip.end_date;
}

/** An open to-do whose due date is past, while the trip has not ended. */
export function isOverdue(trip: Pick<TripRow, 'start_date' | 'end_date'>, item: Pick<ChecklistItemRow, 'due_days' | 'done'>, today: string): boolean {
  const due = dueDate(trip, item);
  return due !== null && !item.done && due < today && !tripEnded(trip, today);
}

export interface DueTodo {
  item: ChecklistItemRow;
  due: string;
  overdue: boolean;
}

/**
 * The to-dos due soon, for a trip that has not ended: open ones due on or before today + 14
 * days, marked overdue when due before today, by due date then order.
 */
export function todosDueSoon(trip: Pick<TripRow, 'id' | 'start_date' | 'end_date'>, items: readonly ChecklistItemRow[], today: string): DueTodo[] {
  if (tripEnded(trip, today)) return [];
  const limit = addDays(today, 14);
  const out: DueTodo[] = [];
  for (const item of tripItems(trip.id, items)) {
    if (item.done) continue;
    const due = dueDate(trip, item);
    if (due === null || due > limit) continue;
    out.push({ item, due, overdue: due < today });
  }
  return out.sort((a, b) => byText(a.due, b.due) || bySort(a.item, b.item));
}

// ---------------------------------------------------------------------------------------------
// Showing items

export interface ItemView {
  item: ChecklistItemRow;
  text: string;
  /** "×2" when more than one, else null. */
  qty: string | null;
  /** First name of the person it is for, or null for everyone. */
  person: string | null;
  /** The bag (unless a bag filter is on), with the item's total weight as its tooltip. */
  bag: string | null;
  bagTooltip: string | null;
  /** The item's total weight, shown instead of the bag while a bag filter is on. */
  weight: string | null;
  /**
   * "Due Mon 5 Jan" ("Due today", "Due tomorrow" on those days), or "Overdue Mon 5 Jan" while
   * open, past and the trip not ended.
   */
  due: string | null;
  overdue: boolean;
}

/** Grams as shown: whole grams below 1 000 g ("450 g"), else kilograms with one decimal, dropped when whole ("1.2 kg", "15 kg"). */
export function weightText(grams: number): string {
  const g = Math.round(grams);
  if (Math.abs(g) < 1000) return `${g} g`;
  const tenths = Math.round(g / 100);
  return tenths % 10 === 0 ? `${tenths / 10} kg` : `${(tenths / 10).toFixed(1)} kg`;
}

/** How an item is shown in a list. */
export function itemView(
  item: ChecklistItemRow,
  trip: Pick<TripRow, 'start_date' | 'end_date'>,
  people: readonly PersonRow[],
  today: string,
  bagFilter: string | null = null,
): ItemView {
  const who = item.person_id ? people.find((p) => p.id === item.person_id) : undefined;
  const total = item.weight_g !== null ? item.weight_g * item.qty : null;
  const due = dueDate(trip, item);
  const overdue = isOverdue(trip, item, today);
  return {
    item,
    text: item.text,
    qty: item.qty > 1 ? `×${item.qty}` : null,
    person: who ? who.name.trim().split(/\s+/)[0]! : null,
    bag: bagFilter === null && item.bag !== '' ? item.bag : null,
    bagTooltip: bagFilter === null && item.bag !== '' && total !== null ? weightText(total) : null,
    weight: bagFilter !== null && total !== null ? weightText(total) : null,
    due: due === null ? null : dueText(due, overdue, today),
    overdue,
  };
}

function dueText(due: string, overdue: boolean, today: string): string {
  if (overdue) return `${CHECKLIST_TEXT.overdue} ${dayText(due)}`;
  if (due === today) return CHECKLIST_TEXT.dueToday;
  if (due === addDays(today, 1)) return CHECKLIST_TEXT.dueTomorrow;
  return `${CHECKLIST_TEXT.due} ${dayText(due)}`;
}

export interface ListGroup {
  grp: string;
  items: ChecklistItemRow[];
}

export interface ListView {
  name: string;
  /** Items done, and items in all (of the items the view shows). */
  done: number;
  total: number;
  groups: ListGroup[];
}

/** The special bag filter for items in no bag. */
export const NO_BAG = '';

/**
 * A trip's items grouped by list, then by group heading in order of first appearance. A bag
 * filter keeps the items of that bag ("" for items in no bag); "Hide done" hides ticked items
 * (the counts still cover them).
 */
export function listViews(
  tripId: Id,
  items: readonly ChecklistItemRow[],
  options: { bag?: string | null; hideDone?: boolean; todo?: boolean | null } = {},
): ListView[] {
  const views: ListView[] = [];
  for (const item of tripItems(tripId, items)) {
    if (options.bag !== undefined && options.bag !== null && item.bag !== options.bag) continue;
    if (options.todo !== undefined && options.todo !== null && isTodo(item) !== options.todo) continue;
    let view = views.find((v) => v.name === item.list_name);
    if (!view) views.push((view = { name: item.list_name, done: 0, total: 0, groups: [] }));
    view.total++;
    if (item.done) view.done++;
    // Groups keep the place of their first item even while its ticked items are hidden.
    let group = view.groups.find((g) => g.grp === item.grp);
    if (!group) view.groups.push((group = { grp: item.grp, items: [] }));
    if (options.hideDone && item.done) continue;
    group.items.push(item);
  }
  for (const view of views) view.groups = view.groups.filter((g) => g.items.length > 0);
  return views;
}

/** One row of the lists as drawn one under another: a list's header, a group heading, an item. */
export type ChecklistRow =
  | { kind: 'list'; key: string; view: ListView }
  | { kind: 'group'; key: string; list: string; grp: string }
  | { kind: 'item'; key: string; item: ChecklistItemRow };

/**
 * The list views as one run of rows (for a list that draws only the rows in sight): each list's
 * header, then per group its heading (none for items without a group) and its items.
 */
export function checklistRows(views: readonly ListView[]): ChecklistRow[] {
  const rows: ChecklistRow[] = [];
  for (const view of views) {
    rows.push({ kind: 'list', key: `list:${view.name}`, view });
    for (const g of view.groups) {
      if (g.grp !== '') rows.push({ kind: 'group', key: `group:${view.name}\u0000${g.grp}`, list: view.name, grp: g.grp });
      for (const item of g.items) rows.push({ kind: 'item', key: item.id, item });
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Adding a template to a trip

function highestSort(rows: readonly { sort: number }[]): number {
  let max = 0;
  for (const r of rows) if (Number.isFinite(r.sort) && r.sort > max) max = r.sort;
  return max;
}

/** "{name} (2)", "(3)"… : the first name not taken, the name itself when free. */
function freeName(name: string, taken: (candidate: string) => boolean): string {
  if (!taken(name)) return name;
  for (let n = 2; ; n++) {
    const candidate = `${name} (${n})`;
    if (!taken(candidate)) return candidate;
  }
}

/** The live items of a template in template order. */
export function templateItems(templateId: Id, items: readonly TemplateItemRow[]): TemplateItemRow[] {
  return items.filter((i) => i.template_id === templateId && i.deleted_at === null).sort(bySort);
}

/** True when the trip holds live items from the template. */
export function templateUsed(tripId: Id, templateId: Id, items: readonly ChecklistItemRow[]): boolean {
  return items.some((i) => i.trip_id === tripId && i.deleted_at === null && i.template_id === templateId);
}

/**
 * The list a template's items go to: the list already holding items from it, else the
 * template's name, followed by (2), (3)… while the trip already has a list of that name.
 */
export function templateListName(tripId: Id, template: Pick<TemplateRow, 'id' | 'name'>, items: readonly ChecklistItemRow[]): string {
  const mine = tripItems(tripId, items);
  const holding = mine.find((i) => i.template_id === template.id);
  if (holding) return holding.list_name;
  const names = new Set(mine.map((i) => i.list_name));
  return freeName(template.name, (n) => names.has(n));
}

/**
 * Adds a template's live items to a trip, in template order, at the end of the trip's order
 * ("Added “{template}”"). A person who no longer exists makes the item for everyone.
 */
export function addTemplateToTrip(
  store: ChangeMaker,
  trip: Pick<TripRow, 'id'>,
  template: TemplateRow,
  allTemplateItems: readonly TemplateItemRow[],
  items: readonly ChecklistItemRow[],
  people: readonly PersonRow[],
): EditResult<{ added: number; list: string }> {
  const list = templateListName(trip.id, template, items);
  let sort = highestSort(items.filter((i) => i.trip_id === trip.id));
  const livePeople = new Set(people.filter((p) => p.deleted_at === null).map((p) => p.id));
  const changes: Change[] = templateItems(template.id, allTemplateItems).map((t) =>
    store.put('checklist_item', {
      id: store.newId(),
      trip_id: trip.id,
      list_name: list,
      template_id: template.id,
      grp: t.grp,
      text: t.text,
      qty: t.qty,
      person_id: t.person_id && livePeople.has(t.person_id) ? t.person_id : null,
      due_days: t.due_days,
      done: 0,
      sort: ++sort,
      bag: '',
      weight_g: null,
    }),
  );
  return { ...edit(label.checklist.addedFromTemplate(template.name), changes), added: changes.length, list };
}

/** What the dialog says once a template was added. */
export function templateAddedText(template: Pick<TemplateRow, 'name'>, added: number): string {
  return added === 0 ? TEMPLATE_TEXT.empty(template.name) : TEMPLATE_TEXT.added(itemsText(added), template.name);
}

export interface TemplateChoice {
  template: TemplateRow;
  count: number;
  used: boolean;
  /** Why it is suggested, or null. */
  reason: string | null;
  /** What follows the name and count: " · already on this trip", " · suggested: …". */
  notes: string;
}

/**
 * The template dialog's rows: every live template with its item count, whether the trip
 * already uses it, and why it is suggested (the toddler template when a child or infant
 * travels, the international one when the trip goes abroad); and which one starts chosen:
 * the first suggested one not used yet, else the first.
 */
export function templateChoices(
  tripId: Id,
  templates: readonly TemplateRow[],
  allTemplateItems: readonly TemplateItemRow[],
  items: readonly ChecklistItemRow[],
  context: { child: boolean; abroad: boolean },
): { choices: TemplateChoice[]; chosen: Id | null } {
  const choices = templates
    .filter((t) => t.deleted_at === null)
    .sort(bySort)
    .map((template) => {
      const used = templateUsed(tripId, template.id, items);
      const reason =
        template.id === 'tpl-toddler' && context.child ? TEMPLATE_TEXT.littleOne : template.id === 'tpl-international' && context.abroad ? TEMPLATE_TEXT.abroad : null;
      const notes = (used ? TEMPLATE_TEXT.alreadyUsed : '') + (reason ? TEMPLATE_TEXT.suggested(reason) : '');
      return { template, count: templateItems(template.id, allTemplateItems).length, used, reason, notes };
    });
  const chosen = choices.find((c) => c.reason !== null && !c.used) ?? choices[0];
  return { choices, chosen: chosen ? chosen.template.id : null };
}

/** The preview of a template: up to 8 items grouped by group heading, and how many more. */
export function templatePreview(templateId: Id, allTemplateItems: readonly TemplateItemRow[]): { groups: { grp: string; items: TemplateItemRow[] }[]; more: string | null } {
  const all = templateItems(templateId, allTemplateItems);
  const groups: { grp: string; items: TemplateItemRow[] }[] = [];
  for (const item of all.slice(0, 8)) {
    let g = groups.find((x) => x.grp === item.grp);
    if (!g) groups.push((g = { grp: item.grp, items: [] }));
    g.items.push(item);
  }
  return { groups, more: all.length > 8 ? TEMPLATE_TEXT.andMore(all.length - 8) : null };
}

/** The dialog's button: "Add 14 items", "Add 1 item again". */
export function templateButtonText(count: number, used: boolean): string {
  return TEMPLATE_TEXT.addButton(itemsText(count), used);
}

// ---------------------------------------------------------------------------------------------
// Adding and editing items

export interface ItemForm {
  text: string;
  grp: string;
  qty: string | number;
  personId: Id | null;
  /** How many days from departure day the to-do is due, or empty for no due date. */
  dueDays: string | number | null;
  /**
   * The days count on from departure day instead of back (a to-do during the trip, such as
   * the web check-in of a later flight); stored as negative due days.
   */
  dueAfter?: boolean;
  bag: string;
  /** Weight of one, as typed, in `unit`; empty for none. */
  weight: string;
  unit: 'kg' | 'g';
}

export type ItemValues = Pick<ChecklistItemRow, 'text' | 'grp' | 'qty' | 'person_id' | 'due_days' | 'bag' | 'weight_g'>;

function wholeIn(value: string | number | null, lo: number, hi: number): number | null | undefined {
  if (value === null) return null;
  const s = String(value).trim();
  if (s === '') return null;
  if (!/^\d+$/.test(s)) return undefined;
  const n = Number(s);
  return n >= lo && n <= hi ? n : undefined;
}

/**
 * Reads the weight of one item in grams: a number (a comma counts as a point) in kilograms
 * or grams, optionally followed by "kg" or "g", rounded to whole grams, up to 100 kg. Empty
 * reads as null.
 */
export function parseWeight(text: string, unit: 'kg' | 'g'): { ok: true; grams: number | null } | { ok: false; error: string } {
  let s = String(text ?? '').trim().toLowerCase().replace(',', '.');
  if (s === '') return { ok: true, grams: null };
  let u = unit;
  const m = /^(.*?)\s*(kg|g)$/.exec(s);
  if (m) {
    s = m[1]!;
    u = m[2] as 'kg' | 'g';
  }
  const grams = decimalToUnits(s, u === 'kg' ? 3 : 0);
  if (grams === null || grams > WEIGHT_MAX_G) return { ok: false, error: CHECKLIST_TEXT.weight };
  return { ok: true, grams };
}

/**
 * A decimal text ("7.5", ".25", "12") times 10^shift, rounded half up to a whole number,
 * exactly (no floating point); null when the text is not a plain decimal number.
 */
export function decimalToUnits(text: string, shift: number): number | null {
  if (!/^(?:\d+(?:\.\d*)?|\.\d+)$/.test(text)) return null;
  const [whole = '', fraction = ''] = text.split('.');
  const digits = fraction.padEnd(shift + 1, '0');
  const value = Number((whole || '0') + digits.slice(0, shift));
  return digits.charCodeAt(shift) >= 53 ? value + 1 : value; // the next digit is 5 or more
}

/** A stored weight of one as the editor shows it, in kilograms from 1 kg on, else grams. */
export function weightField(grams: number | null): { weight: string; unit: 'kg' | 'g' } {
  if (grams === null) return { weight: '', unit: 'kg' };
  if (grams >= 1000) return { weight: String(grams / 1000), unit: 'kg' };
  return { weight: String(grams), unit: 'g' };
}

/** Checks the item editor, in order: text, its length, quantity, due days, weight, bag. */
export function checkItem(form: ItemForm): { ok: true; values: ItemValues } | { ok: false; error: string } {
  const text = String(form.text ?? '').trim();
  if (text === '') return refuse(CHECKLIST_TEXT.enterText);
  if (text.length > ITEM_TEXT_MAX) return refuse(CHECKLIST_TEXT.textTooLong);
  const qty = wholeIn(form.qty, 1, QTY_MAX);
  if (qty === undefined || qty === null) return refuse(CHECKLIST_TEXT.qty);
  const typed = wholeIn(form.dueDays, 0, DUE_DAYS_MAX);
  if (typed === undefined) return refuse(CHECKLIST_TEXT.dueDays);
  const due = typed !== null && typed > 0 && form.dueAfter ? -typed : typed;
  const weight = parseWeight(form.weight, form.unit);
  if (!weight.ok) return weight;
  const bag = String(form.bag ?? '').trim();
  if (bag.length > BAG_NAME_MAX) return refuse(CHECKLIST_TEXT.bagTooLong);
  return {
    ok: true,
    values: { text, grp: String(form.grp ?? '').trim(), qty, person_id: form.personId ?? null, due_days: due, bag, weight_g: weight.grams },
  };
}

/** An empty item editor (for the bag being viewed, if any). */
export function newItemForm(bagFilter: string | null = null): ItemForm {
  return { text: '', grp: '', qty: '1', personId: null, dueDays: '', dueAfter: false, bag: bagFilter ?? '', weight: '', unit: 'kg' };
}

/**
 * The due days as the editor shows them: a count of days and whether it counts on from
 * departure day (negative due days, as a suggested web check-in for a later flight has).
 */
export function dueField(dueDays: number | null): Pick<ItemForm, 'dueDays' | 'dueAfter'> {
  if (dueDays === null || dueDays === undefined) return { dueDays: '', dueAfter: false };
  return { dueDays: String(Math.abs(dueDays)), dueAfter: dueDays < 0 };
}

/** The editor filled with a stored item, so that saving it unchanged writes the same values. */
export function itemForm(item: Pick<ChecklistItemRow, 'text' | 'grp' | 'qty' | 'person_id' | 'due_days' | 'bag' | 'weight_g'>): ItemForm {
  return {
    text: item.text,
    grp: item.grp,
    qty: String(item.qty),
    personId: item.person_id,
    ...dueField(item.due_days),
    bag: item.bag,
    ...weightField(item.weight_g),
  };
}

/** The editor of a template item filled with it. */
export function templateItemForm(item: Pick<TemplateItemRow, 'text' | 'grp' | 'qty' | 'person_id' | 'due_days'>): TemplateItemForm {
  return { text: item.text, grp: item.grp, qty: String(item.qty), personId: item.person_id, ...dueField(item.due_days) };
}

/** "Due 3 days before", or "Due 2 days after departure day" for a to-do during the trip. */
export function dueDaysText(dueDays: number): string {
  return dueDays < 0 ? CHECKLIST_TEXT.dueDaysAfterLabel(-dueDays) : CHECKLIST_TEXT.dueDaysLabel(dueDays);
}

/**
 * Adds an item at the end of the trip's order, into the list being added to (else the first
 * list, else "My list") and the bag being viewed ("Added a checklist item"); or edits one
 * ("Edited a checklist item").
 */
export function saveItem(
  store: ChangeMaker,
  tripId: Id,
  form: ItemForm,
  items: readonly ChecklistItemRow[],
  options: { list?: string | null; bagFilter?: string | null; existing?: ChecklistItemRow | null } = {},
): EditResult<{ id: Id }> {
  const checked = checkItem(form);
  if (!checked.ok) return checked;
  const v = checked.values;
  if (options.existing) {
    return { ...edit(label.checklist.editedItem(), [store.patch('checklist_item', options.existing.id, v)]), id: options.existing.id };
  }
  if (options.bagFilter) v.bag = options.bagFilter;
  const id = store.newId();
  const change = store.put('checklist_item', {
    id,
    trip_id: tripId,
    list_name: targetList(tripId, items, options.list),
    template_id: null,
    done: 0,
    sort: highestSort(items.filter((i) => i.trip_id === tripId)) + 1,
    ...v,
  });
  return { ...edit(label.checklist.addedItem(), [change]), id };
}

/**
 * In the narrow layout, where an added item went when it does not belong to the tab it was
 * added under: a to-do without a due date, or a packing item with one.
 */
export function placementNote(text: string, addedUnder: 'todo' | 'packing', dueDays: number | null): string | null {
  if (addedUnder === 'todo' && dueDays === null) return CHECKLIST_TEXT.noDueDate(text);
  if (addedUnder === 'packing' && dueDays !== null) return CHECKLIST_TEXT.hasDueDate(text);
  return null;
}

/** Ticks or unticks an item ("Ticked {text}" / "Unticked {text}"). */
export function setDone(store: ChangeMaker, item: Pick<ChecklistItemRow, 'id' | 'text'>, done: boolean): EditResult {
  const l = done ? label.checklist.ticked(item.text) : label.checklist.unticked(item.text);
  return edit(l, [store.patch('checklist_item', item.id, { done: done ? 1 : 0 })]);
}

/** Deletes an item ("Deleted {text}", announced "Deleted “{text}”."). */
export function deleteItem(store: ChangeMaker, item: Pick<ChecklistItemRow, 'id' | 'text'>): EditResult {
  return edit(label.checklist.deleted(item.text), [store.softDelete('checklist_item', item.id)], announce.deletedChecklistItem(item.text));
}

/** The question before removing a list. */
export function removeListQuestion(tripId: Id, list: string, items: readonly ChecklistItemRow[]): { title: string; body: string; button: string } {
  const n = tripItems(tripId, items).filter((i) => i.list_name === list).length;
  return { title: CHECKLIST_TEXT.removeListTitle, body: CHECKLIST_TEXT.removeListBody(itemsText(n), list), button: CHECKLIST_TEXT.removeListButton };
}

/** Removes a whole list: all its live items soft-deleted in one commit. */
export function removeList(store: ChangeMaker, tripId: Id, list: string, items: readonly ChecklistItemRow[]): EditResult {
  const changes = tripItems(tripId, items)
    .filter((i) => i.list_name === list)
    .map((i) => store.softDelete('checklist_item', i.id));
  return edit(label.checklist.removedList(list), changes, announce.removedList(list));
}

// ---------------------------------------------------------------------------------------------
// Saving a list as a template

/**
 * Saves a list as a new template (last in order), one template item per live item of the
 * list in order; named as the list, with (2), (3)… while a live template has that name.
 */
export function saveListAsTemplate(
  store: ChangeMaker,
  tripId: Id,
  list: string,
  items: readonly ChecklistItemRow[],
  templates: readonly TemplateRow[],
): EditResult<{ name: string; templateId: Id }> {
  const live = templates.filter((t) => t.deleted_at === null);
  const name = freeName(list, (n) => live.some((t) => t.name === n));
  const templateId = store.newId();
  const changes: Change[] = [store.put('template', { id: templateId, name, sort: highestSort(templates) + 1 })];
  tripItems(tripId, items)
    .filter((i) => i.list_name === list)
    .forEach((i, n) =>
      changes.push(
        store.put('template_item', {
          id: store.newId(),
          template_id: templateId,
          grp: i.grp,
          text: i.text,
          qty: i.qty,
          person_id: i.person_id,
          due_days: i.due_days,
          sort: n + 1,
        }),
      ),
    );
  return { ...edit(label.checklist.savedAsTemplate(name), changes, CHECKLIST_TEXT.savedAsTemplate(name)), name, templateId };
}

// ---------------------------------------------------------------------------------------------
// The templates screen

/** Live templates in order, each with its number of live items. */
export function templateList(templates: readonly TemplateRow[], allTemplateItems: readonly TemplateItemRow[]): { template: TemplateRow; count: number }[] {
  return templates
    .filter((t) => t.deleted_at === null)
    .sort(bySort)
    .map((template) => ({ template, count: templateItems(template.id, allTemplateItems).length }));
}

/** Creates a template named "New template", last in order ("Created New template"). */
export function createTemplate(store: ChangeMaker, templates: readonly TemplateRow[]): EditResult<{ id: Id }> {
  const id = store.newId();
  const name = TEMPLATE_TEXT.newTemplate;
  return { ...edit(label.checklist.createdTemplate(name), [store.put('template', { id, name, sort: highestSort(templates) + 1 })]), id };
}

/** Renames a template ("Renamed a template"). */
export function renameTemplate(store: ChangeMaker, template: Pick<TemplateRow, 'id'>, name: string): EditResult {
  const n = String(name ?? '').trim();
  if (n === '') return refuse(TEMPLATE_TEXT.enterName);
  if (n.length > TEMPLATE_NAME_MAX) return refuse(TEMPLATE_TEXT.nameTooLong);
  return edit(label.checklist.renamedTemplate(), [store.patch('template', template.id, { name: n })]);
}

/** The question before deleting a template. */
export function deleteTemplateQuestion(template: Pick<TemplateRow, 'name'>): { title: string; body: string; button: string } {
  return { title: TEMPLATE_TEXT.deleteTitle, body: TEMPLATE_TEXT.deleteBody(template.name), button: TEMPLATE_TEXT.deleteButton };
}

/** Deletes a template and its items ("Deleted {template}"); trip checklists made from it stay. */
export function deleteTemplate(store: ChangeMaker, template: TemplateRow, allTemplateItems: readonly TemplateItemRow[]): EditResult {
  const changes: Change[] = [store.softDelete('template', template.id)];
  for (const i of templateItems(template.id, allTemplateItems)) changes.push(store.softDelete('template_item', i.id));
  return edit(label.checklist.deletedTemplate(template.name), changes, announce.deletedTemplate(template.name));
}

/**
 * When a template item is due: "On departure day", "3 days before", "2 days after departure
 * day" (saved from a list with a to-do during the trip), or nothing.
 */
export function templateDueText(dueDays: number | null): string {
  if (dueDays === null || dueDays === undefined) return '';
  if (dueDays < 0) return `${daysText(-dueDays)} after departure day`;
  return dueDays === 0 ? TEMPLATE_TEXT.onDepartureDay : `${daysText(dueDays)} before`;
}

/**
 * How a template item reads on the templates screen: its text, "×{qty}" when more than one,
 * the first name of the person it is for, and when it is due ("3 days before").
 */
export function templateItemLine(item: Pick<TemplateItemRow, 'text' | 'qty' | 'person_id' | 'due_days'>, people: readonly PersonRow[]): string {
  const parts = [item.qty > 1 ? `${item.text} ×${item.qty}` : item.text];
  const who = item.person_id ? people.find((p) => p.id === item.person_id) : undefined;
  if (who) parts.push(who.name.trim().split(/\s+/)[0]!);
  const due = templateDueText(item.due_days);
  if (due !== '') parts.push(due);
  return parts.join(' · ');
}

/** A template's live items grouped by group heading in order of first appearance. */
export function templateGroups(templateId: Id, allTemplateItems: readonly TemplateItemRow[]): { grp: string; items: TemplateItemRow[] }[] {
  const groups: { grp: string; items: TemplateItemRow[] }[] = [];
  for (const item of templateItems(templateId, allTemplateItems)) {
    let g = groups.find((x) => x.grp === item.grp);
    if (!g) groups.push((g = { grp: item.grp, items: [] }));
    g.items.push(item);
  }
  return groups;
}

/** The templates screen's explanation, naming the tab of the layout. */
export function templatesExplanation(narrow: boolean): string {
  return TEMPLATE_TEXT.explanation(narrow ? TEMPLATE_TEXT.narrowTab : TEMPLATE_TEXT.wideTab);
}

export type TemplateItemForm = Pick<ItemForm, 'text' | 'grp' | 'qty' | 'personId' | 'dueDays' | 'dueAfter'>;

/**
 * Adds a template item at the end of its template ("Added a template item") or edits one
 * ("Edited a template item"), with the item editor's checks.
 */
export function saveTemplateItem(
  store: ChangeMaker,
  templateId: Id,
  form: TemplateItemForm,
  allTemplateItems: readonly TemplateItemRow[],
  existing?: TemplateItemRow | null,
): EditResult<{ id: Id }> {
  const checked = checkItem({ ...form, bag: '', weight: '', unit: 'kg' });
  if (!checked.ok) return checked;
  const { text, grp, qty, person_id, due_days } = checked.values;
  const v = { text, grp, qty, person_id, due_days };
  if (existing) return { ...edit(label.checklist.editedTemplateItem(), [store.patch('template_item', existing.id, v)]), id: existing.id };
  const id = store.newId();
  const sort = highestSort(allTemplateItems.filter((i) => i.template_id === templateId)) + 1;
  return { ...edit(label.checklist.addedTemplateItem(), [store.put('template_item', { id, template_id: templateId, sort, ...v })]), id };
}

/** Deletes a template item ("Deleted a template item"). */
export function deleteTemplateItem(store: ChangeMaker, item: Pick<TemplateItemRow, 'id'>): EditResult {
  return edit(label.checklist.deletedTemplateItem(), [store.softDelete('template_item', item.id)]);
}
