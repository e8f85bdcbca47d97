// Bags of a trip's packing: what is in each bag, its weight against its limit, and the
// limits kept in the trip setting `bag_limits:{trip id}`.

import { label } from './labels';
import { edit, refuse, type ChangeMaker, type EditResult } from './edits';
import { decimalToUnits, itemsText, tripItems } from './checklists';
import type { ChecklistItemRow, Id } from './records';

export const BAG_TEXT = {
  notInABag: 'Not in a bag',
  limit: 'Limit',
  kg: 'kg',
  chooseBag: 'Choose a bag to see only what goes in it',
  badLimit: 'Enter the limit in kg, like 15 or 7.5 (up to 100).',
  unweighed: (n: number) => `${itemsText(n)} in it ${n === 1 ? 'has' : 'have'} no weight, so the bag may weigh more.`,
} as const;

/** The setting that keeps a trip's bag limits. */
export function bagLimitsKey(tripId: Id): string {
  return `bag_limits:${tripId}`;
}

/** Reads a `bag_limits` value: bag name → grams, keeping only positive finite numbers; malformed reads as empty. */
export function readBagLimits(value: string | null | undefined): Record<string, number> {
  if (!value) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return {};
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  const out: Record<string, number> = {};
  for (const [bag, grams] of Object.entries(parsed as Record<string, unknown>)) {
    if (typeof grams === 'number' && Number.isFinite(grams) && grams > 0) out[bag] = grams;
  }
  return out;
}

/**
 * Reads a limit typed in kilograms (a trailing "kg" is ignored, a comma counts as a point):
 * above 0 and at most 100, in whole grams; empty reads as null (no limit).
 */
export function parseBagLimit(text: string): { ok: true; grams: number | null } | { ok: false; error: string } {
  const s = String(text ?? '').trim().replace(/\s*kg$/i, '').replace(',', '.');
  if (s === '') return { ok: true, grams: null };
  const grams = decimalToUnits(s, 3);
  const kg = Number(s);
  if (grams === null || grams <= 0 || !(kg <= 100)) return refuse(BAG_TEXT.badLimit);
  return { ok: true, grams };
}

/**
 * Sets or clears a bag's limit ("Set a weight limit for {bag}" / "Cleared the weight limit
 * for {bag}"), keeping the other bags' limits.
 */
export function setBagLimit(store: ChangeMaker, tripId: Id, bag: string, text: string, current: string | null | undefined): EditResult {
  const parsed = parseBagLimit(text);
  if (!parsed.ok) return parsed;
  const limits = readBagLimits(current);
  if (parsed.grams === null) delete limits[bag];
  else limits[bag] = parsed.grams;
  const change = store.put('setting', { id: bagLimitsKey(tripId), value: JSON.stringify(limits) });
  return edit(parsed.grams === null ? label.settings.clearedBagLimit(bag) : label.settings.bagLimit(bag), [change]);
}

export interface BagSummary {
  /** The bag's name, or null for the items with a weight but no bag. */
  bag: string | null;
  label: string;
  /** Sums of quantities: in the bag, and ticked as packed. */
  count: number;
  packed: number;
  /** Σ weight of one × quantity over weighed items. */
  grams: number;
  /** Items with no weight. */
  unweighed: number;
  /** In grams; null when none is set (always for the unnamed group). */
  limit: number | null;
  over: boolean;
  /** The three heaviest items, by total weight. */
  heaviest: ChecklistItemRow[];
  /** "{items} in it {have} no weight, so the bag may weigh more.", or null. */
  note: string | null;
}

/**
 * The bags of a trip: each non-empty bag name of its live items in order, then "Not in a bag"
 * for the weighed items that have no bag (when there are any).
 */
export function bagSummaries(tripId: Id, items: readonly ChecklistItemRow[], limits: Readonly<Record<string, number>> = {}): BagSummary[] {
  const live = tripItems(tripId, items);
  const names: string[] = [];
  for (const i of live) if (i.bag !== '' && !names.includes(i.bag)) names.push(i.bag);
  const groups: { bag: string | null; items: ChecklistItemRow[] }[] = names.map((bag) => ({ bag, items: live.filter((i) => i.bag === bag) }));
  const loose = live.filter((i) => i.bag === '' && i.weight_g !== null);
  if (loose.length > 0) groups.push({ bag: null, items: loose });
  return groups.map(({ bag, items: inBag }) => {
    let count = 0;
    let packed = 0;
    let grams = 0;
    let unweighed = 0;
    for (const i of inBag) {
      count += i.qty;
      if (i.done) packed += i.qty;
      if (i.weight_g === null) unweighed++;
      else grams += i.weight_g * i.qty;
    }
    const limit = bag !== null && limits[bag] !== undefined ? Math.round(limits[bag]!) : null;
    const heaviest = inBag
      .filter((i) => i.weight_g !== null)
      .sort((a, b) => b.weight_g! * b.qty - a.weight_g! * a.qty || a.sort - b.sort)
      .slice(0, 3);
    return {
      bag,
      label: bag ?? BAG_TEXT.notInABag,
      count,
      packed,
      grams,
      unweighed,
      limit,
      over: limit !== null && grams > limit,
      heaviest,
      note: unweighed > 0 ? BAG_TEXT.unweighed(unweighed) : null,
    };
  });
}
