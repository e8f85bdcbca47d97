// The money dialogs and the changes they make: expenses, forex purchases, payments on
// bookings paid later, trip and category budgets, and spending categories.
//
// Each check returns a message per field (shown under the field, blocking saving); each
// operation returns the record changes with their change-log label.

import { label, announce } from './labels';
import type { Change } from './changes';
import { edit, firstError, refuse, type ChangeMaker, type EditResult, type FieldErrors } from './edits';
import {
  amountFieldText,
  averageRate,
  convert,
  formatAmount,
  isCurrency,
  isForexForm,
  isMethod,
  parseAmount,
  rateSentence,
  type NumberFormat,
} from './money';
import type { BudgetRow, CategoryRow, ExpenseRow, ForexForm as ForexFormKind, ForexRow, Id, ItemRow, PayMethod, TripRow } from './records';
import { isValidDate } from './time';

type Failed<F extends string> = { ok: false; errors: FieldErrors<F>; error: string };

function failed<F extends string>(errors: FieldErrors<F>, order: readonly F[]): Failed<F> {
  return { ok: false, errors, error: firstError(errors, order)! };
}

/** Longest note of an expense, in characters. */
export const NOTE_MAX = 500;

// ---------------------------------------------------------------------------------------------
// Expenses

export const EXPENSE_TEXT = {
  addTitle: 'Add expense',
  editTitle: 'Edit expense',
  width: 600,
  homeLabel: (home: string) => `Exact amount in ${home} (optional)`,
  homePlaceholder: 'From your card statement',
  noRate: (home: string, code: string) =>
    `Add the amount in ${home} below, or record the ${code} you bought on Money (Cash and forex), so it’s counted.`,
  about: (amount: string) => `About ${amount} at your rate`,
  everyone: 'Everyone',
  chooseDate: 'Choose a date.',
  enterAmount: 'Enter an amount (not zero).',
  chooseCurrency: 'Choose a currency.',
  exactAmount: 'Enter the exact amount, or leave it empty.',
  sameSign: 'The exact amount should have the same sign as the amount.',
  chooseCategory: 'Choose a category.',
  chooseMethod: 'Choose how it was paid.',
  noteTooLong: 'Keep the note under 500 characters.',
  chooseWhom: 'Choose at least one person, or Everyone.',
} as const;

export interface ExpenseForm {
  date: string;
  amount: string;
  currency: string;
  /** The exact amount in the home currency (only asked for a foreign currency), or empty. */
  homeAmount: string;
  category: string;
  method: string;
  /** Who paid, or null when not chosen. */
  paidBy: Id | null;
  /** "everyone", or the people it was for. */
  forWhom: 'everyone' | readonly Id[];
  itemId: Id | null;
  note: string;
}

export type ExpenseField = 'date' | 'amount' | 'currency' | 'homeAmount' | 'category' | 'method' | 'note' | 'forWhom';
export const EXPENSE_FIELDS: readonly ExpenseField[] = ['date', 'amount', 'currency', 'homeAmount', 'category', 'method', 'note', 'forWhom'];

export type ExpenseValues = Pick<
  ExpenseRow,
  'date' | 'amount_minor' | 'currency' | 'home_minor' | 'category_id' | 'method' | 'paid_by' | 'for_whom' | 'item_id' | 'note'
>;

/**
 * The expense dialog's starting values: today (but not after the trip's last day), the trip's
 * main currency, Other, cash, for everyone, and, with more than one traveller, the payer of
 * the trip's most recently created expense that has one while they are still on the trip.
 */
export function expenseDefaults(
  trip: Pick<TripRow, 'id' | 'end_date' | 'main_currency'>,
  today: string,
  expenses: readonly ExpenseRow[],
  travellerIds: readonly Id[],
): ExpenseForm {
  let paidBy: Id | null = null;
  if (travellerIds.length > 1) {
    let newest: ExpenseRow | null = null;
    for (const e of expenses) {
      if (e.trip_id !== trip.id || e.deleted_at !== null || e.paid_by === null) continue;
      if (newest === null || e.created_at > newest.created_at || (e.created_at === newest.created_at && e.id > newest.id)) newest = e;
    }
    if (newest !== null && travellerIds.includes(newest.paid_by!)) paidBy = newest.paid_by;
  }
  return {
    date: today > trip.end_date ? trip.end_date : today,
    amount: '',
    currency: trip.main_currency,
    homeAmount: '',
    category: 'cat-other',
    method: 'cash',
    paidBy,
    forWhom: 'everyone',
    itemId: null,
    note: '',
  };
}

/** The parts of an expense record that can fill the dialog (a stored expense, or quick add's reading). */
export type ExpensePrefill = Partial<Pick<ExpenseRow, 'date' | 'amount_minor' | 'currency' | 'home_minor' | 'category_id' | 'method' | 'paid_by' | 'for_whom' | 'item_id' | 'note'>>;

/**
 * The dialog's form with a record's fields laid over the defaults: amounts as an amount field
 * shows them, the exact home amount only for a foreign currency, and the people it was for as
 * the list it names (everyone when it names none).
 */
export function expenseFormFrom(defaults: ExpenseForm, record: ExpensePrefill, home: string): ExpenseForm {
  const form: ExpenseForm = { ...defaults };
  if (record.date !== undefined) form.date = record.date;
  if (record.currency !== undefined) form.currency = record.currency;
  if (record.amount_minor !== undefined && record.amount_minor !== null) form.amount = amountFieldText(record.amount_minor, form.currency);
  if (record.home_minor !== undefined) form.homeAmount = record.home_minor === null || form.currency === home ? '' : amountFieldText(record.home_minor, home);
  if (record.category_id !== undefined) form.category = record.category_id;
  if (record.method !== undefined) form.method = record.method;
  if (record.paid_by !== undefined) form.paidBy = record.paid_by;
  if (record.item_id !== undefined) form.itemId = record.item_id;
  if (record.note !== undefined) form.note = record.note;
  if (record.for_whom !== undefined) {
    let list: unknown = null;
    try {
      list = record.for_whom === null || record.for_whom === '' ? null : JSON.parse(record.for_whom);
    } catch {
      list = null;
    }
    const ids = Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
    form.forWhom = ids.length === 0 ? 'everyone' : ids;
  }
  return form;
}

/** Whether the dialog asks who paid: only with more than one traveller. */
export function asksWhoPaid(travellerIds: readonly Id[]): boolean {
  return travellerIds.length > 1;
}

/**
 * The hint under the exact home amount: with no rate for the currency, how to get it counted;
 * else roughly what the amount is at home ("About ₹1,030.39 at your rate"); null while the
 * amount cannot be read or the currency is home.
 */
export function homeAmountHint(
  amountText: string,
  currency: string,
  home: string,
  rates: ReadonlyMap<string, string>,
  format: NumberFormat = 'IN',
): string | null {
  if (currency === home || !isCurrency(currency)) return null;
  const rate = rates.get(currency);
  if (rate === undefined) return EXPENSE_TEXT.noRate(home, currency);
  const amount = parseAmount(amountText, currency);
  if (!amount.ok) return null;
  const value = convert(amount.value, currency, rate, home);
  return value === null ? null : EXPENSE_TEXT.about(formatAmount(value, home, { format }));
}

/** Checks the expense dialog: the values to save, or a message per field. */
export function checkExpense(
  form: ExpenseForm,
  trip: Pick<TripRow, 'home_currency'>,
): { ok: true; values: ExpenseValues } | Failed<ExpenseField> {
  const errors: FieldErrors<ExpenseField> = {};
  const home = trip.home_currency;
  if (!isValidDate(String(form.date ?? ''))) errors.date = EXPENSE_TEXT.chooseDate;
  const currency = String(form.currency ?? '');
  const amount = parseAmount(form.amount, currency);
  if (!amount.ok) errors.amount = amount.error === 'Enter an amount.' ? EXPENSE_TEXT.enterAmount : amount.error;
  else if (amount.value === 0) errors.amount = EXPENSE_TEXT.enterAmount;
  if (!isCurrency(currency)) errors.currency = EXPENSE_TEXT.chooseCurrency;
  let homeMinor: number | null = null;
  if (isCurrency(currency) && currency !== home && String(form.homeAmount ?? '').trim() !== '') {
    const exact = parseAmount(form.homeAmount, home);
    if (!exact.ok) errors.homeAmount = EXPENSE_TEXT.exactAmount;
    else {
      homeMinor = exact.value;
      if (amount.ok && amount.value !== 0 && Math.sign(exact.value) !== Math.sign(amount.value)) errors.homeAmount = EXPENSE_TEXT.sameSign;
    }
  }
  if (!form.category) errors.category = EXPENSE_TEXT.chooseCategory;
  if (!isMethod(form.method)) errors.method = EXPENSE_TEXT.chooseMethod;
  const note = String(form.note ?? '').trim();
  if (note.length > NOTE_MAX) errors.note = EXPENSE_TEXT.noteTooLong;
  if (form.forWhom !== 'everyone' && form.forWhom.length === 0) errors.forWhom = EXPENSE_TEXT.chooseWhom;
  if (Object.keys(errors).length > 0 || !amount.ok) return failed(errors, EXPENSE_FIELDS);
  return {
    ok: true,
    values: {
      date: form.date,
      amount_minor: amount.value,
      currency,
      home_minor: homeMinor,
      category_id: form.category,
      method: form.method as PayMethod,
      paid_by: form.paidBy ?? null,
      for_whom: form.forWhom === 'everyone' ? null : JSON.stringify([...new Set(form.forWhom)]),
      item_id: form.itemId ?? null,
      note,
    },
  };
}

/** Adds or edits an expense ("Added an expense" / "Edited an expense"). */
export function saveExpense(
  store: ChangeMaker,
  trip: Pick<TripRow, 'id' | 'home_currency'>,
  form: ExpenseForm,
  existing?: ExpenseRow | null,
): EditResult<{ id: Id }> | Failed<ExpenseField> {
  const checked = checkExpense(form, trip);
  if (!checked.ok) return checked;
  if (existing) {
    return { ...edit(label.money.editedExpense(), [store.patch('expense', existing.id, checked.values)]), id: existing.id };
  }
  const id = store.newId();
  return { ...edit(label.money.addedExpense(), [store.put('expense', { id, trip_id: trip.id, ...checked.values })]), id };
}

/** Deletes an expense ("Deleted an expense", announced "Deleted the expense."). */
export function deleteExpense(store: ChangeMaker, expense: Pick<ExpenseRow, 'id'>): EditResult {
  return edit(label.money.deletedExpense(), [store.softDelete('expense', expense.id)], announce.deletedExpense());
}

// ---------------------------------------------------------------------------------------------
// Forex purchases

export const FOREX_TEXT = {
  addTitle: 'Forex bought',
  editTitle: 'Edit forex purchase',
  width: 520,
  received: 'You received',
  paid: 'You paid, including fees',
  chooseDate: 'Choose a date.',
  chooseCurrency: 'Choose a currency.',
  chooseForeign: 'Choose a foreign currency.',
  enterReceived: 'Enter the amount you received.',
  enterPaid: 'Enter what you paid.',
  chooseForm: 'Choose cash or forex card.',
} as const;

export interface ForexDialogForm {
  form: string;
  currency: string;
  received: string;
  paid: string;
  date: string;
  note: string;
}

export type ForexField = 'date' | 'currency' | 'received' | 'paid' | 'form';
export const FOREX_FIELDS: readonly ForexField[] = ['date', 'currency', 'received', 'paid', 'form'];

export type ForexValues = Pick<ForexRow, 'date' | 'currency' | 'foreign_minor' | 'home_minor' | 'form' | 'note'>;

/** The forex dialog's starting values: cash, the trip's main currency (USD when that is home), today. */
export function forexDefaults(trip: Pick<TripRow, 'main_currency' | 'home_currency'>, today: string): ForexDialogForm {
  return {
    form: 'cash',
    currency: trip.main_currency === trip.home_currency ? 'USD' : trip.main_currency,
    received: '',
    paid: '',
    date: today,
    note: '',
  };
}

/** The dialog's form for a stored purchase. */
export function forexFormFrom(row: Pick<ForexRow, 'form' | 'currency' | 'foreign_minor' | 'home_minor' | 'date' | 'note'>, home: string): ForexDialogForm {
  return {
    form: row.form,
    currency: row.currency,
    received: amountFieldText(row.foreign_minor, row.currency),
    paid: amountFieldText(row.home_minor, home),
    date: row.date,
    note: row.note,
  };
}

/** The dialog's rate line ("That’s 83.5 INR for 1 USD."), or null until both amounts read. */
export function forexRateLine(form: Pick<ForexDialogForm, 'currency' | 'received' | 'paid'>, home: string): string | null {
  if (!isCurrency(form.currency) || form.currency === home) return null;
  const received = parseAmount(form.received, form.currency);
  const paid = parseAmount(form.paid, home);
  if (!received.ok || !paid.ok) return null;
  const rate = averageRate(received.value, form.currency, paid.value, home);
  return rate === null ? null : rateSentence(rate, home, form.currency);
}

/** Checks the forex dialog: the values to save, or a message per field. */
export function checkForex(form: ForexDialogForm, trip: Pick<TripRow, 'home_currency'>): { ok: true; values: ForexValues } | Failed<ForexField> {
  const errors: FieldErrors<ForexField> = {};
  const home = trip.home_currency;
  if (!isValidDate(String(form.date ?? ''))) errors.date = FOREX_TEXT.chooseDate;
  const currency = String(form.currency ?? '');
  if (!isCurrency(currency)) errors.currency = FOREX_TEXT.chooseCurrency;
  else if (currency === home) errors.currency = FOREX_TEXT.chooseForeign;
  const received = parseAmount(form.received, currency);
  if (!received.ok) errors.received = received.error === 'Enter an amount.' ? FOREX_TEXT.enterReceived : received.error;
  else if (received.value <= 0) errors.received = FOREX_TEXT.enterReceived;
  const paid = parseAmount(form.paid, home);
  if (!paid.ok) errors.paid = paid.error === 'Enter an amount.' ? FOREX_TEXT.enterPaid : paid.error;
  else if (paid.value <= 0) errors.paid = FOREX_TEXT.enterPaid;
  if (!isForexForm(form.form)) errors.form = FOREX_TEXT.chooseForm;
  if (Object.keys(errors).length > 0 || !received.ok || !paid.ok) return failed(errors, FOREX_FIELDS);
  return {
    ok: true,
    values: {
      date: form.date,
      currency,
      foreign_minor: received.value,
      home_minor: paid.value,
      form: form.form as ForexFormKind,
      note: String(form.note ?? '').trim(),
    },
  };
}

/** Adds or edits a forex purchase ("Added a forex purchase" / "Edited a forex purchase"). */
export function saveForex(
  store: ChangeMaker,
  trip: Pick<TripRow, 'id' | 'home_currency'>,
  form: ForexDialogForm,
  existing?: ForexRow | null,
): EditResult<{ id: Id }> | Failed<ForexField> {
  const checked = checkForex(form, trip);
  if (!checked.ok) return checked;
  if (existing) return { ...edit(label.money.editedForex(), [store.patch('forex', existing.id, checked.values)]), id: existing.id };
  const id = store.newId();
  return { ...edit(label.money.addedForex(), [store.put('forex', { id, trip_id: trip.id, ...checked.values })]), id };
}

/** Deletes a forex purchase ("Deleted a forex purchase", announced "Deleted the forex purchase."). */
export function deleteForex(store: ChangeMaker, purchase: Pick<ForexRow, 'id'>): EditResult {
  return edit(label.money.deletedForex(), [store.softDelete('forex', purchase.id)], announce.deletedForex());
}

// ---------------------------------------------------------------------------------------------
// Payments on bookings paid later

export const PAYMENT_TEXT = {
  enterPaid: 'Enter what you paid.',
  aboveZero: 'Enter an amount above zero.',
  onlyLeft: (amount: string) => `Only ${amount} is left to pay.`,
} as const;

/** What is still to pay on a booking paid later, in its own currency. */
export function leftToPay(plan: Pick<ItemRow, 'planned_minor' | 'paid_minor'>): number {
  const cost = Math.max(plan.planned_minor ?? 0, 0);
  return cost - Math.min(Math.max(plan.paid_minor ?? 0, 0), cost);
}

/**
 * Records a payment on a booking paid later: above zero and not above what is left. Reaching
 * the cost clears `pay_by` and `paid_minor` ("Marked “{title}” as paid"); otherwise
 * `paid_minor` becomes the new sum ("Recorded a payment for “{title}”").
 */
export function recordPayment(store: ChangeMaker, plan: ItemRow, text: string, format: NumberFormat = 'IN'): EditResult {
  const currency = plan.planned_currency ?? '';
  if (String(text ?? '').trim() === '') return refuse(PAYMENT_TEXT.enterPaid);
  const amount = parseAmount(text, currency);
  if (!amount.ok) return refuse(amount.error === 'Enter an amount.' ? PAYMENT_TEXT.enterPaid : amount.error);
  if (amount.value <= 0) return refuse(PAYMENT_TEXT.aboveZero);
  const left = leftToPay(plan);
  if (amount.value > left) return refuse(PAYMENT_TEXT.onlyLeft(formatAmount(left, currency, { format })));
  const sum = Math.max(plan.paid_minor ?? 0, 0) + amount.value;
  if (sum >= (plan.planned_minor ?? 0)) {
    return edit(label.plan.paid(plan.title), [store.patch('item', plan.id, { pay_by: null, paid_minor: null })]);
  }
  return edit(label.plan.payment(plan.title), [store.patch('item', plan.id, { paid_minor: sum })]);
}

/** Marks a booking as paid: booked, with `pay_by` and `paid_minor` cleared ("Marked “{title}” as paid"). */
export function markPaid(store: ChangeMaker, plan: Pick<ItemRow, 'id' | 'title'>): EditResult {
  return edit(label.plan.paid(plan.title), [
    store.patch('item', plan.id, { booking_status: 'booked', pay_by: null, paid_minor: null }),
  ]);
}

// ---------------------------------------------------------------------------------------------
// Budgets

export const BUDGET_TEXT = {
  tripNegative: 'A budget can’t be negative.',
  categoryNegative: 'Can’t be negative.',
} as const;

/** Sets the trip budget from its field (home currency), or clears it when empty. */
export function setTripBudget(store: ChangeMaker, trip: Pick<TripRow, 'id' | 'home_currency'>, text: string): EditResult {
  if (String(text ?? '').trim() === '') {
    return edit(label.trip.clearedBudget(), [store.patch('trip', trip.id, { budget_minor: null })]);
  }
  const amount = parseAmount(text, trip.home_currency);
  if (!amount.ok) return refuse(amount.error);
  if (amount.value < 0) return refuse(BUDGET_TEXT.tripNegative);
  return edit(label.trip.setBudget(), [store.patch('trip', trip.id, { budget_minor: amount.value })]);
}

/**
 * Sets a category budget from its field ("Changed the budget"): the record in use is updated,
 * else a deleted one revived, else one is made; an empty field soft-deletes the live records.
 */
export function setCategoryBudget(
  store: ChangeMaker,
  trip: Pick<TripRow, 'id' | 'home_currency'>,
  categoryId: Id,
  text: string,
  budgets: readonly BudgetRow[],
): EditResult {
  const mine = budgets.filter((b) => b.trip_id === trip.id && b.category_id === categoryId);
  const newest = (rows: BudgetRow[]) =>
    rows.reduce<BudgetRow | null>((best, b) => (best === null || b.updated_at > best.updated_at || (b.updated_at === best.updated_at && b.id > best.id) ? b : best), null);
  const live = mine.filter((b) => b.deleted_at === null);
  if (String(text ?? '').trim() === '') {
    return edit(label.money.changedBudget(), live.map((b) => store.softDelete('budget', b.id)));
  }
  const amount = parseAmount(text, trip.home_currency);
  if (!amount.ok) return refuse(amount.error);
  if (amount.value < 0) return refuse(BUDGET_TEXT.categoryNegative);
  const current = newest(live);
  const changes: Change[] = [];
  if (current) changes.push(store.patch('budget', current.id, { amount_minor: amount.value }));
  else {
    const old = newest(mine);
    if (old) changes.push(store.patch('budget', old.id, { amount_minor: amount.value, deleted_at: null }));
    else changes.push(store.put('budget', { id: store.newId(), trip_id: trip.id, category_id: categoryId, amount_minor: amount.value }));
  }
  return edit(label.money.changedBudget(), changes);
}

// ---------------------------------------------------------------------------------------------
// Categories

export const CATEGORY_NAME_MAX = 40;

export const CATEGORY_TEXT = {
  enterName: 'Enter a name.',
  tooLong: 'Keep the name under 40 characters.',
  duplicate: (name: string) => `There’s already a category called ${name}.`,
  builtIn: 'Built-in categories can’t be deleted.',
} as const;

/** Checks a category name: trimmed, at most 40 characters, not the name of another live category (ignoring case). */
export function checkCategoryName(name: string, categories: readonly CategoryRow[], exceptId?: Id): { ok: true; name: string } | { ok: false; error: string } {
  const n = String(name ?? '').trim();
  if (n === '') return refuse(CATEGORY_TEXT.enterName);
  if (n.length > CATEGORY_NAME_MAX) return refuse(CATEGORY_TEXT.tooLong);
  const same = categories.find((c) => c.deleted_at === null && c.id !== exceptId && c.name.trim().toLowerCase() === n.toLowerCase());
  if (same) return refuse(CATEGORY_TEXT.duplicate(same.name));
  return { ok: true, name: n };
}

/** Adds a category with the chosen colour and the icon `dots`, last in order ("Added {category}"). */
export function addCategory(store: ChangeMaker, name: string, color: string, categories: readonly CategoryRow[]): EditResult<{ id: Id }> {
  const checked = checkCategoryName(name, categories);
  if (!checked.ok) return checked;
  const id = store.newId();
  const sort = categories.reduce((m, c) => (Number.isFinite(c.sort) && c.sort > m ? c.sort : m), 0) + 1;
  return { ...edit(label.money.addedCategory(checked.name), [store.put('category', { id, name: checked.name, icon: 'dots', color, sort, builtin: 0 })]), id };
}

/** Renames a category under the same rules ("Renamed a category"). */
export function renameCategory(store: ChangeMaker, category: CategoryRow, name: string, categories: readonly CategoryRow[]): EditResult {
  const checked = checkCategoryName(name, categories, category.id);
  if (!checked.ok) return checked;
  return edit(label.money.renamedCategory(), [store.patch('category', category.id, { name: checked.name })]);
}

/** Deletes a category the user made; expenses keep it ("Deleted {category}"). Built-in ones stay. */
export function deleteCategory(store: ChangeMaker, category: CategoryRow): EditResult {
  if (category.builtin) return refuse(CATEGORY_TEXT.builtIn);
  return edit(label.money.deletedCategory(category.name), [store.softDelete('category', category.id)], announce.deletedCategory(category.name));
}
