import { describe as group, expect, it } from 'vitest';
import {
  EXPENSE_TEXT,
  FOREX_TEXT,
  addCategory,
  asksWhoPaid,
  checkCategoryName,
  checkExpense,
  checkForex,
  deleteCategory,
  deleteExpense,
  deleteForex,
  expenseDefaults,
  expenseFormFrom,
  forexDefaults,
  forexFormFrom,
  forexRateLine,
  homeAmountHint,
  leftToPay,
  markPaid,
  recordPayment,
  renameCategory,
  saveExpense,
  saveForex,
  setCategoryBudget,
  setTripBudget,
  type ExpenseForm,
  type ExpensePrefill,
  type ForexDialogForm,
} from './money-edits';
import { NOW_ISO, SEED_CATEGORIES, after, budget, category, describe, expense, forex } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { ItemRow } from './records';
import { plan, trip } from './testing/fixtures';

const NB = '\u00a0';
const T = trip({ start_date: '2026-01-05', end_date: '2026-01-09', main_currency: 'THB' });

group('the expense dialog', () => {
  it('starts on today (not after the trip), the main currency, Other, cash, for everyone', () => {
    expect(expenseDefaults(T, '2026-01-06', [], ['a'])).toEqual({
      date: '2026-01-06', amount: '', currency: 'THB', homeAmount: '', category: 'cat-other', method: 'cash', paidBy: null,
      forWhom: 'everyone', itemId: null, note: '',
    });
    expect(expenseDefaults(T, '2026-02-01', [], ['a']).date).toBe('2026-01-09');
    expect(expenseDefaults(T, '2025-12-01', [], ['a']).date).toBe('2025-12-01');
  });

  it('suggests the payer of the newest expense with one, while they are still on the trip', () => {
    const expenses = [
      expense('e1', { paid_by: 'a', created_at: '2026-01-02T00:00:00.000Z' }),
      expense('e2', { paid_by: 'b', created_at: '2026-01-03T00:00:00.000Z' }),
      expense('e3', { paid_by: null, created_at: '2026-01-04T00:00:00.000Z' }),
      expense('e4', { paid_by: 'a', created_at: '2026-01-05T00:00:00.000Z', deleted_at: NOW_ISO }),
      expense('e5', { paid_by: 'a', created_at: '2026-01-06T00:00:00.000Z', trip_id: 'trip-2' }),
    ];
    expect(expenseDefaults(T, '2026-01-06', expenses, ['a', 'b']).paidBy).toBe('b');
    expect(expenseDefaults(T, '2026-01-06', expenses, ['a', 'c']).paidBy).toBe(null);
    expect(expenseDefaults(T, '2026-01-06', expenses, ['b']).paidBy).toBe(null);
    expect(asksWhoPaid(['a'])).toBe(false);
    expect(asksWhoPaid(['a', 'b'])).toBe(true);
  });

  it('hints at the home amount: how to get it counted, or about what it is', () => {
    const rates = new Map([['USD', '83.5'], ['INR', '1']]);
    expect(homeAmountHint('12.34', 'USD', 'INR', rates)).toBe('About ₹1,030.39 at your rate');
    expect(homeAmountHint('12.34', 'EUR', 'INR', rates)).toBe(
      'Add the amount in INR below, or record the EUR you bought on Money (Cash and forex), so it’s counted.',
    );
    expect(homeAmountHint('twelve', 'USD', 'INR', rates)).toBe(null);
    expect(homeAmountHint('1200', 'INR', 'INR', rates)).toBe(null);
  });

  const form = (f: Partial<ExpenseForm> = {}): ExpenseForm => ({ ...expenseDefaults(T, '2026-01-06', [], []), amount: '350', ...f });

  it.each<[Partial<ExpenseForm>, Record<string, string>]>([
    [{ date: '' }, { date: 'Choose a date.' }],
    [{ date: '2026-02-30' }, { date: 'Choose a date.' }],
    [{ amount: '' }, { amount: 'Enter an amount (not zero).' }],
    [{ amount: '0' }, { amount: 'Enter an amount (not zero).' }],
    [{ amount: '−0.00' }, { amount: 'Enter an amount (not zero).' }],
    [{ amount: '12.345' }, { amount: 'THB allows at most 2 decimal places.' }],
    [{ amount: '1 2 x' }, { amount: 'Use digits only, for example 1200 or 12.50.' }],
    [{ currency: '' }, { currency: 'Choose a currency.' }],
    [{ currency: 'XYZ' }, { currency: 'Choose a currency.' }],
    [{ homeAmount: 'about 300' }, { homeAmount: 'Enter the exact amount, or leave it empty.' }],
    [{ homeAmount: '-800' }, { homeAmount: 'The exact amount should have the same sign as the amount.' }],
    [{ amount: '-350', homeAmount: '800' }, { homeAmount: 'The exact amount should have the same sign as the amount.' }],
    [{ homeAmount: '0' }, { homeAmount: 'The exact amount should have the same sign as the amount.' }],
    [{ category: '' }, { category: 'Choose a category.' }],
    [{ method: 'cheque' }, { method: 'Choose how it was paid.' }],
    [{ note: 'n'.repeat(501) }, { note: 'Keep the note under 500 characters.' }],
    [{ forWhom: [] }, { forWhom: 'Choose at least one person, or Everyone.' }],
  ])('%j is refused with %j', (fields, errors) => {
    const got = checkExpense(form(fields), T);
    expect(got).toEqual({ ok: false, errors, error: Object.values(errors)[0] });
  });

  it('shows the first problem in field order when there are several', () => {
    const got = checkExpense(form({ note: 'n'.repeat(501), date: '', method: '' }), T);
    expect(got).toMatchObject({ ok: false, error: 'Choose a date.' });
    if (got.ok) throw new Error();
    expect(Object.keys(got.errors).sort()).toEqual(['date', 'method', 'note']);
  });

  it('keeps refunds, exact home amounts, and who it was for as a JSON list', () => {
    expect(checkExpense(form({ amount: '−350', homeAmount: '−800', forWhom: ['a', 'b', 'a'], paidBy: 'a', note: ' taxi back ' }), T)).toEqual({
      ok: true,
      values: {
        date: '2026-01-06', amount_minor: -35_000, currency: 'THB', home_minor: -80_000, category_id: 'cat-other', method: 'cash',
        paid_by: 'a', for_whom: '["a","b"]', item_id: null, note: 'taxi back',
      },
    });
    // the exact amount is asked only for a foreign currency
    expect(checkExpense(form({ currency: 'INR', homeAmount: 'junk' }), T)).toMatchObject({ ok: true, values: { home_minor: null, for_whom: null } });
  });

  const D = expenseDefaults(T, '2026-01-06', [], ['a', 'b']);
  it.each([
    ['nothing', {}, {}],
    ['quick add’s reading', { date: '2026-01-07', amount_minor: 45_050, currency: 'INR', category_id: 'cat-food', method: 'upi', note: 'Lunch' },
      { date: '2026-01-07', amount: '450.50', currency: 'INR', category: 'cat-food', method: 'upi', note: 'Lunch' }],
    ['a stored refund with an exact home amount, for some people', { amount_minor: -1234, currency: 'USD', home_minor: -103_039, for_whom: '["b","a"]', paid_by: 'a', item_id: 'p1' },
      { amount: '-12.34', currency: 'USD', homeAmount: '-1030.39', forWhom: ['b', 'a'], paidBy: 'a', itemId: 'p1' }],
    ['an amount in a currency without decimals', { amount_minor: 1500, currency: 'JPY' }, { amount: '1500', currency: 'JPY' }],
    ['a home amount on a home-currency expense, which the dialog doesn’t ask for', { amount_minor: 100, currency: 'INR', home_minor: 100 }, { amount: '1', currency: 'INR', homeAmount: '' }],
    ['for everyone', { for_whom: null }, { forWhom: 'everyone' }],
    ['a list that names no one', { for_whom: '[]' }, { forWhom: 'everyone' }],
    ['a list that can’t be read', { for_whom: 'not json' }, { forWhom: 'everyone' }],
  ])('fills the form from %s', (_name, record, changed) => {
    expect(expenseFormFrom(D, record as ExpensePrefill, 'INR')).toEqual({ ...D, ...changed });
  });

  it('fills the form so that saving it unchanged gives the same values', () => {
    const stored = expense('e1', { date: '2026-01-08', amount_minor: -99_999, currency: 'KWD', home_minor: -2_500_000, category_id: 'cat-food', method: 'card', paid_by: 'a', for_whom: '["a"]', item_id: 'p9', note: 'x' });
    const checked = checkExpense(expenseFormFrom(D, stored, 'INR'), T);
    expect(checked).toEqual({
      ok: true,
      values: { date: '2026-01-08', amount_minor: -99_999, currency: 'KWD', home_minor: -2_500_000, category_id: 'cat-food', method: 'card', paid_by: 'a', for_whom: '["a"]', item_id: 'p9', note: 'x' },
    });
  });

  it('adds, edits and deletes expenses with their labels', async () => {
    const old = expense('e1', { amount_minor: 35_000, currency: 'THB' });
    const store = await loadedStore({ trip: [T], expense: [old] });
    const added = saveExpense(store, T, form({ itemId: 'p1' }));
    expect(added).toMatchObject({ ok: true, label: 'Added an expense', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'expense', 'id-1')).toMatchObject({ trip_id: 'trip-1', amount_minor: 35_000, currency: 'THB', item_id: 'p1' });
    const edited = saveExpense(store, T, form({ amount: '400' }), old);
    expect(edited).toMatchObject({ ok: true, label: 'Edited an expense' });
    if (!edited.ok) throw new Error();
    expect(describe(edited.changes)).toEqual(['edit expense e1 amount_minor']);
    expect(saveExpense(store, T, form({ amount: '' }))).toMatchObject({ ok: false, error: 'Enter an amount (not zero).' });
    const gone = deleteExpense(store, old);
    expect(gone).toMatchObject({ ok: true, label: 'Deleted an expense', announce: 'Deleted the expense.' });
    if (!gone.ok) throw new Error();
    expect(describe(gone.changes)).toEqual(['edit expense e1 deleted_at']);
  });
});

group('the forex dialog', () => {
  it('starts with cash, the main currency or USD, and today', () => {
    expect(forexDefaults(T, '2026-01-02')).toEqual({ form: 'cash', currency: 'THB', received: '', paid: '', date: '2026-01-02', note: '' });
    expect(forexDefaults(trip({ main_currency: 'INR' }), '2026-01-02').currency).toBe('USD');
  });

  it('shows the rate paid', () => {
    expect(forexRateLine({ currency: 'USD', received: '100', paid: '8,350' }, 'INR')).toBe('That’s 83.5 INR for 1 USD.');
    expect(forexRateLine({ currency: 'USD', received: '', paid: '8,350' }, 'INR')).toBe(null);
    expect(forexRateLine({ currency: 'INR', received: '100', paid: '100' }, 'INR')).toBe(null);
  });

  const form = (f: Partial<ForexDialogForm> = {}): ForexDialogForm => ({ ...forexDefaults(T, '2026-01-02'), received: '10,000', paid: '25,000', ...f });

  it.each<[Partial<ForexDialogForm>, Record<string, string>]>([
    [{ date: '' }, { date: 'Choose a date.' }],
    [{ currency: '' }, { currency: 'Choose a currency.' }],
    [{ currency: 'INR' }, { currency: 'Choose a foreign currency.' }],
    [{ received: '' }, { received: 'Enter the amount you received.' }],
    [{ received: '0' }, { received: 'Enter the amount you received.' }],
    [{ received: '-5' }, { received: 'Enter the amount you received.' }],
    [{ received: '1.234' }, { received: 'THB allows at most 2 decimal places.' }],
    [{ paid: '' }, { paid: 'Enter what you paid.' }],
    [{ paid: '−1' }, { paid: 'Enter what you paid.' }],
    [{ form: '' }, { form: 'Choose cash or forex card.' }],
  ])('%j is refused with %j', (fields, errors) => {
    expect(checkForex(form(fields), T)).toEqual({ ok: false, errors, error: Object.values(errors)[0] });
  });

  it('fills the form from a stored purchase, and saving it unchanged gives the same values', () => {
    const row = forex('f1', { form: 'forex_card', currency: 'KWD', foreign_minor: 12_345, home_minor: 3_300_050, date: '2026-01-02', note: 'airport' });
    const form = forexFormFrom(row, 'INR');
    expect(form).toEqual({ form: 'forex_card', currency: 'KWD', received: '12.345', paid: '33000.50', date: '2026-01-02', note: 'airport' });
    expect(checkForex(form, T)).toEqual({
      ok: true,
      values: { date: '2026-01-02', currency: 'KWD', foreign_minor: 12_345, home_minor: 3_300_050, form: 'forex_card', note: 'airport' },
    });
  });

  it('adds, edits and deletes purchases with their labels', async () => {
    const old = forex('f1', { currency: 'THB', foreign_minor: 1_000_000, home_minor: 2_500_000 });
    const store = await loadedStore({ trip: [T], forex: [old] });
    const added = saveForex(store, T, form({ form: 'forex_card', note: ' airport ' }));
    expect(added).toMatchObject({ ok: true, label: 'Added a forex purchase', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'forex', 'id-1')).toMatchObject({
      trip_id: 'trip-1', currency: 'THB', foreign_minor: 1_000_000, home_minor: 2_500_000, form: 'forex_card', note: 'airport', date: '2026-01-02',
    });
    const edited = saveForex(store, T, form({ paid: '26,000', date: '2026-01-01' }), old);
    if (!edited.ok) throw new Error();
    expect(edited.label).toBe('Edited a forex purchase');
    expect(describe(edited.changes)).toEqual(['edit forex f1 home_minor']);
    expect(deleteForex(store, old)).toMatchObject({ ok: true, label: 'Deleted a forex purchase', announce: 'Deleted the forex purchase.' });
  });
});

group('payments on a booking paid later', () => {
  const hotel = (fields: Partial<ItemRow> = {}) =>
    plan({
      id: 'h', type: 'stay', title: 'Sea View', start_local: '2026-01-05T14:00', end_local: '2026-01-09T11:00', planned_minor: 1_000_000,
      planned_currency: 'INR', booking_status: 'booked', pay_by: '2026-01-03', paid_minor: 300_000, ...fields,
    });

  it.each([
    ['', 'Enter what you paid.'],
    ['0', 'Enter an amount above zero.'],
    ['-500', 'Enter an amount above zero.'],
    ['7,000.01', 'Only ₹7,000 is left to pay.'],
    ['seven', 'Use digits only, for example 1200 or 12.50.'],
  ])('%j is refused with %j', async (text, error) => {
    const h = hotel();
    const store = await loadedStore({ item: [h] });
    expect(recordPayment(store, h, text)).toEqual({ ok: false, error });
  });

  it('records a part payment, and marks the booking paid when it reaches the cost', async () => {
    const h = hotel();
    const store = await loadedStore({ item: [h] });
    const part = recordPayment(store, h, '2,000');
    expect(part).toMatchObject({ ok: true, label: 'Recorded a payment for “Sea View”' });
    if (!part.ok) throw new Error();
    expect(describe(part.changes)).toEqual(['edit item h paid_minor']);
    expect(after(part.changes, 'item', 'h').paid_minor).toBe(500_000);
    const rest = recordPayment(store, h, 'Rs. 7000/-');
    expect(rest).toMatchObject({ ok: true, label: 'Marked “Sea View” as paid' });
    if (!rest.ok) throw new Error();
    expect(after(rest.changes, 'item', 'h')).toMatchObject({ pay_by: null, paid_minor: null, booking_status: 'booked' });
  });

  it('says what is left in the booking’s own currency', async () => {
    const h = hotel({ planned_currency: 'THB', paid_minor: null });
    const store = await loadedStore({ item: [h] });
    expect(leftToPay(h)).toBe(1_000_000);
    expect(recordPayment(store, h, '10,001')).toEqual({ ok: false, error: `Only THB${NB}10,000 is left to pay.` });
  });

  it('marks a booking as paid: booked, with no pay-by date or part paid', async () => {
    const h = hotel({ booking_status: 'to_book', pay_by: null, paid_minor: null });
    const store = await loadedStore({ item: [hotel()] });
    const done = markPaid(store, h);
    expect(done).toMatchObject({ ok: true, label: 'Marked “Sea View” as paid' });
    if (!done.ok) throw new Error();
    expect(describe(done.changes)).toEqual(['edit item h pay_by,paid_minor']);
  });
});

group('budgets', () => {
  it('sets and clears the trip budget', async () => {
    const store = await loadedStore({ trip: [T] });
    const set = setTripBudget(store, T, '80,000');
    expect(set).toMatchObject({ ok: true, label: 'Set the trip budget' });
    if (!set.ok) throw new Error();
    expect(after(set.changes, 'trip', 'trip-1').budget_minor).toBe(8_000_000);
    const cleared = setTripBudget(store, T, '  ');
    expect(cleared).toMatchObject({ ok: true, label: 'Cleared the trip budget' });
    if (!cleared.ok) throw new Error();
    expect(after(cleared.changes, 'trip', 'trip-1').budget_minor).toBe(null);
    expect(setTripBudget(store, T, '−5')).toEqual({ ok: false, error: 'A budget can’t be negative.' });
    expect(setTripBudget(store, T, 'lots')).toEqual({ ok: false, error: 'Use digits only, for example 1200 or 12.50.' });
  });

  it('updates a category budget in use, revives a deleted one, or makes one; empty clears it', async () => {
    const budgets = [
      budget('b-food', 'cat-food', 100_000),
      budget('b-stay-old', 'cat-stay', 500_000, { deleted_at: '2026-01-02T00:00:00.000Z', updated_at: '2026-01-02T00:00:00.000Z' }),
      budget('b-stay-older', 'cat-stay', 400_000, { deleted_at: '2026-01-01T00:00:00.000Z' }),
      budget('b-other-trip', 'cat-flights', 1, { trip_id: 'trip-2' }),
    ];
    const store = await loadedStore({ trip: [T], budget: budgets });
    const update = setCategoryBudget(store, T, 'cat-food', '1,500', budgets);
    if (!update.ok) throw new Error();
    expect(update.label).toBe('Changed the budget');
    expect(describe(update.changes)).toEqual(['edit budget b-food amount_minor']);
    const revive = setCategoryBudget(store, T, 'cat-stay', '6,000', budgets);
    if (!revive.ok) throw new Error();
    expect(describe(revive.changes)).toEqual(['edit budget b-stay-old amount_minor,deleted_at']);
    const fresh = setCategoryBudget(store, T, 'cat-flights', '20,000', budgets);
    if (!fresh.ok) throw new Error();
    expect(describe(fresh.changes)).toEqual(['new budget id-1']);
    expect(after(fresh.changes, 'budget', 'id-1')).toMatchObject({ trip_id: 'trip-1', category_id: 'cat-flights', amount_minor: 2_000_000 });
    const cleared = setCategoryBudget(store, T, 'cat-food', '', budgets);
    if (!cleared.ok) throw new Error();
    expect(describe(cleared.changes)).toEqual(['edit budget b-food deleted_at']);
    expect(setCategoryBudget(store, T, 'cat-food', '-1', budgets)).toEqual({ ok: false, error: 'Can’t be negative.' });
  });
});

group('categories', () => {
  const cats = [...SEED_CATEGORIES, category('cat-u', 'Snacks', { sort: 12 }), category('cat-d', 'Gifts', { sort: 13, deleted_at: NOW_ISO })];

  it.each([
    ['', 'Enter a name.'],
    ['   ', 'Enter a name.'],
    ['x'.repeat(41), 'Keep the name under 40 characters.'],
    ['food', 'There’s already a category called Food.'],
    [' SNACKS ', 'There’s already a category called Snacks.'],
  ])('%j is refused with %j', (name, error) => {
    expect(checkCategoryName(name, cats)).toEqual({ ok: false, error });
  });

  it('takes names of 40 characters, the name of a deleted category, and its own name', () => {
    expect(checkCategoryName('x'.repeat(40), cats)).toEqual({ ok: true, name: 'x'.repeat(40) });
    expect(checkCategoryName('gifts', cats)).toEqual({ ok: true, name: 'gifts' });
    expect(checkCategoryName('snacks', cats, 'cat-u')).toEqual({ ok: true, name: 'snacks' });
  });

  it('adds, renames and deletes categories; built-in ones stay', async () => {
    const store = await loadedStore({ category: cats });
    const added = addCategory(store, ' Tips ', '#AA3300', cats);
    expect(added).toMatchObject({ ok: true, label: 'Added Tips', id: 'id-1' });
    if (!added.ok) throw new Error();
    expect(after(added.changes, 'category', 'id-1')).toMatchObject({ name: 'Tips', icon: 'dots', color: '#AA3300', sort: 14, builtin: 0 });
    expect(addCategory(store, 'Other', '#000000', cats)).toEqual({ ok: false, error: 'There’s already a category called Other.' });
    const renamed = renameCategory(store, cats[9]!, 'Street food', cats);
    expect(renamed).toMatchObject({ ok: true, label: 'Renamed a category' });
    if (!renamed.ok) throw new Error();
    expect(describe(renamed.changes)).toEqual(['edit category cat-u name']);
    expect(renameCategory(store, cats[9]!, 'Stay', cats)).toEqual({ ok: false, error: 'There’s already a category called Stay.' });
    expect(deleteCategory(store, cats[9]!)).toMatchObject({
      ok: true, label: 'Deleted Snacks', announce: 'Deleted Snacks. Expenses already in it keep it.',
    });
    expect(deleteCategory(store, cats[0]!)).toEqual({ ok: false, error: 'Built-in categories can’t be deleted.' });
  });
});

group('the words of the money dialogs', () => {
  it('titles the dialogs and labels the home amount', () => {
    expect([EXPENSE_TEXT.addTitle, EXPENSE_TEXT.editTitle, EXPENSE_TEXT.width, EXPENSE_TEXT.everyone]).toEqual(['Add expense', 'Edit expense', 600, 'Everyone']);
    expect([EXPENSE_TEXT.homeLabel('INR'), EXPENSE_TEXT.homePlaceholder]).toEqual(['Exact amount in INR (optional)', 'From your card statement']);
    expect([FOREX_TEXT.addTitle, FOREX_TEXT.editTitle, FOREX_TEXT.width, FOREX_TEXT.received, FOREX_TEXT.paid]).toEqual([
      'Forex bought', 'Edit forex purchase', 520, 'You received', 'You paid, including fees',
    ]);
  });
});

group('edits and the record store', () => {
  it('commit as one undoable entry under their label', async () => {
    const store = await loadedStore({ trip: [T] });
    const added = saveExpense(store, T, { ...expenseDefaults(T, '2026-01-06', [], []), amount: '1,200/-', currency: 'INR' });
    if (!added.ok) throw new Error();
    const entry = store.commit(added.label, added.changes, { announce: added.announce });
    expect(entry?.label).toBe('Added an expense');
    expect(store.get('expense', added.id)).toMatchObject({ amount_minor: 120_000, currency: 'INR', trip_id: 'trip-1', created_at: NOW_ISO });
    const budgetSet = setTripBudget(store, store.get('trip', 'trip-1')!, '80,000');
    if (!budgetSet.ok) throw new Error();
    store.commit(budgetSet.label, budgetSet.changes);
    expect(store.get('trip', 'trip-1')!.budget_minor).toBe(8_000_000);
    store.undo();
    store.undo();
    expect(store.get('expense', added.id)).toBe(undefined);
    expect(store.get('trip', 'trip-1')!.budget_minor).toBe(null);
    await store.flush();
  });
});
