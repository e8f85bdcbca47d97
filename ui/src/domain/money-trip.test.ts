import { describe, expect, it } from 'vitest';
import {
  budgetFieldNote,
  categoryLineTexts,
  daysLeft,
  debtExplanation,
  debtLines,
  expenseHome,
  expensePeople,
  forexBalances,
  forexLeftText,
  paidPart,
  paymentState,
  perPersonExplanation,
  spendPerDay,
  toPayText,
  tripMoney,
  tripRates,
  whoOwesWhom,
  type TripMoneyInput,
} from './money-trip';
import { NOW_ISO, SEED_CATEGORIES, budget, category, expense, forex, link, person, rate } from './planningFixtures';
import type { ItemRow, TripRow } from './records';
import { plan, trip } from './testing/fixtures';
import { intIn, pick, seeded } from './testing/random';

const NB = '\u00a0';
const T = trip({ start_date: '2026-01-05', end_date: '2026-01-09' });

function input(over: Partial<TripMoneyInput>): TripMoneyInput {
  return {
    trip: T, expenses: [], plans: [], budgets: [], rates: [], forex: [], links: [], people: [], categories: SEED_CATEGORIES,
    today: '2026-01-01', ...over,
  };
}

const hotel = (fields: Partial<ItemRow> = {}) =>
  plan({
    id: 'hotel', type: 'stay', title: 'Hotel', start_local: '2026-01-05T14:00', end_local: '2026-01-09T11:00',
    planned_minor: 1_000_000, planned_currency: 'INR', booking_status: 'booked', pay_by: '2026-01-03', paid_minor: 300_000,
    ...fields,
  });

describe('payment state of a booking', () => {
  it.each<[Partial<ItemRow>, string, string, number]>([
    [{ booking_status: 'booked', pay_by: null }, '2026-01-01', 'paid', 1000],
    [{ booking_status: 'booked', pay_by: '2026-01-03', paid_minor: 300 }, '2026-01-01', 'balance', 300],
    [{ booking_status: 'booked', pay_by: '2026-01-03', paid_minor: 5000 }, '2026-01-01', 'balance', 1000],
    [{ booking_status: 'booked', pay_by: '2026-01-03', paid_minor: -5 }, '2026-01-01', 'balance', 0],
    [{ booking_status: 'booked', pay_by: '2026-01-03', paid_minor: null }, '2026-01-01', 'balance', 0],
    [{ booking_status: 'to_book', paid_minor: 300 }, '2026-01-01', 'to_book', 0],
    [{ booking_status: 'not_needed' }, '2026-01-06', 'on_the_day', 0],
    [{ booking_status: 'not_needed' }, '2026-01-07', 'paid', 1000],
  ])('%j on %s is %s, with %i paid', (fields, today, state, part) => {
    const p = plan({ type: 'activity', start_local: '2026-01-06T09:00', end_local: '2026-01-06T11:00', planned_minor: 1000, planned_currency: 'INR', ...fields });
    const s = paymentState(p, today);
    expect(s).toBe(state);
    expect(paidPart(p, s)).toBe(part);
  });
});

describe('rates and home values', () => {
  it('takes rate records, then the average of forex bought over all forms; home is 1', () => {
    const rates = tripRates(T, [
      rate('r1', 'EUR', '90', { updated_at: '2026-01-02T00:00:00.000Z' }),
      rate('r2', 'EUR', '91.5', { updated_at: '2026-01-03T00:00:00.000Z' }),
      rate('r3', 'GBP', '100', { deleted_at: NOW_ISO }),
      rate('r4', 'INR', '2'),
      rate('r5', 'AED', '22', { trip_id: 'trip-2' }),
    ], [
      forex('f1', { currency: 'USD', foreign_minor: 10_000, home_minor: 835_000 }),
      forex('f2', { currency: 'USD', foreign_minor: 10_000, home_minor: 845_000, form: 'forex_card' }),
      forex('f3', { currency: 'EUR', foreign_minor: 10_000, home_minor: 1 }),
      forex('f4', { currency: 'THB', foreign_minor: 0, home_minor: 1000 }),
      forex('f5', { currency: 'JPY', foreign_minor: 1000, home_minor: 56_000, deleted_at: NOW_ISO }),
    ]);
    expect(Object.fromEntries(rates)).toEqual({ EUR: '91.5', USD: '84', INR: '1' });
  });

  it('values an expense by its exact home amount, else at the rate, else not at all', () => {
    const rates = new Map([['USD', '83.5'], ['INR', '1']]);
    expect(expenseHome(expense('e', { amount_minor: 1234, currency: 'USD' }), rates, 'INR')).toBe(103_039);
    expect(expenseHome(expense('e', { amount_minor: 6000, currency: 'USD', home_minor: 5000 }), rates, 'INR')).toBe(5000);
    expect(expenseHome(expense('e', { amount_minor: 1000, currency: 'EUR' }), rates, 'INR')).toBe(null);
    expect(expenseHome(expense('e', { amount_minor: -4500, currency: 'INR' }), rates, 'INR')).toBe(-4500);
  });

  it.each([
    [null, ['a', 'b', 'c']],
    ['', ['a', 'b', 'c']],
    ['["b","x"]', ['b']],
    ['["c","a"]', ['a', 'c']],
    ['[]', ['a', 'b', 'c']],
    ['["x"]', ['a', 'b', 'c']],
    ['not json', ['a', 'b', 'c']],
    ['{"a":1}', ['a', 'b', 'c']],
  ])('an expense for %j is shared among %j', (forWhom, ids) => {
    expect(expensePeople(forWhom, ['a', 'b', 'c'])).toEqual(ids);
  });
});

describe('the trip money summary', () => {
  it('counts 100 USD bought for ₹8,350 at 83.5 and a 12.34 USD expense as ₹1,030.39', () => {
    const m = tripMoney(input({
      forex: [forex('f1', { currency: 'USD', foreign_minor: 10_000, home_minor: 835_000 })],
      expenses: [
        expense('e1', { amount_minor: 1234, currency: 'USD', date: '2026-01-06' }),
        expense('e2', { amount_minor: 6000, currency: 'USD', home_minor: 5000, date: '2026-01-02' }),
        expense('e3', { amount_minor: 1000, currency: 'EUR' }),
        expense('e4', { amount_minor: 50_000, deleted_at: NOW_ISO }),
        expense('e5', { amount_minor: 50_000, trip_id: 'trip-2' }),
      ],
    }));
    expect(m.rates.get('USD')).toBe('83.5');
    expect(m.spent).toBe(103_039 + 5000);
    expect(m.preTrip).toBe(5000);
    expect(m.notCounted.map((e) => e.id)).toEqual(['e3']);
    expect(m.total).toBe(108_039);
    expect(m.currencies).toEqual(['EUR', 'USD']);
    expect(m.categories.map((c) => [c.id, c.spent, c.total])).toEqual([['cat-other', 108_039, 108_039]]);
  });

  it('a hotel paid in part with a linked expense counts only the part paid from the plan', () => {
    const m = tripMoney(input({
      plans: [hotel()],
      expenses: [expense('e1', { amount_minor: 700_000, item_id: 'hotel', category_id: 'cat-stay' })],
    }));
    expect([m.paid, m.toPay, m.spent, m.total]).toEqual([300_000, 0, 700_000, 1_000_000]);
    expect(m.toPayList).toEqual([]);
    expect(m.categories.map((c) => [c.id, c.paid, c.toPay, c.spent])).toEqual([['cat-stay', 300_000, 0, 700_000]]);
  });

  it('the same hotel without the linked expense counts ₹3,000 paid and ₹7,000 to pay', () => {
    const m = tripMoney(input({ plans: [hotel()] }));
    expect([m.paid, m.toPay, m.spent, m.total]).toEqual([300_000, 700_000, 0, 1_000_000]);
    expect(m.toPayList).toHaveLength(1);
    const entry = m.toPayList[0]!;
    expect(entry).toMatchObject({ state: 'balance', due: '2026-01-03', cost: 1_000_000, paidPlan: 300_000, rest: 700_000 });
    expect(toPayText(entry, '2026-01-01')).toBe('Booked · ₹3,000 of ₹10,000 paid · rest by Sat 3 Jan');
    expect(toPayText(entry, '2026-01-03')).toBe('Booked · ₹3,000 of ₹10,000 paid · rest by Sat 3 Jan');
    expect(toPayText(entry, '2026-01-04')).toBe('Booked · ₹3,000 of ₹10,000 paid · rest was due Sat 3 Jan');
  });

  it('a linked expense replaces the cost of a plan that is paid, or booked with nothing paid yet', () => {
    const linked = [expense('e1', { amount_minor: 1_000_000, item_id: 'hotel' })];
    const paid = tripMoney(input({ plans: [hotel({ pay_by: null, paid_minor: null })], expenses: linked }));
    expect([paid.paid, paid.toPay, paid.total]).toEqual([0, 0, 1_000_000]);
    const nothingYet = tripMoney(input({ plans: [hotel({ paid_minor: null })], expenses: linked }));
    expect([nothingYet.paid, nothingYet.toPay, nothingYet.total]).toEqual([0, 0, 1_000_000]);
  });

  it('converts foreign costs, caps the part paid at the cost, and lists what cannot be converted', () => {
    const m = tripMoney(input({
      rates: [rate('r', 'THB', '2.5')],
      plans: [
        hotel({ planned_currency: 'THB', paid_minor: 300_000 }),
        plan({ id: 'eur', type: 'activity', start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00', planned_minor: 5000, planned_currency: 'EUR' }),
        plan({ id: 'skip', type: 'activity', status: 'skipped', start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00', planned_minor: 5000, planned_currency: 'INR' }),
        plan({ id: 'nocost', type: 'food', start_local: '2026-01-06T13:00', end_local: '2026-01-06T14:00' }),
      ],
    }));
    expect(m.paid).toBe(750_000);
    expect(m.toPay).toBe(1_750_000);
    expect(m.plansNotCounted.map((p) => p.id)).toEqual(['eur']);
    expect(m.currencies).toEqual(['EUR', 'THB']);
    expect(toPayText(m.toPayList[0]!, '2026-01-01')).toBe(`Booked · THB${NB}3,000 of THB${NB}10,000 paid · rest by Sat 3 Jan`);
  });

  it('sorts the to-pay list by due date, then start, with its texts', () => {
    const plans = [
      plan({ id: 'fl', type: 'flight', title: 'Flight', start_local: '2026-01-05T09:00', end_local: '2026-01-05T12:00', planned_minor: 500_000, planned_currency: 'INR', booking_status: 'to_book' }),
      plan({ id: 'act', type: 'activity', start_local: '2026-01-06T09:00', end_local: '2026-01-06T11:00', planned_minor: 20_000, planned_currency: 'INR', booking_status: 'not_needed' }),
      plan({ id: 'early', type: 'transfer', start_local: '2026-01-05T06:00', end_local: '2026-01-05T07:00', planned_minor: 10_000, planned_currency: 'INR', booking_status: 'to_book' }),
      plan({ id: 'st', type: 'stay', start_local: '2026-01-05T14:00', end_local: '2026-01-09T11:00', planned_minor: 800_000, planned_currency: 'INR', booking_status: 'booked', pay_by: '2026-01-02' }),
      plan({ id: 'old', type: 'activity', start_local: '2025-12-20T09:00', end_local: '2025-12-20T11:00', planned_minor: 1000, planned_currency: 'INR', booking_status: 'not_needed' }),
    ];
    const m = tripMoney(input({ plans, today: '2026-01-03' }));
    expect(m.toPayList.map((e) => e.plan.id)).toEqual(['st', 'early', 'fl', 'act']);
    expect(m.toPayList.map((e) => toPayText(e, '2026-01-03'))).toEqual([
      'Booked · was due Fri 2 Jan',
      'Not booked yet · Mon 5 Jan',
      'Not booked yet · Mon 5 Jan',
      'Paid on the day · Tue 6 Jan',
    ]);
    expect(toPayText(m.toPayList[0]!, '2026-01-02')).toBe('Booked · pay by Fri 2 Jan');
    expect([m.paid, m.toPay]).toEqual([1000, 1_330_000]);
  });

  describe('who owes whom', () => {
    const people = [person('alice', 'Alice'), person('bob', 'Bob'), person('carol', 'Carol')];

    it('Alice paid ₹900 for three equal shares: Bob and Carol each owe her ₹300', () => {
      const m = tripMoney(input({
        people,
        links: people.map((p) => link(p.id)),
        expenses: [expense('e1', { amount_minor: 90_000, paid_by: 'alice' })],
      }));
      expect(m.debts).toEqual([{ from: 'bob', to: 'alice', amount: 30_000 }, { from: 'carol', to: 'alice', amount: 30_000 }]);
      expect(debtLines(m)).toEqual(['Bob owes Alice ₹300', 'Carol owes Alice ₹300']);
      expect(debtExplanation(m)).toEqual([
        'Who owes whom counts money already paid with a payer chosen (₹900), split by cost share: plans among everyone, an expense among the people it was for.',
      ]);
    });

    it('settles three travellers with unequal shares, plans among everyone and an expense among its people', () => {
      const m = tripMoney(input({
        people,
        links: [link('alice'), link('bob'), link('carol', { weight: 0.5 })],
        expenses: [
          expense('e1', { amount_minor: 120_000, paid_by: 'alice' }),
          expense('e2', { amount_minor: 60_000, paid_by: 'bob', for_whom: '["bob","carol"]' }),
          expense('e3', { amount_minor: 20_000 }),
          expense('e4', { amount_minor: -10_000, paid_by: 'alice', deleted_at: NOW_ISO }),
        ],
        plans: [hotel({ pay_by: null, paid_minor: null, planned_minor: 150_000, paid_by: 'bob' })],
      }));
      expect(Object.fromEntries(m.paidBy)).toEqual({ alice: 120_000, bob: 210_000 });
      expect(Object.fromEntries(m.charged)).toEqual({ alice: 108_000, bob: 148_000, carol: 74_000 });
      expect(Object.fromEntries(m.shares)).toEqual({ alice: 116_000, bob: 156_000, carol: 78_000 });
      expect(m.debts).toEqual([{ from: 'carol', to: 'bob', amount: 62_000 }, { from: 'carol', to: 'alice', amount: 12_000 }]);
      expect(debtLines(m)).toEqual(['Carol owes Bob ₹620', 'Carol owes Alice ₹120']);
      expect(debtExplanation(m)).toEqual([
        'Who owes whom counts money already paid with a payer chosen (₹3,300), split by cost share: plans among everyone, an expense among the people it was for.',
        '₹200 paid with no payer chosen is left out.',
      ]);
      expect([m.total, m.weightSum, m.perPerson]).toEqual([350_000, 2.5, 140_000]);
      expect(perPersonExplanation(m)).toEqual({
        title: '₹3,500 ÷ 2.5 = ₹1,400',
        lines: ['2.5 = Alice 1 + Bob 1 + Carol 0.5', 'A child or infant can count as less than 1. Change it in Edit trip.'],
      });
    });

    it('credits a part paid ahead to the plan’s payer, and leaves out refunds and payers not on the trip', () => {
      const m = tripMoney(input({
        people,
        links: [link('alice'), link('bob')],
        plans: [hotel({ paid_by: 'alice' })],
        expenses: [
          expense('e1', { amount_minor: -10_000, paid_by: 'bob' }),
          expense('e2', { amount_minor: 40_000, paid_by: 'carol' }),
        ],
      }));
      expect(Object.fromEntries(m.paidBy)).toEqual({ alice: 300_000 });
      expect([m.assigned, m.unassigned]).toEqual([300_000, 40_000]);
      expect(m.debts).toEqual([{ from: 'bob', to: 'alice', amount: 150_000 }]);
    });

    it('says when nobody chose a payer, and when all is square', () => {
      const m = tripMoney(input({ people, links: people.map((p) => link(p.id)), expenses: [expense('e1', { amount_minor: 90_000 })] }));
      expect(debtLines(m)).toEqual(['All square so far.']);
      expect(debtExplanation(m)).toEqual(['Choose who paid on an expense or booking to see who owes whom.']);
    });

    it.each([
      [[{ id: 'a', net: 50 }, { id: 'b', net: 50 }, { id: 'c', net: -100 }], [{ from: 'c', to: 'a', amount: 50 }, { from: 'c', to: 'b', amount: 50 }]],
      [[{ id: 'f', net: 60 }, { id: 'e', net: -30 }, { id: 'd', net: -30 }], [{ from: 'd', to: 'f', amount: 30 }, { from: 'e', to: 'f', amount: 30 }]],
      [[{ id: 'a', net: 100 }, { id: 'b', net: -60 }, { id: 'c', net: -40 }], [{ from: 'b', to: 'a', amount: 60 }, { from: 'c', to: 'a', amount: 40 }]],
      [[{ id: 'a', net: 30 }, { id: 'b', net: 70 }, { id: 'c', net: -100 }], [{ from: 'c', to: 'b', amount: 70 }, { from: 'c', to: 'a', amount: 30 }]],
      [[{ id: 'a', net: 0 }], []],
      [[], []],
    ])('settles %j', (nets, debts) => {
      expect(whoOwesWhom(nets)).toEqual(debts);
    });
  });

  describe('per person', () => {
    it('explains a trip without travellers, and one whose shares are all 0', () => {
      const none = tripMoney(input({ expenses: [expense('e', { amount_minor: 100_000 })] }));
      expect(none.perPerson).toBe(null);
      expect(perPersonExplanation(none)).toEqual({ title: 'No travellers yet', lines: ['Add who’s going in Edit trip.'] });
      const kids = tripMoney(input({
        people: [person('k', 'Kabir', { kind: 'child' })],
        links: [link('k', { weight: 0 })],
        expenses: [expense('e', { amount_minor: 100_000 })],
      }));
      expect(kids.perPerson).toBe(null);
      expect(perPersonExplanation(kids).title).toBe('₹1,000 ÷ 0');
    });

    it('rounds the cost per person and shows shares with two decimals', () => {
      const people = [person('a', 'Asha'), person('b', 'Bela'), person('c', 'Chetan')];
      const m = tripMoney(input({
        people,
        links: [link('a'), link('b', { weight: 0.333 }), link('c', { weight: 0.667 })],
        expenses: [expense('e', { amount_minor: 100_001 })],
      }));
      expect(m.perPerson).toBe(50_001); // 100001 ÷ 2 = 50000.5, half away from zero
      expect(perPersonExplanation(m).lines[0]).toBe('2 = Asha 1 + Bela 0.33 + Chetan 0.67');
    });

    it('counts a removed person still on the trip', () => {
      const m = tripMoney(input({
        people: [person('a', 'Asha'), person('r', 'Ravi', { deleted_at: NOW_ISO })],
        links: [link('a'), link('r'), link('x')],
        expenses: [expense('e', { amount_minor: 100_000 })],
      }));
      expect(m.travellers.map((t) => t.person.id)).toEqual(['a', 'r']);
      expect(m.perPerson).toBe(50_000);
    });
  });

  describe('budgets and categories', () => {
    const cats = [...SEED_CATEGORIES, category('cat-x', 'Gifts', { sort: 10, deleted_at: NOW_ISO }), category('cat-y', 'Tips', { sort: 11 })];
    const base = {
      categories: cats,
      expenses: [
        expense('e1', { amount_minor: 200_000, category_id: 'cat-food' }),
        expense('e2', { amount_minor: 50_000, category_id: 'cat-x' }),
        expense('e3', { amount_minor: 50_000, category_id: 'cat-ghost' }),
      ],
      plans: [hotel()],
      budgets: [
        budget('b1', 'cat-stay', 800_000, { updated_at: '2026-01-01T00:00:00.000Z' }),
        budget('b2', 'cat-stay', 900_000, { updated_at: '2026-01-02T00:00:00.000Z' }),
        budget('b3', 'cat-food', 150_000),
        budget('b4', 'cat-shopping', 100_000),
        budget('b5', 'cat-activities', 500_000, { deleted_at: NOW_ISO }),
        budget('b6', 'cat-x', 70_000),
        budget('b7', 'cat-flights', 1, { trip_id: 'trip-2' }),
      ],
    };

    it('adds up category budgets (the newest record of each) when the trip has none', () => {
      const m = tripMoney(input(base));
      expect([m.budget, m.budgetFromCategories, m.total, m.left]).toEqual([1_150_000, true, 1_300_000, -150_000]);
      expect(budgetFieldNote(m)).toBe('₹11,500 from categories');
      expect(m.categories.map((c) => [c.id, c.budget, c.total])).toEqual([
        ['cat-stay', 900_000, 1_000_000],
        ['cat-food', 150_000, 200_000],
        ['cat-x', null, 50_000],
        ['cat-ghost', null, 50_000],
        ['cat-shopping', 100_000, 0],
      ]);
      expect(m.categories[3]!.category).toBe(null);
      const texts = m.categories.map((c) => categoryLineTexts(c, m));
      expect(texts).toEqual([
        { percent: '77%', toPay: '₹7,000 still to pay', budget: '₹1,000 over its budget' },
        { percent: '15%', toPay: 'all paid', budget: '₹500 over its budget' },
        { percent: '4%', toPay: 'all paid', budget: null },
        { percent: '4%', toPay: 'all paid', budget: null },
        { percent: '0%', toPay: 'all paid', budget: '₹1,000 left of its budget' },
      ]);
    });

    it('uses the trip’s own budget when set', () => {
      const m = tripMoney(input({ ...base, trip: trip({ ...T, budget_minor: 2_000_000 }) }));
      expect([m.budget, m.budgetFromCategories, m.left]).toEqual([2_000_000, false, 700_000]);
      expect(budgetFieldNote(m)).toBe('Set a budget, e.g. 80,000');
      const none = tripMoney(input({}));
      expect([none.budget, none.left]).toEqual([null, null]);
      expect(budgetFieldNote(none)).toBe('Set a budget, e.g. 80,000');
    });

    it('shows what can be spent per day during the trip', () => {
      const m = { left: 100_000 };
      expect(daysLeft(T, '2026-01-07')).toBe(3);
      expect(daysLeft(T, '2026-01-09')).toBe(1);
      expect(daysLeft(T, '2026-01-04')).toBe(null);
      expect(daysLeft(T, '2026-01-10')).toBe(null);
      expect(spendPerDay(m, T, '2026-01-07')).toBe(33_333);
      expect(spendPerDay({ left: -5 }, T, '2026-01-07')).toBe(0);
      expect(spendPerDay({ left: null }, T, '2026-01-07')).toBe(null);
      expect(spendPerDay(m, T, '2026-01-01')).toBe(null);
    });
  });
});

describe('forex balances', () => {
  it('sums each currency and form, and what was spent the matching way', () => {
    const balances = forexBalances(T, [
      forex('f1', { currency: 'USD', foreign_minor: 10_000, home_minor: 835_000 }),
      forex('f2', { currency: 'USD', foreign_minor: 5000, home_minor: 420_000 }),
      forex('f3', { currency: 'USD', foreign_minor: 20_000, home_minor: 1_680_000, form: 'forex_card' }),
      forex('f4', { currency: 'THB', foreign_minor: 100_000, home_minor: 250_000 }),
      forex('f5', { currency: 'AED', foreign_minor: 100_000, home_minor: 250_000, deleted_at: NOW_ISO }),
    ], [
      expense('e1', { amount_minor: 1234, currency: 'USD', method: 'cash' }),
      expense('e2', { amount_minor: 2000, currency: 'USD', method: 'card' }),
      expense('e3', { amount_minor: 3000, currency: 'USD', method: 'forex_card' }),
      expense('e4', { amount_minor: 10_000, currency: 'THB', method: 'upi' }),
      expense('e5', { amount_minor: 500, currency: 'EUR', method: 'cash' }),
      expense('e6', { amount_minor: 9999, currency: 'USD', method: 'cash', deleted_at: NOW_ISO }),
    ]);
    expect(balances.map((b) => [b.currency, b.form, b.bought, b.paidHome, b.spent, b.balance])).toEqual([
      ['THB', 'cash', 100_000, 250_000, 0, 100_000],
      ['USD', 'cash', 15_000, 1_255_000, 1234, 13_766],
      ['USD', 'forex_card', 20_000, 1_680_000, 3000, 17_000],
    ]);
    expect(balances.map((b) => forexLeftText(b))).toEqual([`THB${NB}1,000 left`, `USD${NB}137.66 left`, `USD${NB}170 left`]);
  });
});

describe('the summary on generated trips (fixed seed)', () => {
  const METHODS = ['cash', 'card', 'upi', 'forex_card'] as const;
  const BOOKINGS = ['to_book', 'booked', 'not_needed'] as const;

  it('adds up, shares out the whole total, and settles every debt exactly', () => {
    const rand = seeded(5_2026);
    for (let round = 0; round < 60; round++) {
      const ids = ['p1', 'p2', 'p3', 'p4'].slice(0, intIn(rand, 1, 4));
      const people = ids.map((id) => person(id, id.toUpperCase()));
      const links = ids.map((id) => link(id, { weight: pick(rand, [0, 0.5, 1, 1, 1, 2, 0.33]) }));
      const payers = [...ids, null, null, 'stranger'];
      const plans = Array.from({ length: intIn(rand, 0, 8) }, (_, i) => {
        const day = `2026-01-0${intIn(rand, 3, 9)}`;
        const booking = pick(rand, BOOKINGS);
        return plan({
          id: `plan${i}`, type: pick(rand, ['flight', 'stay', 'activity', 'food'] as const), start_local: `${day}T10:00`, end_local: `${day}T12:00`,
          planned_minor: rand() < 0.9 ? intIn(rand, 0, 5_000_000) : null, planned_currency: pick(rand, ['INR', 'INR', 'USD', 'EUR']),
          booking_status: booking, pay_by: booking === 'booked' && rand() < 0.5 ? day : null, paid_minor: rand() < 0.6 ? intIn(rand, -100, 6_000_000) : null,
          paid_by: pick(rand, payers), status: rand() < 0.1 ? 'skipped' : 'planned',
        });
      });
      const expenses = Array.from({ length: intIn(rand, 0, 25) }, (_, i) =>
        expense(`e${i}`, {
          date: `2026-01-0${intIn(rand, 1, 9)}`, amount_minor: intIn(rand, -50_000, 3_000_000), currency: pick(rand, ['INR', 'INR', 'USD', 'EUR', 'JPY']),
          home_minor: rand() < 0.15 ? intIn(rand, 1, 2_000_000) : null, method: pick(rand, METHODS), paid_by: pick(rand, payers),
          for_whom: rand() < 0.3 ? JSON.stringify(ids.filter(() => rand() < 0.5)) : null,
          item_id: plans.length > 0 && rand() < 0.2 ? pick(rand, plans).id : null, category_id: pick(rand, ['cat-food', 'cat-stay', 'cat-other']),
        }),
      );
      const m = tripMoney(input({
        people, links, plans, expenses, today: `2026-01-0${intIn(rand, 1, 9)}`,
        forex: [forex('f', { currency: 'USD', foreign_minor: 10_000, home_minor: 835_000 })],
        rates: rand() < 0.5 ? [rate('r', 'JPY', '0.56')] : [],
      }));
      expect(m.total).toBe(m.paid + m.toPay + m.spent);
      expect([...m.shares.values()].reduce((s, x) => s + x, 0)).toBe(m.total);
      expect([...m.paidBy.values()].reduce((s, x) => s + x, 0)).toBe(m.assigned);
      expect([...m.charged.values()].reduce((s, x) => s + x, 0)).toBe(m.assigned);
      const nets = new Map(ids.map((id) => [id, (m.paidBy.get(id) ?? 0) - (m.charged.get(id) ?? 0)]));
      for (const d of m.debts) {
        expect(d.amount).toBeGreaterThan(0);
        nets.set(d.from, nets.get(d.from)! + d.amount);
        nets.set(d.to, nets.get(d.to)! - d.amount);
      }
      expect([...nets.values()].every((n) => n === 0)).toBe(true);
      expect(m.debts.length).toBeLessThanOrEqual(Math.max(0, ids.length - 1));
      expect(m.categories.reduce((s, c) => s + c.total, 0)).toBe(m.total);
      expect(m.toPayList.map((e) => e.due)).toEqual([...m.toPayList.map((e) => e.due)].sort());
      expect(m.toPayList.every((e) => e.rest >= 0 && e.paidHome >= 0)).toBe(true);
    }
  });
});
