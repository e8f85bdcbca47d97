// The plan of a trip as something to share: the same content becomes text for messaging apps
// (where *stars* make bold) and the print view. Per day: a heading with the day's number, date
// and town, then one entry per check-out, check-in and plan, or "Free day".

import { dayEntries, type TodayEntry } from './home';
import { formatAmount, type NumberFormat } from './money';
import { hasDriver, isTravel, townOfDate, transferSubtype } from './plans';
import type { CityRow, Id, ItemRow, TripRow } from './records';
import { type ClockFormatter, clockText, datesFrom, daysBetween, dayText, rangeText } from './time';

export interface ShareOptions {
  /** "Include booking references and drivers". */
  references: boolean;
  /** "Include planned costs". */
  costs: boolean;
}

export const SHARE_TEXT = {
  copy: 'Copy for WhatsApp',
  print: 'Print or save as PDF',
  references: 'Include booking references and drivers',
  costs: 'Include planned costs',
  freeDay: 'Free day',
} as const;

export interface ShareEntry {
  emoji: string;
  /** The clock time shown, or null for an untimed entry. */
  time: string | null;
  title: string;
  /** The place first, then the extras chosen (reference, driver, cost). */
  extras: string[];
}

export interface ShareDay {
  date: string;
  number: number;
  /** "Day 2 · Tue 6 Jan · Munnar". */
  heading: string;
  entries: ShareEntry[];
}

export interface SharePlan {
  name: string;
  /** "5–9 Jan 2026 · 5 days". */
  dates: string;
  days: ShareDay[];
}

const TRANSFER_EMOJI: Readonly<Record<string, string>> = {
  Train: '🚆',
  Bus: '🚌',
  Ferry: '⛴️',
  Walk: '🚶',
  Taxi: '🚕',
};

/** The emoji a plan is shared with. */
export function kindEmoji(p: Pick<ItemRow, 'type' | 'subtype'>): string {
  switch (p.type) {
    case 'flight':
      return '✈️';
    case 'transfer':
      return TRANSFER_EMOJI[transferSubtype(p)] ?? '🚗';
    case 'stay':
      return '🏨';
    case 'food':
      return '🍽️';
    case 'free':
      return '🌴';
    default:
      return '📍';
  }
}

function entryOf(e: TodayEntry, towns: ReadonlyMap<Id, CityRow>, options: ShareOptions, clock: ClockFormatter, format: NumberFormat): ShareEntry {
  const p = e.plan;
  const name = (id: Id | null) => (id ? towns.get(id)?.name : undefined);
  const extras: string[] = [];
  let title = p.title;
  if (e.role === 'check-in') title = `Check-in: ${p.title}`;
  else if (e.role === 'check-out') title = `Check-out: ${p.title}`;
  if (isTravel(p)) {
    const from = name(p.from_city_id);
    const to = name(p.city_id);
    if (from && to && from !== to) extras.push(`${from} → ${to}`);
    else if (from || to) extras.push((from ?? to)!);
  } else {
    const place = p.type === 'food' && p.place_name.trim() !== '' ? p.place_name.trim() : name(p.city_id);
    if (place) extras.push(place);
  }
  if (options.references) {
    if (p.booking_ref.trim() !== '') extras.push(`ref ${p.booking_ref.trim()}`);
    if (hasDriver(p) && (p.driver_name.trim() !== '' || p.driver_phone.trim() !== '')) {
      extras.push(['Driver', p.driver_name.trim(), p.driver_phone.trim()].filter((x) => x !== '').join(' '));
    }
  }
  // A stay's cost is shown once, on its check-in.
  if (options.costs && p.planned_minor !== null && p.planned_currency && e.role !== 'check-out') {
    extras.push(formatAmount(p.planned_minor, p.planned_currency, { format }));
  }
  return { emoji: kindEmoji(p), time: e.time === null ? null : clock(e.time), title, extras };
}

/** The plan of a trip to share or print. */
export function sharePlan(
  trip: Pick<TripRow, 'name' | 'start_date' | 'end_date'>,
  plans: readonly ItemRow[],
  towns: ReadonlyMap<Id, CityRow>,
  options: ShareOptions,
  clock: ClockFormatter = (t) => clockText(t),
  format: NumberFormat = 'IN',
): SharePlan {
  const n = daysBetween(trip.start_date, trip.end_date) + 1;
  const days = datesFrom(trip.start_date, trip.end_date).map((date, i) => {
    const town = townOfDate(plans, date);
    const townName = town ? towns.get(town)?.name : undefined;
    return {
      date,
      number: i + 1,
      heading: `Day ${i + 1} · ${dayText(date)}${townName ? ` · ${townName}` : ''}`,
      entries: dayEntries(plans, date).map((e) => entryOf(e, towns, options, clock, format)),
    };
  });
  return { name: trip.name, dates: `${rangeText(trip.start_date, trip.end_date)} · ${n} ${n === 1 ? 'day' : 'days'}`, days };
}

/** One entry as a line of text: the emoji, the time, the title, then " · " and the extras. */
export function entryLine(e: ShareEntry): string {
  return [[e.emoji, e.time, e.title].filter((x) => x !== null && x !== '').join(' '), ...e.extras].join(' · ');
}

/**
 * The plan as text for messaging apps: the title line with the name between stars, the dates
 * and the number of days; per day a blank line, a bold heading and one line per entry, or
 * "Free day". Stars inside names would toggle bold, so they are left out of bold lines.
 */
export function shareText(plan: SharePlan): string {
  const bold = (s: string) => `*${s.replace(/\*/g, '')}*`;
  const lines = [`${bold(plan.name)} · ${plan.dates}`];
  for (const d of plan.days) {
    lines.push('', bold(d.heading));
    if (d.entries.length === 0) lines.push(SHARE_TEXT.freeDay);
    for (const e of d.entries) lines.push(entryLine(e));
  }
  return lines.join('\n');
}
