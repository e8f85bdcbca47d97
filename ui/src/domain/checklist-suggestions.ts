// Suggestions drawn from a trip's plan for its checklists ("Suggested from your plan"), with
// the keys the user can dismiss them under (`dismissed_suggestions:{trip id}`).

import { label } from './labels';
import { edit, type ChangeMaker, type EditResult } from './edits';
import { targetList, tripEnded, tripItems } from './checklists';
import { kindOn, tripTravellers } from './people';
import { comparePlans, isActive } from './plans';
import type { ChecklistItemRow, Id, ItemRow, PersonRow, TripRow, TripTravellerRow } from './records';
import { addDays, dayText, daysBetween } from './time';

export const SUGGESTION_TEXT = {
  heading: 'Suggested from your plan · nothing is added until you press Add',
  add: 'Add',
  dismiss: (text: string) => `Don’t suggest “${text}”`,
} as const;

/** Most suggestions shown at once. */
export const SUGGESTIONS_SHOWN = 3;

export interface Suggestion {
  key: string;
  text: string;
  reason: string;
  /** Days before the trip's first day the to-do is due. */
  dueDays: number;
  personId: Id | null;
}

/** The setting that keeps the keys of suggestions dismissed on a trip. */
export function dismissedKey(tripId: Id): string {
  return `dismissed_suggestions:${tripId}`;
}

/** Reads a `dismissed_suggestions` value (a JSON list of keys); malformed reads as empty. */
export function readDismissed(value: string | null | undefined): string[] {
  if (!value) return [];
  try {
    const list: unknown = JSON.parse(value);
    return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

export interface SuggestionInput {
  trip: Pick<TripRow, 'id' | 'start_date' | 'end_date'>;
  plans: readonly ItemRow[];
  items: readonly ChecklistItemRow[];
  links: readonly TripTravellerRow[];
  people: readonly PersonRow[];
  /** Whether the trip goes abroad (people.ts: `goesAbroad`). */
  abroad: boolean;
  /** The value of `dismissed_suggestions:{trip id}`. */
  dismissed: string | null | undefined;
  today: string;
}

/**
 * Up to three suggestions for a trip that has not ended: web check-in for each flight still
 * to come, essentials for each child or infant (unless the toddler template is used), saving
 * booked hotels' confirmations, and roaming when the trip goes abroad. A suggestion is left
 * out once dismissed, or when an item of the trip has the same text (ignoring case).
 */
export function suggestions(input: SuggestionInput): Suggestion[] {
  const { trip, today } = input;
  if (tripEnded(trip, today)) return [];
  const items = tripItems(trip.id, input.items);
  const texts = items.map((i) => i.text.toLowerCase());
  const mentions = (...words: string[]) => texts.some((t) => words.some((w) => t.includes(w)));
  const plans = input.plans.filter((p) => p.trip_id === trip.id && isActive(p));
  const out: Suggestion[] = [];

  if (!mentions('web check-in', 'web check in')) {
    const flights = plans.filter((p) => p.type === 'flight' && p.start_local.slice(0, 10) >= today).sort(comparePlans);
    for (const f of flights) {
      const day = f.start_local.slice(0, 10);
      out.push({
        key: `checkin:${f.id}`,
        text: `Web check-in for ${f.title}`,
        reason: `your flight on ${dayText(day)}`,
        // Due the day before the flight: for a flight later in the trip that is after the first
        // day, so the due days are negative (the item editor shows them as days after departure).
        dueDays: daysBetween(addDays(day, -1), trip.start_date),
        personId: null,
      });
    }
  }

  if (!items.some((i) => i.template_id === 'tpl-toddler')) {
    for (const { person, removed } of tripTravellers(trip, input.links, input.people)) {
      if (removed) continue;
      const kind = kindOn(person, trip.start_date);
      if (kind === 'adult') continue;
      const first = person.name.trim().split(/\s+/)[0] ?? person.name;
      out.push({
        key: `kid:${person.id}`,
        text: `Pack ${first}’s essentials`,
        reason: kind === 'infant' ? 'an infant is on the trip' : 'a child is on the trip',
        dueDays: 1,
        personId: person.id,
      });
    }
  }

  const booked = plans.filter((p) => p.type === 'stay' && p.booking_status === 'booked').length;
  if (booked > 0 && !mentions('confirmation')) {
    out.push({
      key: 'confirmations',
      text: booked === 1 ? 'Save the hotel confirmation on your phone' : `Save the ${booked} hotel confirmations on your phone`,
      reason: `${booked === 1 ? '1 hotel' : `${booked} hotels`} booked`,
      dueDays: 1,
      personId: null,
    });
  }

  if (input.abroad && !mentions('roaming', 'esim')) {
    out.push({ key: 'roaming', text: 'Set up international roaming or an eSIM', reason: 'the trip goes abroad', dueDays: 3, personId: null });
  }

  const dismissed = new Set(readDismissed(input.dismissed));
  return out.filter((s) => !dismissed.has(s.key) && !texts.includes(s.text.toLowerCase())).slice(0, SUGGESTIONS_SHOWN);
}

/** Adds a suggestion as an item at the end of the first list, no group, quantity 1 ("Added a checklist item"). */
export function addSuggestion(store: ChangeMaker, tripId: Id, suggestion: Suggestion, items: readonly ChecklistItemRow[]): EditResult<{ id: Id }> {
  const id = store.newId();
  const highest = items.filter((i) => i.trip_id === tripId).reduce((m, i) => (i.sort > m ? i.sort : m), 0);
  const change = store.put('checklist_item', {
    id,
    trip_id: tripId,
    list_name: targetList(tripId, items),
    template_id: null,
    grp: '',
    text: suggestion.text,
    qty: 1,
    person_id: suggestion.personId,
    due_days: suggestion.dueDays,
    done: 0,
    sort: highest + 1,
    bag: '',
    weight_g: null,
  });
  return { ...edit(label.checklist.addedItem(), [change]), id };
}

/** Dismisses a suggestion: its key joins the trip's dismissed list ("Dismissed a suggestion"). */
export function dismissSuggestion(store: ChangeMaker, tripId: Id, key: string, current: string | null | undefined): EditResult {
  const keys = readDismissed(current);
  if (!keys.includes(key)) keys.push(key);
  return edit(label.settings.dismissedSuggestion(), [store.put('setting', { id: dismissedKey(tripId), value: JSON.stringify(keys) })]);
}
