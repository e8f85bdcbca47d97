// A trip's Home tab: its figures, how ready it is, what to do next (most important first),
// today's entries while travelling, the trip day by day, notes from earlier trips to the same
// places, and whether to offer the three first steps.
//
// Pure functions: the screen hands in one trip's records and the results of the journey
// check, the money summary and the document checks, and shows what comes back.

import { itemsText, todosDueSoon } from './checklists';
import { sunTimes } from './geo';
import type { IssueFix, JourneyIssue } from './journey';
import type { JourneySummary } from './journey-summary';
import { legStates } from './journey-summary';
import type { TripMoney } from './money-trip';
import type { DocumentFinding, Traveller } from './people';
import { travellersWithValidDocuments } from './people';
import {
  comparePlans,
  isActive,
  isJourney,
  plansOfDate,
  staysOnDate,
  transferSubtype,
  type StayOnDate,
} from './plans';
import type { ChecklistItemRow, CityRow, Id, ItemRow, TripRow } from './records';
import {
  type ClockFormatter,
  addDays,
  clockText,
  datePart,
  datesFrom,
  dateIn,
  daysBetween,
  dayText,
  timePart,
  toInstant,
  toLocal,
} from './time';

/** "1 night", "3 nights". */
export function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

function cmpText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Figures

export interface HomeFigures {
  /** What the trip costs, in the home currency. */
  cost: number;
  /** Per person ("a person"), or null without cost shares. */
  perPerson: number | null;
  paid: number;
  /** Plans that need booking (booked or still to book) and how many of them are booked. */
  booked: number;
  toBookTotal: number;
}

/** The figures at the top of Home. */
export function homeFigures(money: Pick<TripMoney, 'total' | 'perPerson' | 'paid'>, plans: readonly ItemRow[]): HomeFigures {
  let booked = 0;
  let total = 0;
  for (const p of plans) {
    if (!isActive(p)) continue;
    if (p.booking_status === 'booked') booked += 1;
    if (p.booking_status === 'booked' || p.booking_status === 'to_book') total += 1;
  }
  return { cost: money.total, perPerson: money.perPerson, paid: money.paid, booked, toBookTotal: total };
}

// ---------------------------------------------------------------------------------------------
// Readiness

export type MeasureKey = 'nights' | 'travel' | 'checklist' | 'budget' | 'documents';

export interface Measure {
  key: MeasureKey;
  label: string;
  done: number;
  total: number;
  /** What is left, as short phrases ("2 nights without a stay"). */
  left: string[];
}

export interface Readiness {
  /** The average of done ÷ total over the measures, rounded, in percent; null with none. */
  percent: number | null;
  /** The measures that have something to count, in their order. */
  measures: Measure[];
}

export const MEASURE_LABELS: Readonly<Record<MeasureKey, string>> = Object.freeze({
  nights: 'Nights booked',
  travel: 'Travel booked',
  checklist: 'Checklist done',
  budget: 'Budget set, every cost counted',
  documents: 'Documents valid',
});

export interface ReadinessInput {
  trip: Pick<TripRow, 'start_date' | 'end_date'>;
  /** The trip's plans (deleted and skipped ones are left out here). */
  plans: readonly ItemRow[];
  summary: JourneySummary;
  /** The trip's checklist items (deleted ones are left out here). */
  items: readonly ChecklistItemRow[];
  money: Pick<TripMoney, 'budget' | 'notCounted' | 'plansNotCounted' | 'total'>;
  findings: readonly DocumentFinding[];
  travellers: readonly Traveller[];
}

/** The state of one night: booked, covered only by plans still to book, or with nothing. */
export type NightState = 'booked' | 'to_book' | 'missing';

/**
 * Each night of the trip (every date but the last) with its state: booked when a stay or an
 * overnight journey covers it and any of them is not still to book; to book when only plans
 * still to book cover it; missing otherwise.
 */
export function nightStates(trip: Pick<TripRow, 'start_date' | 'end_date'>, plans: readonly ItemRow[]): { date: string; state: NightState }[] {
  const nights = datesFrom(trip.start_date, addDays(trip.end_date, -1));
  const covering = plans.filter((p) => isActive(p) && (p.type === 'stay' || isJourney(p)));
  return nights.map((date) => {
    let state: NightState = 'missing';
    for (const p of covering) {
      if (!(datePart(p.start_local) <= date && datePart(p.end_local) > date)) continue;
      if (p.booking_status !== 'to_book') return { date, state: 'booked' };
      state = 'to_book';
    }
    return { date, state };
  });
}

/**
 * How ready a trip is. The measures that have something to count:
 * - "Nights booked": each night of the trip (see `nightStates`), once the trip has plans;
 * - "Travel booked": each move between towns of the journey summary, done when its journey is
 *   not still to book;
 * - "Checklist done": ticked of all items;
 * - "Budget set, every cost counted": two points, a budget above zero, and costs on the trip
 *   with none left uncounted (a trip with no costs yet has none counted);
 * - "Documents valid", when any plan has a town: travellers without a document problem.
 * The percentage is the average of done ÷ total over these, rounded.
 */
export function readiness(input: ReadinessInput): Readiness {
  const measures: Measure[] = [];
  const active = input.plans.filter(isActive);

  // Nights count once the trip has any plan: an empty trip is measured by its budget alone.
  const nights = active.length > 0 ? nightStates(input.trip, active) : [];
  if (nights.length > 0) {
    const missing = nights.filter((n) => n.state === 'missing').length;
    const toBook = nights.filter((n) => n.state === 'to_book').length;
    const left: string[] = [];
    if (missing > 0) left.push(`${counted(missing, 'night', 'nights')} without a stay`);
    if (toBook > 0) left.push(`${counted(toBook, 'night', 'nights')} still to book`);
    measures.push({ key: 'nights', label: MEASURE_LABELS.nights, done: nights.length - missing - toBook, total: nights.length, left });
  }

  const legs = legStates(input.summary);
  const legTotal = legs.booked + legs.toBook + legs.missing;
  if (legTotal > 0) {
    const left: string[] = [];
    if (legs.missing > 0) left.push(`${counted(legs.missing, 'journey', 'journeys')} not planned`);
    if (legs.toBook > 0) left.push(`${counted(legs.toBook, 'journey', 'journeys')} still to book`);
    measures.push({ key: 'travel', label: MEASURE_LABELS.travel, done: legs.booked, total: legTotal, left });
  }

  const items = input.items.filter((i) => i.deleted_at === null);
  if (items.length > 0) {
    const open = items.filter((i) => !i.done).length;
    measures.push({
      key: 'checklist',
      label: MEASURE_LABELS.checklist,
      done: items.length - open,
      total: items.length,
      left: open > 0 ? [`${itemsText(open)} open`] : [],
    });
  }

  const m = input.money;
  const hasBudget = m.budget !== null && m.budget > 0;
  const uncounted = m.notCounted.length + m.plansNotCounted.length > 0;
  const anyCost = m.total !== 0 || uncounted;
  const allCounted = anyCost && !uncounted;
  const budgetLeft: string[] = [];
  if (!hasBudget) budgetLeft.push('no budget yet');
  if (uncounted) budgetLeft.push('some amounts not counted yet');
  measures.push({
    key: 'budget',
    label: MEASURE_LABELS.budget,
    done: (hasBudget ? 1 : 0) + (allCounted ? 1 : 0),
    total: 2,
    left: budgetLeft,
  });

  const travellers = input.travellers.filter((t) => !t.removed);
  if (active.some((p) => !!p.city_id || !!p.from_city_id) && travellers.length > 0) {
    const valid = travellersWithValidDocuments(input.findings, travellers);
    const troubled = travellers.length - valid;
    measures.push({
      key: 'documents',
      label: MEASURE_LABELS.documents,
      done: valid,
      total: travellers.length,
      left: troubled > 0 ? [`${counted(troubled, 'traveller', 'travellers')} with a document problem`] : [],
    });
  }

  const counting = measures.filter((x) => x.total > 0);
  const percent =
    counting.length === 0 ? null : Math.round((counting.reduce((s, x) => s + x.done / x.total, 0) / counting.length) * 100);
  return { percent, measures: counting };
}

// ---------------------------------------------------------------------------------------------
// What to do next

export type StepKind = 'issue' | 'overdue-payment' | 'overdue-todo' | 'deadline' | 'book' | 'todo' | 'tip';

/** Where a step takes the user: a tab of the trip, optionally a day and a plan to focus. */
export interface Jump {
  tab: 'itinerary' | 'money' | 'checklists';
  day?: string;
  focusItem?: Id;
}

export interface Step {
  key: string;
  kind: StepKind;
  title: string;
  detail: string;
  /** The journey check's proposed fix, when it has one. */
  fix?: IssueFix;
  jump?: Jump;
}

export const NEXT_STEPS_TEXT = {
  heading: 'What to do next',
  lead: 'Most important first.',
  nothing: 'Nothing to do right now. Everything is booked and there are no gaps.',
} as const;

/** "Today", "Tomorrow" or the day ("Sun 5 Jan"). */
export function soonText(date: string, today: string): string {
  if (date === today) return 'Today';
  if (date === addDays(today, 1)) return 'Tomorrow';
  return dayText(date);
}

/** "Due today", "Due tomorrow" or "Due Sun 5 Jan". */
export function dueText(date: string, today: string): string {
  if (date === today) return 'Due today';
  if (date === addDays(today, 1)) return 'Due tomorrow';
  return `Due ${dayText(date)}`;
}

// The groups the plans still to book are counted in, in the order they are named.
const BOOK_GROUPS: readonly [string, string, (p: ItemRow) => boolean][] = [
  ['hotel', 'hotels', (p) => p.type === 'stay'],
  ['flight', 'flights', (p) => p.type === 'flight'],
  ['train ticket', 'train tickets', (p) => p.type === 'transfer' && p.subtype === 'Train'],
  ['bus ticket', 'bus tickets', (p) => p.type === 'transfer' && p.subtype === 'Bus'],
  ['ferry ticket', 'ferry tickets', (p) => p.type === 'transfer' && p.subtype === 'Ferry'],
  ['car', 'cars', (p) => p.type === 'transfer' && ['Car', 'Taxi'].includes(transferSubtype(p))],
];

/** "2 hotels and 1 flight", "1 hotel, 2 cars and 3 other plans". */
export function bookSummary(plans: readonly ItemRow[]): string {
  const counts = BOOK_GROUPS.map(() => 0);
  let other = 0;
  for (const p of plans) {
    const i = BOOK_GROUPS.findIndex(([, , test]) => test(p));
    if (i >= 0) counts[i]! += 1;
    else other += 1;
  }
  const parts = BOOK_GROUPS.flatMap(([one, many], i) => (counts[i]! > 0 ? [counted(counts[i]!, one, many)] : []));
  if (other > 0) parts.push(counted(other, 'other plan', 'other plans'));
  return parts.length <= 1 ? (parts[0] ?? '') : `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

export interface NextStepsInput {
  trip: Pick<TripRow, 'id' | 'start_date' | 'end_date'>;
  plans: readonly ItemRow[];
  issues: readonly JourneyIssue[];
  items: readonly ChecklistItemRow[];
  today: string;
}

function issueStep(issue: JourneyIssue, kind: StepKind): Step {
  const step: Step = { key: issue.key, kind, title: issue.title, detail: issue.detail };
  if (issue.fix) step.fix = issue.fix;
  else step.jump = issue.plans[0] ? { tab: 'itinerary', day: issue.day, focusItem: issue.plans[0] } : { tab: 'itinerary', day: issue.day };
  return step;
}

/**
 * What to do next, most important first: the journey check's problems; overdue payments
 * (earliest first); overdue to-dos; while the trip has not ended, the free-cancellation
 * deadlines and pay-by dates of the next 14 days (by date, payments first on a date); the
 * plans still to book as one step; to-dos due within 14 days; the journey check's tips.
 */
export function nextSteps(input: NextStepsInput): Step[] {
  const { trip, today } = input;
  const steps: Step[] = [];
  const active = input.plans.filter(isActive).sort((a, b) => cmpText(datePart(a.start_local), datePart(b.start_local)) || comparePlans(a, b));

  for (const issue of input.issues) if (issue.level === 'problem') steps.push(issueStep(issue, 'issue'));

  const overdue = active
    .filter((p) => p.booking_status === 'booked' && p.pay_by && p.pay_by < today)
    .sort((a, b) => cmpText(a.pay_by!, b.pay_by!));
  for (const p of overdue) {
    steps.push({
      key: `overdue-pay:${p.id}`,
      kind: 'overdue-payment',
      title: `Payment overdue for “${p.title}”`,
      detail: `Was due ${dayText(p.pay_by!)}`,
      jump: { tab: 'money' },
    });
  }

  const todos = todosDueSoon(trip, input.items, today);
  for (const t of todos) {
    if (!t.overdue) continue;
    steps.push({ key: `overdue-todo:${t.item.id}`, kind: 'overdue-todo', title: t.item.text, detail: `Was due ${dayText(t.due)}`, jump: { tab: 'checklists' } });
  }

  if (today <= trip.end_date) {
    const limit = addDays(today, 14);
    const soon: { date: string; order: number; step: Step }[] = [];
    for (const p of active) {
      if (p.booking_status !== 'booked') continue;
      if (p.pay_by && p.pay_by >= today && p.pay_by <= limit) {
        soon.push({
          date: p.pay_by,
          order: 0,
          step: { key: `pay:${p.id}`, kind: 'deadline', title: `Pay the balance for “${p.title}”`, detail: soonText(p.pay_by, today), jump: { tab: 'money' } },
        });
      }
      if (p.cancel_by && p.cancel_by >= today && p.cancel_by <= limit) {
        soon.push({
          date: p.cancel_by,
          order: 1,
          step: {
            key: `cancel:${p.id}`,
            kind: 'deadline',
            title: `Last day to cancel “${p.title}” for free`,
            detail: soonText(p.cancel_by, today),
            jump: { tab: 'itinerary', day: datePart(p.start_local), focusItem: p.id },
          },
        });
      }
    }
    soon.sort((a, b) => cmpText(a.date, b.date) || a.order - b.order);
    for (const s of soon) steps.push(s.step);
  }

  const toBook = active.filter((p) => p.booking_status === 'to_book');
  if (toBook.length > 0) {
    const first = toBook[0]!;
    const day = datePart(first.start_local);
    steps.push({
      key: 'book',
      kind: 'book',
      title: toBook.length === 1 ? `Book “${first.title}”` : `Book ${bookSummary(toBook)}`,
      detail: toBook.length === 1 ? dayText(day) : `The first is “${first.title}”, on ${dayText(day)}`,
      jump: { tab: 'itinerary', day, focusItem: first.id },
    });
  }

  for (const t of todos) {
    if (t.overdue) continue;
    steps.push({ key: `todo:${t.item.id}`, kind: 'todo', title: t.item.text, detail: dueText(t.due, today), jump: { tab: 'checklists' } });
  }

  for (const issue of input.issues) if (issue.level === 'tip') steps.push(issueStep(issue, 'tip'));
  return steps;
}

// ---------------------------------------------------------------------------------------------
// Where the user is, and today

/**
 * The town the user is in at an instant, as the trip's plans have it: the destination of the
 * last journey that landed by then, or the town of the last check-in or timed plan that began
 * by then, whichever came last; null while a journey is under way or before anything happened.
 */
export function whereAt(plans: readonly ItemRow[], at: number): Id | null {
  let best = -Infinity;
  let town: Id | null = null;
  for (const p of plans) {
    if (!isActive(p)) continue;
    const s = toInstant(p.start_local, p.start_tz);
    if (Number.isNaN(s) || s > at) continue;
    if (isJourney(p)) {
      const e = toInstant(p.end_local, p.end_tz);
      if (Number.isNaN(e)) continue;
      if (e > at) {
        if (s >= best) {
          best = s;
          town = null;
        }
      } else if (e >= best) {
        best = e;
        town = p.city_id;
      }
    } else if (p.city_id && (p.type === 'stay' || p.start_time_set) && s >= best) {
      best = s;
      town = p.city_id;
    }
  }
  return town;
}

/** The earliest plan of a trip (by start instant), whose zone stands in for unknown places. */
function firstPlan(plans: readonly ItemRow[]): ItemRow | null {
  let first: ItemRow | null = null;
  let at = Infinity;
  for (const p of plans) {
    if (p.deleted_at !== null) continue;
    const s = toInstant(p.start_local, p.start_tz);
    if (s < at || first === null) {
      first = p;
      at = Number.isNaN(s) ? at : s;
    }
  }
  return first;
}

/**
 * The date "today" is on the trip: the date now in the zone of where the user is, else in the
 * zone of the trip's first plan, else in the home zone.
 */
export function tripToday(plans: readonly ItemRow[], towns: ReadonlyMap<Id, CityRow>, now: number, homeTz: string): { date: string; tz: string } {
  const here = whereAt(plans, now);
  const tz = (here && towns.get(here)?.tz) || firstPlan(plans)?.start_tz || homeTz;
  return { date: dateIn(now, tz), tz };
}

export type TodayRole = 'check-out' | 'day-use' | 'check-in' | 'plan';

export interface TodayEntry {
  role: TodayRole;
  plan: ItemRow;
  /** The clock time shown ('HH:MM' as stored), or null for "any time". */
  time: string | null;
  start: number;
  end: number;
}

export interface TodayView {
  date: string;
  entries: TodayEntry[];
  /** The entry running now, else the next one still to come; null when none. */
  current: TodayEntry | null;
  running: boolean;
  /** The stay covering tonight. */
  tonight: ItemRow | null;
}

/**
 * The entries of a date: its check-outs, check-ins (or day uses) and the plans starting that
 * day. Untimed entries come first ("any time"), check-outs, check-ins, then plans; the rest by
 * time.
 */
export function dayEntries(plans: readonly ItemRow[], date: string): TodayEntry[] {
  const entries: TodayEntry[] = [];
  for (const s of staysOnDate(plans, date)) {
    if (s.role === 'night') continue;
    if (s.role === 'check-out') {
      const at = toInstant(s.plan.end_local, s.plan.end_tz);
      entries.push({ role: 'check-out', plan: s.plan, time: s.plan.end_time_set ? timePart(s.plan.end_local) : null, start: at, end: at });
    } else {
      const at = toInstant(s.plan.start_local, s.plan.start_tz);
      const end = s.role === 'day-use' ? toInstant(s.plan.end_local, s.plan.end_tz) : at;
      entries.push({ role: s.role, plan: s.plan, time: s.plan.start_time_set ? timePart(s.plan.start_local) : null, start: at, end });
    }
  }
  for (const p of plansOfDate(plans, date).plans) {
    const s = toInstant(p.start_local, p.start_tz);
    const e = toInstant(p.end_local, p.end_tz);
    entries.push({ role: 'plan', plan: p, time: p.start_time_set ? timePart(p.start_local) : null, start: s, end: p.end_time_set && e > s ? e : s });
  }
  entries.sort((a, b) => {
    if (a.time === null || b.time === null) return (a.time === null ? 0 : 1) - (b.time === null ? 0 : 1);
    return a.start - b.start || cmpText(a.plan.id, b.plan.id);
  });
  return entries;
}

/**
 * Today on the trip (null outside its dates): the day's check-outs, check-ins and plans, the
 * one running now or the next one, and the stay covering tonight.
 */
export function todayView(
  trip: Pick<TripRow, 'start_date' | 'end_date'>,
  plans: readonly ItemRow[],
  towns: ReadonlyMap<Id, CityRow>,
  now: number,
  homeTz: string,
): TodayView | null {
  const { date } = tripToday(plans, towns, now, homeTz);
  if (date < trip.start_date || date > trip.end_date) return null;
  const entries = dayEntries(plans, date);
  let tonight: ItemRow | null = null;
  for (const s of staysOnDate(plans, date)) if (s.role === 'night' || s.role === 'check-in') tonight ??= s.plan;
  let current: TodayEntry | null = null;
  let running = false;
  for (const e of entries) {
    if (e.time === null || Number.isNaN(e.start)) continue;
    if (e.start <= now && now < e.end) {
      current = e;
      running = true;
      break;
    }
    if (e.start > now && (current === null || e.start < current.start)) current = e;
  }
  return { date, entries, current, running, tonight };
}

// ---------------------------------------------------------------------------------------------
// Day by day

export interface DayRow {
  date: string;
  /** Day 1 is the trip's first day. */
  number: number;
  /** Where the user wakes, the towns of the day's moves and plans in order, where they sleep. */
  towns: Id[];
  /** Journeys starting that day. */
  moves: ItemRow[];
  stays: StayOnDate[];
  /** Other plans starting that day (not stays or journeys). */
  plans: ItemRow[];
  /** The journey check's problems of the day ("no way to Munnar", "nowhere to sleep", titles). */
  gaps: string[];
  /** "Sunrise 06:21, sunset 18:09" for the day's town, or null. */
  sun: string | null;
}

/** "Sunrise {time}, sunset {time}" at a town on a date, in its zone; null without a sunrise. */
export function sunText(date: string, town: CityRow | null | undefined, clock: ClockFormatter = (t) => clockText(t)): string | null {
  if (!town || town.lat === null || town.lon === null) return null;
  const sun = sunTimes(date, town.lat, town.lon);
  if (sun === null) return null;
  return `Sunrise ${clock(timePart(toLocal(sun.rise, town.tz)))}, sunset ${clock(timePart(toLocal(sun.set, town.tz)))}`;
}

function gapText(issue: JourneyIssue, towns: ReadonlyMap<Id, CityRow>): string {
  if (issue.key.startsWith('link:')) {
    const to = issue.key.split(':')[2] ?? '';
    return `no way to ${towns.get(to)?.name ?? 'somewhere unknown'}`;
  }
  if (issue.kind === 'no-stay') return 'nowhere to sleep';
  return issue.title;
}

/**
 * The trip day by day: for each date its towns (where the user wakes, the towns of its moves
 * and plans in order, where they sleep, with repeated places in a row merged), moves, stays,
 * plans, the journey check's problems of that day, and sunrise and sunset in the day's town.
 */
export function dayByDay(
  trip: Pick<TripRow, 'start_date' | 'end_date'>,
  plans: readonly ItemRow[],
  towns: ReadonlyMap<Id, CityRow>,
  issues: readonly JourneyIssue[],
  homeTown: Id | null,
  clock?: ClockFormatter,
): DayRow[] {
  const active = plans.filter(isActive);
  const dates = datesFrom(trip.start_date, trip.end_date);
  const dayTown = townsOfDates(active, dates);
  const stays = active.filter((p) => p.type === 'stay' && !!p.city_id);
  const sleepTown = (date: string): Id | null => {
    let best: ItemRow | null = null;
    for (const s of stays) {
      if (datePart(s.start_local) <= date && datePart(s.end_local) > date && (best === null || s.start_local > best.start_local)) best = s;
    }
    return best?.city_id ?? null;
  };
  // The plans of each date, found in one pass rather than a scan of the trip per date.
  const byDate = new Map<string, ItemRow[]>();
  const touching = new Map<string, ItemRow[]>();
  const first = dates[0] ?? '';
  const last = dates[dates.length - 1] ?? '';
  for (const p of active) {
    const start = datePart(p.start_local);
    if (p.type === 'stay') {
      const end = datePart(p.end_local);
      for (const d of datesFrom(start < first ? first : start, end > last ? last : end)) {
        const list = touching.get(d);
        if (list) list.push(p);
        else touching.set(d, [p]);
      }
    } else {
      const list = byDate.get(start);
      if (list) list.push(p);
      else byDate.set(start, [p]);
    }
  }
  const problems = new Map<string, JourneyIssue[]>();
  for (const i of issues) {
    if (i.level !== 'problem') continue;
    const list = problems.get(i.day);
    if (list) list.push(i);
    else problems.set(i.day, [i]);
  }
  const same = (a: Id, b: Id) => {
    if (a === b) return true;
    const ta = towns.get(a);
    const tb = towns.get(b);
    return !!ta && !!tb && ta.name.trim().toLowerCase() === tb.name.trim().toLowerCase() && ta.country === tb.country;
  };
  return dates.map((date, i) => {
    const dayPlans = plansOfDate(byDate.get(date) ?? [], date).plans;
    const moves = dayPlans.filter(isJourney);
    const others = dayPlans.filter((p) => !isJourney(p));
    const list: Id[] = [];
    const push = (id: Id | null | undefined) => {
      if (!id) return;
      if (list.length > 0 && same(list[list.length - 1]!, id)) return;
      list.push(id);
    };
    push(date === trip.start_date ? (homeTown ?? sleepTown(addDays(date, -1))) : sleepTown(addDays(date, -1)));
    for (const p of dayPlans) {
      if (isJourney(p)) push(p.from_city_id);
      push(p.city_id);
    }
    push(sleepTown(date));
    const town = dayTown[i] ?? null;
    return {
      date,
      number: i + 1,
      towns: list,
      moves,
      stays: staysOnDate(touching.get(date) ?? [], date),
      plans: others,
      gaps: (problems.get(date) ?? []).map((x) => gapText(x, towns)),
      sun: sunText(date, town ? towns.get(town) : null, clock),
    };
  });
}

/**
 * The town of each of the given dates (in order), as `townOfDate` has it, worked out in one
 * pass over the plans sorted once: the stay whose nights cover the date (the latest check-in),
 * else the last plan with a town starting on or before it, else the first plan with a town.
 */
export function townsOfDates(plans: readonly ItemRow[], dates: readonly string[]): (Id | null)[] {
  const placed = plans
    .filter((p) => isActive(p) && !!p.city_id)
    .map((p) => ({ p, date: datePart(p.start_local), at: toInstant(p.start_local, p.start_tz) }))
    .sort((a, b) => cmpText(a.date, b.date) || comparePlans(a.p, b.p));
  if (placed.length === 0) return dates.map(() => null);
  const stays = placed.filter((x) => x.p.type === 'stay');
  // Whether candidate a takes over from b, exactly as the order of plans by start instant has it.
  const later = (a: number, b: number) => (Number.isNaN(a) ? true : Number.isNaN(b) ? false : a >= b);
  let k = 0;
  let last: (typeof placed)[number] | null = null;
  return dates.map((date) => {
    let stay: (typeof placed)[number] | null = null;
    for (const s of stays) {
      if (s.date <= date && datePart(s.p.end_local) > date && (stay === null || later(s.at, stay.at))) stay = s;
    }
    while (k < placed.length && placed[k]!.date <= date) {
      const x = placed[k]!;
      if (last === null || later(x.at, last.at)) last = x;
      k += 1;
    }
    if (stay !== null) return stay.p.city_id;
    if (last !== null) return last.p.city_id;
    return placed[0]!.p.city_id;
  });
}

// ---------------------------------------------------------------------------------------------
// Notes from earlier trips and the first steps

/** A place as a name-and-country pair, the way trips are compared. */
export function placeKey(town: Pick<CityRow, 'name' | 'country'>): string {
  return `${town.name.trim().toLowerCase()}|${town.country.trim().toUpperCase()}`;
}

/**
 * Up to two earlier wrapped-up trips with a note for next time that share a place (by name
 * and country) with this trip, newest first. `placesOf` gives a trip's towns.
 */
export function earlierNotes<T extends Pick<TripRow, 'id' | 'start_date' | 'wrapped_at' | 'wrap_note' | 'deleted_at'>>(
  trip: T,
  trips: readonly T[],
  placesOf: (t: T) => readonly Pick<CityRow, 'name' | 'country'>[],
): T[] {
  const mine = new Set(placesOf(trip).map(placeKey));
  if (mine.size === 0) return [];
  return trips
    .filter(
      (t) =>
        t.id !== trip.id &&
        t.deleted_at === null &&
        t.wrapped_at !== null &&
        t.wrap_note.trim() !== '' &&
        t.start_date < trip.start_date &&
        placesOf(t).some((p) => mine.has(placeKey(p))),
    )
    .sort((a, b) => cmpText(b.start_date, a.start_date) || cmpText(b.id, a.id))
    .slice(0, 2);
}

export const THREE_STEPS = {
  heading: 'Plan this trip in three steps',
  steps: ['Add how you get there', 'Add where you’ll sleep', 'Fill the gaps'],
} as const;

/** A trip without journeys or stays offers the three first steps. */
export function offerThreeSteps(plans: readonly ItemRow[]): boolean {
  return !plans.some((p) => p.deleted_at === null && (p.type === 'stay' || isJourney(p)));
}

/** Whole days from the first day to a date, for "Day {n}" labels (1 on the first day). */
export function dayNumber(trip: Pick<TripRow, 'start_date'>, date: string): number {
  return daysBetween(trip.start_date, date) + 1;
}

