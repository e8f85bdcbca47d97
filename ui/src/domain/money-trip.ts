// The money of one trip: its rates, what each expense and booking is worth at home, what is
// paid, still to pay and spent, budgets and categories, the cost per person, who owes whom,
// forex balances and the list of bookings still to pay.
//
// Everything is recomputed from the records on every call; amounts are whole minor units of
// the trip's home currency unless a name says otherwise.

import { KINDS, isActive, startInstant } from './plans';
import type {
  BudgetRow,
  CategoryRow,
  ExpenseRow,
  ForexForm,
  ForexRow,
  Id,
  ItemRow,
  PersonRow,
  RateRow,
  TripRow,
  TripTravellerRow,
} from './records';
import { averageRate, convert, divRound, formatAmount, splitByWeights, type NumberFormat } from './money';
import { shareText, tripTravellers, type Traveller } from './people';
import { dayText, daysBetween } from './time';

// ---------------------------------------------------------------------------------------------
// Payment state of a booking

/**
 * `paid`: nothing left to pay; `balance`: booked, paid in part, the rest due by `pay_by`;
 * `to_book`: not booked yet; `on_the_day`: paid on the day (no booking needed).
 */
export type PaymentState = 'paid' | 'balance' | 'to_book' | 'on_the_day';

/** A plan with a cost: an amount and a currency. */
export function hasCost(p: Pick<ItemRow, 'planned_minor' | 'planned_currency'>): boolean {
  return p.planned_minor !== null && Number.isFinite(p.planned_minor) && !!p.planned_currency;
}

/**
 * The payment state of a plan with a cost, on a day: booked without a pay-by date is paid,
 * booked with one has a balance; to book stays to book; nothing to book is paid once its end
 * date is past, else paid on the day.
 */
export function paymentState(p: Pick<ItemRow, 'booking_status' | 'pay_by' | 'end_local'>, today: string): PaymentState {
  switch (p.booking_status) {
    case 'booked':
      return p.pay_by ? 'balance' : 'paid';
    case 'to_book':
      return 'to_book';
    default:
      return p.end_local.slice(0, 10) < today ? 'paid' : 'on_the_day';
  }
}

/** What is already paid of a plan's cost, in its own currency: all when paid, the part paid (0 to the cost) with a balance, else 0. */
export function paidPart(p: Pick<ItemRow, 'planned_minor' | 'paid_minor'>, state: PaymentState): number {
  const cost = p.planned_minor ?? 0;
  if (state === 'paid') return cost;
  if (state === 'balance') return Math.min(Math.max(p.paid_minor ?? 0, 0), Math.max(cost, 0));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Rates

/** The rate records of a trip whose `rate` is used for each currency: the one updated last. */
function rateRecords(tripId: Id, rates: readonly RateRow[]): Map<string, RateRow> {
  const out = new Map<string, RateRow>();
  for (const r of rates) {
    if (r.trip_id !== tripId || r.deleted_at !== null) continue;
    const cur = out.get(r.currency);
    if (!cur || r.updated_at > cur.updated_at || (r.updated_at === cur.updated_at && r.id > cur.id)) out.set(r.currency, r);
  }
  return out;
}

/**
 * A trip's rates (home units for one unit, as decimal text): its rate records, plus for every
 * currency bought through its forex purchases that is neither home nor in a rate record the
 * average rate paid over all forms. The home currency is always "1".
 */
export function tripRates(trip: Pick<TripRow, 'id' | 'home_currency'>, rates: readonly RateRow[], forex: readonly ForexRow[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const [currency, r] of rateRecords(trip.id, rates)) out.set(currency, r.rate);
  const bought = new Map<string, { foreign: number; home: number }>();
  for (const f of forex) {
    if (f.trip_id !== trip.id || f.deleted_at !== null || f.currency === trip.home_currency || out.has(f.currency)) continue;
    const sum = bought.get(f.currency) ?? { foreign: 0, home: 0 };
    sum.foreign += f.foreign_minor;
    sum.home += f.home_minor;
    bought.set(f.currency, sum);
  }
  for (const [currency, sum] of bought) {
    const rate = averageRate(sum.foreign, currency, sum.home, trip.home_currency);
    if (rate !== null) out.set(currency, rate);
  }
  out.set(trip.home_currency, '1');
  return out;
}

/** An amount in the home currency at the trip's rates; null when there is no rate for its currency. */
export function toHome(minor: number, currency: string, rates: ReadonlyMap<string, string>, home: string): number | null {
  if (currency === home) return minor;
  const rate = rates.get(currency);
  return rate === undefined ? null : convert(minor, currency, rate, home);
}

/** An expense's value at home: its exact home amount when set, else converted at the trip's rate, else null (not counted). */
export function expenseHome(e: Pick<ExpenseRow, 'amount_minor' | 'currency' | 'home_minor'>, rates: ReadonlyMap<string, string>, home: string): number | null {
  if (e.home_minor !== null && e.home_minor !== undefined) return e.home_minor;
  return toHome(e.amount_minor, e.currency, rates, home);
}

/** The people an expense was for: its `for_whom` list (JSON) when it names any of them, else all of them. */
export function expensePeople(forWhom: string | null, travellerIds: readonly Id[]): Id[] {
  if (forWhom === null || forWhom === '') return [...travellerIds];
  let list: unknown;
  try {
    list = JSON.parse(forWhom);
  } catch {
    return [...travellerIds];
  }
  if (!Array.isArray(list)) return [...travellerIds];
  const named = new Set(list.filter((x): x is string => typeof x === 'string'));
  const out = travellerIds.filter((id) => named.has(id));
  return out.length > 0 ? out : [...travellerIds];
}

// ---------------------------------------------------------------------------------------------
// The money summary

export interface TripMoneyInput {
  trip: TripRow;
  /** Records of any trip and deleted ones may be passed: each list is filtered to the trip's live rows. */
  expenses: readonly ExpenseRow[];
  plans: readonly ItemRow[];
  budgets: readonly BudgetRow[];
  rates: readonly RateRow[];
  forex: readonly ForexRow[];
  links: readonly TripTravellerRow[];
  /** Every person record, removed ones included (a removed traveller keeps their share). */
  people: readonly PersonRow[];
  /** Every category record, deleted ones included. */
  categories: readonly CategoryRow[];
  today: string;
}

export interface ToPayEntry {
  plan: ItemRow;
  state: Exclude<PaymentState, 'paid'>;
  /** `pay_by` with a balance, else the plan's start date. */
  due: string;
  /** In the plan's own currency. */
  cost: number;
  paidPlan: number;
  /** In the home currency. */
  costHome: number;
  paidHome: number;
  rest: number;
}

export interface CategoryLine {
  id: Id;
  /** The category record, or null when the id names none. */
  category: CategoryRow | null;
  budget: number | null;
  paid: number;
  toPay: number;
  spent: number;
  total: number;
}

export interface Debt {
  from: Id;
  to: Id;
  amount: number;
}

export interface TripMoney {
  home: string;
  rates: Map<string, string>;
  paid: number;
  toPay: number;
  spent: number;
  /** Expenses dated before the trip's first day. */
  preTrip: number;
  total: number;
  /** Expenses with no value at home. */
  notCounted: ExpenseRow[];
  /** Plans whose cost (or the part paid) cannot be converted. */
  plansNotCounted: ItemRow[];
  toPayList: ToPayEntry[];
  budget: number | null;
  budgetFromCategories: boolean;
  left: number | null;
  categories: CategoryLine[];
  travellers: Traveller[];
  weightSum: number;
  perPerson: number | null;
  /** Each traveller's share of the cost. */
  shares: Map<Id, number>;
  /** Money paid by each traveller as the payer. */
  paidBy: Map<Id, number>;
  /** Each traveller's share of the money paid with a payer. */
  charged: Map<Id, number>;
  /** Money paid with a payer chosen, and without one. */
  assigned: number;
  unassigned: number;
  debts: Debt[];
  /** Currencies used other than home, sorted. */
  currencies: string[];
}

function add(map: Map<Id, number>, id: Id, amount: number): void {
  map.set(id, (map.get(id) ?? 0) + amount);
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The budget record of each category that counts: the one updated last. */
export function categoryBudgets(tripId: Id, budgets: readonly BudgetRow[]): Map<Id, BudgetRow> {
  const out = new Map<Id, BudgetRow>();
  for (const b of budgets) {
    if (b.trip_id !== tripId || b.deleted_at !== null) continue;
    const cur = out.get(b.category_id);
    if (!cur || b.updated_at > cur.updated_at || (b.updated_at === cur.updated_at && b.id > cur.id)) out.set(b.category_id, b);
  }
  return out;
}

/** Categories in their order: live ones by `sort`, then name and id. */
export function orderedCategories(categories: readonly CategoryRow[]): CategoryRow[] {
  return [...categories].sort((a, b) => a.sort - b.sort || byText(a.name, b.name) || byText(a.id, b.id));
}

/** The whole money summary of a trip. */
export function tripMoney(input: TripMoneyInput): TripMoney {
  const { trip, today } = input;
  const home = trip.home_currency;
  const rates = tripRates(trip, input.rates, input.forex);
  const expenses = input.expenses.filter((e) => e.trip_id === trip.id && e.deleted_at === null);
  const plans = input.plans.filter((p) => p.trip_id === trip.id && isActive(p));
  const travellers = tripTravellers(trip, input.links, input.people);
  const ids = travellers.map((t) => t.person.id);
  const weightOf = new Map(travellers.map((t) => [t.person.id, t.link.weight]));
  const isTraveller = (id: Id | null): id is Id => id !== null && weightOf.has(id);

  const shares = new Map<Id, number>();
  const paidBy = new Map<Id, number>();
  const charged = new Map<Id, number>();
  const money = new Map<Id, { paid: number; toPay: number; spent: number }>();
  const line = (id: Id) => {
    let m = money.get(id);
    if (!m) money.set(id, (m = { paid: 0, toPay: 0, spent: 0 }));
    return m;
  };
  let paid = 0;
  let toPay = 0;
  let spent = 0;
  let preTrip = 0;
  let assigned = 0;
  let unassigned = 0;
  const notCounted: ExpenseRow[] = [];
  const plansNotCounted: ItemRow[] = [];
  const toPayList: ToPayEntry[] = [];

  const share = (amount: number, among: readonly Id[], into: Map<Id, number>) => {
    const parts = splitByWeights(amount, among.map((id) => weightOf.get(id) ?? 0));
    among.forEach((id, i) => add(into, id, parts[i]!));
  };
  // Money paid: credited to the payer and charged by share, or left out without a payer.
  const settle = (amount: number, payer: Id | null, among: readonly Id[]) => {
    if (amount <= 0) return;
    if (isTraveller(payer)) {
      add(paidBy, payer, amount);
      share(amount, among, charged);
      assigned += amount;
    } else {
      unassigned += amount;
    }
  };

  for (const e of expenses) {
    const value = expenseHome(e, rates, home);
    if (value === null) {
      notCounted.push(e);
      continue;
    }
    spent += value;
    line(e.category_id).spent += value;
    if (e.date < trip.start_date) preTrip += value;
    const among = expensePeople(e.for_whom, ids);
    share(value, among, shares);
    settle(value, e.paid_by, among);
  }

  const linked = new Set(expenses.map((e) => e.item_id).filter((id): id is Id => id !== null));
  for (const p of plans) {
    if (!hasCost(p)) continue;
    const cost = p.planned_minor!;
    const currency = p.planned_currency!;
    const state = paymentState(p, today);
    const part = paidPart(p, state);
    const category = KINDS[p.type]?.category ?? 'cat-other';
    if (linked.has(p.id)) {
      // The linked expense stands for the cost; only a part paid ahead still counts here.
      if (state !== 'balance' || part <= 0) continue;
      const paidHome = toHome(part, currency, rates, home);
      if (paidHome === null) {
        plansNotCounted.push(p);
        continue;
      }
      const costHome = toHome(cost, currency, rates, home);
      const value = costHome === null ? paidHome : Math.min(paidHome, costHome);
      paid += value;
      line(category).paid += value;
      share(value, ids, shares);
      settle(value, p.paid_by, ids);
      continue;
    }
    const costHome = toHome(cost, currency, rates, home);
    if (costHome === null) {
      plansNotCounted.push(p);
      continue;
    }
    let paidHome = costHome;
    if (state !== 'paid') {
      paidHome = part > 0 ? Math.min(toHome(part, currency, rates, home) ?? 0, costHome) : 0;
      const rest = costHome - paidHome;
      toPay += rest;
      line(category).toPay += rest;
      toPayList.push({
        plan: p,
        state,
        due: state === 'balance' ? p.pay_by! : p.start_local.slice(0, 10),
        cost,
        paidPlan: part,
        costHome,
        paidHome,
        rest,
      });
    }
    paid += paidHome;
    line(category).paid += paidHome;
    share(costHome, ids, shares);
    settle(paidHome, p.paid_by, ids);
  }

  toPayList.sort((a, b) => byText(a.due, b.due) || startInstant(a.plan) - startInstant(b.plan) || byText(a.plan.start_local, b.plan.start_local) || byText(a.plan.id, b.plan.id));

  // Budgets: the trip's own, else the sum of the category budgets of categories still in use.
  const catById = new Map(input.categories.map((c) => [c.id, c]));
  const catBudgets = new Map<Id, number>();
  for (const [id, b] of categoryBudgets(trip.id, input.budgets)) {
    const c = catById.get(id);
    if (c && c.deleted_at !== null) continue;
    catBudgets.set(id, b.amount_minor);
  }
  const total = paid + toPay + spent;
  let budget: number | null = null;
  let budgetFromCategories = false;
  if (trip.budget_minor !== null && trip.budget_minor !== undefined) budget = trip.budget_minor;
  else if (catBudgets.size > 0) {
    budget = [...catBudgets.values()].reduce((s, x) => s + x, 0);
    budgetFromCategories = true;
  }

  // Category lines: live categories in order, then deleted ones and unknown ids holding money.
  const ordered = orderedCategories(input.categories);
  const order: Id[] = [
    ...ordered.filter((c) => c.deleted_at === null).map((c) => c.id),
    ...ordered.filter((c) => c.deleted_at !== null).map((c) => c.id),
    ...[...new Set([...money.keys(), ...catBudgets.keys()])].filter((id) => !catById.has(id)).sort(byText),
  ];
  const categories: CategoryLine[] = [];
  order.forEach((id) => {
    const m = money.get(id) ?? { paid: 0, toPay: 0, spent: 0 };
    const hasMoney = m.paid !== 0 || m.toPay !== 0 || m.spent !== 0;
    const b = catBudgets.get(id) ?? null;
    const c = catById.get(id) ?? null;
    if (!hasMoney && b === null) return;
    categories.push({ id, category: c, budget: b, ...m, total: m.paid + m.toPay + m.spent });
  });
  const rank = new Map(order.map((id, i) => [id, i]));
  categories.sort((a, b) => b.total - a.total || rank.get(a.id)! - rank.get(b.id)!);

  // Shares in ten-thousandths, as the split counts them, so the sum and the division are exact.
  const units = travellers.reduce((s, t) => s + (Number.isFinite(t.link.weight) && t.link.weight > 0 ? Math.round(t.link.weight * 10_000) : 0), 0);
  const weightSum = units / 10_000;
  const perPerson = units > 0 ? Number(divRound(BigInt(total) * 10_000n, BigInt(units))) : null;

  const currencies = new Set<string>();
  for (const e of expenses) currencies.add(e.currency);
  for (const p of plans) if (hasCost(p)) currencies.add(p.planned_currency!);
  for (const f of input.forex) if (f.trip_id === trip.id && f.deleted_at === null) currencies.add(f.currency);
  currencies.delete(home);

  return {
    home,
    rates,
    paid,
    toPay,
    spent,
    preTrip,
    total,
    notCounted,
    plansNotCounted,
    toPayList,
    budget,
    budgetFromCategories,
    left: budget === null ? null : budget - total,
    categories,
    travellers,
    weightSum,
    perPerson,
    shares,
    paidBy,
    charged,
    assigned,
    unassigned,
    debts: whoOwesWhom(ids.map((id) => ({ id, net: (paidBy.get(id) ?? 0) - (charged.get(id) ?? 0) }))),
    currencies: [...currencies].sort(),
  };
}

// ---------------------------------------------------------------------------------------------
// Who owes whom

/**
 * Settles nets (paid as payer less share charged): creditors and debtors each by amount
 * descending, then person id; the first debtor pays the first creditor the smaller amount,
 * and whoever reaches zero is dropped.
 */
export function whoOwesWhom(nets: readonly { id: Id; net: number }[]): Debt[] {
  const order = (a: { id: Id; left: number }, b: { id: Id; left: number }) => b.left - a.left || byText(a.id, b.id);
  const creditors = nets.filter((n) => n.net > 0).map((n) => ({ id: n.id, left: n.net })).sort(order);
  const debtors = nets.filter((n) => n.net < 0).map((n) => ({ id: n.id, left: -n.net })).sort(order);
  const debts: Debt[] = [];
  let c = 0;
  let d = 0;
  while (c < creditors.length && d < debtors.length) {
    const creditor = creditors[c]!;
    const debtor = debtors[d]!;
    const amount = Math.min(creditor.left, debtor.left);
    debts.push({ from: debtor.id, to: creditor.id, amount });
    creditor.left -= amount;
    debtor.left -= amount;
    if (creditor.left === 0) c++;
    if (debtor.left === 0) d++;
  }
  return debts;
}

export const MONEY_SCREEN_TEXT = {
  allSquare: 'All square so far.',
  noPayer: 'Choose who paid on an expense or booking to see who owes whom.',
  childShare: 'A child or infant can count as less than 1. Change it in Edit trip.',
  noTravellers: 'No travellers yet',
  addTravellers: 'Add who’s going in Edit trip.',
  allPaid: 'all paid',
  budgetHint: 'Set a budget, e.g. 80,000',
} as const;

/** "{debtor} owes {creditor} {amount}". */
export function debtText(debtor: string, creditor: string, amount: string): string {
  return `${debtor} owes ${creditor} ${amount}`;
}

/** The lines of the who-owes-whom card: each debt, or "All square so far.". */
export function debtLines(money: Pick<TripMoney, 'debts' | 'home' | 'travellers'>, format: NumberFormat = 'IN'): string[] {
  if (money.debts.length === 0) return [MONEY_SCREEN_TEXT.allSquare];
  const names = new Map(money.travellers.map((t) => [t.person.id, t.person.name]));
  return money.debts.map((d) => debtText(names.get(d.from) ?? '', names.get(d.to) ?? '', formatAmount(d.amount, money.home, { format })));
}

/** What the who-owes-whom card explains: what it counts, and what it leaves out. */
export function debtExplanation(money: Pick<TripMoney, 'assigned' | 'unassigned' | 'home'>, format: NumberFormat = 'IN'): string[] {
  if (money.assigned <= 0) return [MONEY_SCREEN_TEXT.noPayer];
  const out = [
    `Who owes whom counts money already paid with a payer chosen (${formatAmount(money.assigned, money.home, { format })}), split by cost share: plans among everyone, an expense among the people it was for.`,
  ];
  if (money.unassigned > 0) out.push(`${formatAmount(money.unassigned, money.home, { format })} paid with no payer chosen is left out.`);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Per person and per day

/** How the cost per person is worked out, for its explanation. */
export function perPersonExplanation(money: TripMoney, format: NumberFormat = 'IN'): { title: string; lines: string[] } {
  const live = money.travellers;
  if (live.length === 0) return { title: MONEY_SCREEN_TEXT.noTravellers, lines: [MONEY_SCREEN_TEXT.addTravellers] };
  const f = (x: number) => formatAmount(x, money.home, { format });
  const sum = shareText(money.weightSum);
  const title = money.perPerson === null ? `${f(money.total)} ÷ ${sum}` : `${f(money.total)} ÷ ${sum} = ${f(money.perPerson)}`;
  const parts = live.map((t) => `${t.person.name} ${shareText(t.link.weight)}`).join(' + ');
  return { title, lines: [`${sum} = ${parts}`, MONEY_SCREEN_TEXT.childShare] };
}

/** Days left of a trip under way (today to the last day, inclusive); null before or after it. */
export function daysLeft(trip: Pick<TripRow, 'start_date' | 'end_date'>, today: string): number | null {
  if (today < trip.start_date || today > trip.end_date) return null;
  return daysBetween(today, trip.end_date) + 1;
}

/** What can still be spent per day during the trip: what is left (not below 0) ÷ days left, rounded down. */
export function spendPerDay(money: Pick<TripMoney, 'left'>, trip: Pick<TripRow, 'start_date' | 'end_date'>, today: string): number | null {
  const days = daysLeft(trip, today);
  if (days === null || money.left === null) return null;
  return Math.floor(Math.max(0, money.left) / days);
}

// ---------------------------------------------------------------------------------------------
// Budget lines

/** The trip budget field's note: "{amount} from categories", or the hint. */
export function budgetFieldNote(money: Pick<TripMoney, 'budget' | 'budgetFromCategories' | 'home'>, format: NumberFormat = 'IN'): string {
  if (money.budgetFromCategories && money.budget !== null) return `${formatAmount(money.budget, money.home, { format })} from categories`;
  return MONEY_SCREEN_TEXT.budgetHint;
}

/** A category line's words: its share of the total, what is still to pay, and how it stands against its budget. */
export function categoryLineTexts(
  line: CategoryLine,
  money: Pick<TripMoney, 'total' | 'home'>,
  format: NumberFormat = 'IN',
): { percent: string; toPay: string; budget: string | null } {
  const f = (x: number) => formatAmount(x, money.home, { format });
  const percent = money.total === 0 ? 0 : Math.round((line.total / money.total) * 100);
  const toPay = line.toPay > 0 ? `${f(line.toPay)} still to pay` : MONEY_SCREEN_TEXT.allPaid;
  let budget: string | null = null;
  if (line.budget !== null) {
    budget = line.total > line.budget ? `${f(line.total - line.budget)} over its budget` : `${f(line.budget - line.total)} left of its budget`;
  }
  return { percent: `${percent}%`, toPay, budget };
}

// ---------------------------------------------------------------------------------------------
// The to-pay list

/**
 * A to-pay line: "Booked · {paid} of {cost} paid · rest by {date}", "Booked · pay by {date}"
 * ("was due" once the date is past), "Not booked yet · {date}" or "Paid on the day · {date}".
 */
export function toPayText(entry: ToPayEntry, today: string, format: NumberFormat = 'IN'): string {
  const date = dayText(entry.due);
  const currency = entry.plan.planned_currency ?? '';
  const past = entry.due < today;
  switch (entry.state) {
    case 'balance':
      if (entry.paidPlan > 0) {
        const f = (x: number) => formatAmount(x, currency, { format });
        return `Booked · ${f(entry.paidPlan)} of ${f(entry.cost)} paid · rest ${past ? 'was due' : 'by'} ${date}`;
      }
      return `Booked · ${past ? 'was due' : 'pay by'} ${date}`;
    case 'to_book':
      return `Not booked yet · ${date}`;
    default:
      return `Paid on the day · ${date}`;
  }
}

// ---------------------------------------------------------------------------------------------
// Forex balances

export interface ForexBalance {
  currency: string;
  form: ForexForm;
  /** Sum received, in the currency. */
  bought: number;
  /** Paid for it, in the home currency. */
  paidHome: number;
  /** The trip's expenses in that currency paid the matching way (cash, or forex card). */
  spent: number;
  balance: number;
}

/** Per currency and form of forex bought: bought, paid, spent and the balance; by currency, then form. */
export function forexBalances(trip: Pick<TripRow, 'id'>, forex: readonly ForexRow[], expenses: readonly ExpenseRow[]): ForexBalance[] {
  const out = new Map<string, ForexBalance>();
  for (const f of forex) {
    if (f.trip_id !== trip.id || f.deleted_at !== null) continue;
    const key = `${f.currency} ${f.form}`;
    const b = out.get(key) ?? { currency: f.currency, form: f.form, bought: 0, paidHome: 0, spent: 0, balance: 0 };
    b.bought += f.foreign_minor;
    b.paidHome += f.home_minor;
    out.set(key, b);
  }
  for (const e of expenses) {
    if (e.trip_id !== trip.id || e.deleted_at !== null) continue;
    if (e.method !== 'cash' && e.method !== 'forex_card') continue;
    const b = out.get(`${e.currency} ${e.method}`);
    if (b) b.spent += e.amount_minor;
  }
  const list = [...out.values()];
  for (const b of list) b.balance = b.bought - b.spent;
  return list.sort((a, b) => byText(a.currency, b.currency) || byText(a.form, b.form));
}

/** "{amount} left" of a forex balance. */
export function forexLeftText(b: ForexBalance, format: NumberFormat = 'IN'): string {
  return `${formatAmount(b.balance, b.currency, { format })} left`;
}
