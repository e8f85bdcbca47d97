// Record builders for the tests of money, checklists and people (a store loaded with such
// records is `loadedStore` in store/testing).
// Every builder fills plain defaults; tests name only what matters to the case.

import type { Change } from './changes';
import type { RowOf, TableName } from './records';
import type {
  BudgetRow,
  CategoryRow,
  ChecklistItemRow,
  DocumentRow,
  ExpenseRow,
  ForexRow,
  PersonRow,
  RateRow,
  SettingRow,
  TemplateItemRow,
  TemplateRow,
  TripTravellerRow,
} from './records';

export const STAMP = '2026-01-01T00:00:00.000Z';
const stamps = { created_at: STAMP, updated_at: STAMP, deleted_at: null };

export function person(id: string, name: string, fields: Partial<PersonRow> = {}): PersonRow {
  return { id, name, kind: 'adult', weight: 1, sort: 0, ...stamps, birth_date: null, ...fields };
}

export function link(personId: string, fields: Partial<TripTravellerRow> = {}): TripTravellerRow {
  return { id: `tt-${personId}`, trip_id: 'trip-1', person_id: personId, weight: 1, ...stamps, ...fields };
}

export function doc(id: string, personId: string, fields: Partial<DocumentRow> = {}): DocumentRow {
  return { id, person_id: personId, kind: 'passport', name: '', country: '', expires: null, notes: '', ...stamps, ...fields };
}

export function expense(id: string, fields: Partial<ExpenseRow> = {}): ExpenseRow {
  return {
    id, trip_id: 'trip-1', date: '2026-01-06', amount_minor: 0, currency: 'INR', home_minor: null, category_id: 'cat-other',
    item_id: null, method: 'cash', for_whom: null, note: '', ...stamps, paid_by: null, ...fields,
  };
}

export function forex(id: string, fields: Partial<ForexRow> = {}): ForexRow {
  return {
    id, trip_id: 'trip-1', date: '2026-01-01', currency: 'USD', foreign_minor: 0, home_minor: 0, form: 'cash', note: '',
    ...stamps, ...fields,
  };
}

export function rate(id: string, currency: string, value: string, fields: Partial<RateRow> = {}): RateRow {
  return { id, trip_id: 'trip-1', currency, rate: value, ...stamps, ...fields };
}

export function budget(id: string, categoryId: string, amount: number, fields: Partial<BudgetRow> = {}): BudgetRow {
  return { id, trip_id: 'trip-1', category_id: categoryId, amount_minor: amount, ...stamps, ...fields };
}

export function setting(id: string, value: string, fields: Partial<SettingRow> = {}): SettingRow {
  return { id, value, ...stamps, ...fields };
}

/** The nine seeded categories. */
export const SEED_CATEGORIES: CategoryRow[] = [
  ['cat-flights', 'Flights', 'plane', '#3B6FD4'],
  ['cat-stay', 'Stay', 'bed', '#7A5AC8'],
  ['cat-transport', 'Transport', 'bus', '#0E8A8A'],
  ['cat-food', 'Food', 'utensils', '#D08A1E'],
  ['cat-activities', 'Activities', 'ticket', '#C2417A'],
  ['cat-shopping', 'Shopping', 'bag', '#5E8F32'],
  ['cat-visa', 'Visa and fees', 'stamp', '#8C6A4F'],
  ['cat-insurance', 'Insurance', 'shield', '#4F7A9A'],
  ['cat-other', 'Other', 'dots', '#7A8291'],
].map(([id, name, icon, color], i) => ({ id: id!, name: name!, icon: icon!, color: color!, sort: i + 1, builtin: 1, ...stamps }));

export function category(id: string, name: string, fields: Partial<CategoryRow> = {}): CategoryRow {
  return { id, name, icon: 'dots', color: '#123456', sort: 10, builtin: 0, ...stamps, ...fields };
}

export function template(id: string, name: string, sort: number, fields: Partial<TemplateRow> = {}): TemplateRow {
  return { id, name, sort, ...stamps, ...fields };
}

export function templateItem(id: string, templateId: string, text: string, sort: number, fields: Partial<TemplateItemRow> = {}): TemplateItemRow {
  return { id, template_id: templateId, grp: '', text, qty: 1, person_id: null, due_days: null, sort, ...stamps, ...fields };
}

export function item(id: string, text: string, sort: number, fields: Partial<ChecklistItemRow> = {}): ChecklistItemRow {
  return {
    id, trip_id: 'trip-1', list_name: 'My list', template_id: null, grp: '', text, qty: 1, person_id: null, due_days: null,
    done: 0, sort, ...stamps, bag: '', weight_g: null, ...fields,
  };
}

/** The clock of the test store: 2026-03-10T12:00:00.000Z. */
export const NOW_ISO = '2026-03-10T12:00:00.000Z';

/** The changes as short readable lines: "put person id-1", "patch document d1 deleted_at". */
export function describe(changes: readonly Change[]): string[] {
  return changes.map((c) => {
    if (c.before === null) return `new ${c.table} ${c.after!['id']}`;
    if (c.after === null) return `drop ${c.table} ${c.before['id']}`;
    const fields = Object.keys(c.after).filter((k) => k !== 'updated_at' && c.after![k] !== c.before![k]);
    return `edit ${c.table} ${c.after['id']} ${fields.join(',')}`.trimEnd();
  });
}

/** The after state of the change of a record. */
export function after<T extends TableName>(changes: readonly Change[], table: T, id: string): RowOf[T] {
  const c = changes.find((x) => x.table === table && (x.after?.['id'] ?? x.before?.['id']) === id);
  if (!c || !c.after) throw new Error(`No change of ${table} ${id}`);
  return c.after as unknown as RowOf[T];
}
