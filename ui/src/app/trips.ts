// Which trip the user most likely wants, and quick add's target.
import { chooseTrip } from '../domain/trips';
import { db } from '../store';
import { today } from './clock';
import { quickAdd } from './dialogs';
import { route } from './router';
import * as toast from './toasts';

export { chooseTrip };

export const QUICK_ADD_TEXT = {
  summaryOnly:
    'This past trip only keeps a summary, so it has no expenses or plans. Use Edit trip to change its total.',
  noTrip: 'Create a trip first, then quick-add expenses and plans to it.',
} as const;

/** Opens quick add for the route's trip, else the trip start-up would open. */
export function openQuickAdd(): void {
  const r = route.value;
  const current = r.name === 'trip' ? db.get('trip', r.tripId) : undefined;
  if (current && current.deleted_at === null && current.summary_only === 1) {
    toast.info(QUICK_ADD_TEXT.summaryOnly);
    return;
  }
  const target =
    current && current.deleted_at === null ? current : chooseTrip(db.live('trip'), today.value);
  if (!target) {
    toast.info(QUICK_ADD_TEXT.noTrip);
    return;
  }
  const onPlanTab = r.name === 'trip' && r.tripId === target.id && r.tab === 'itinerary' && r.day !== undefined;
  quickAdd.value = onPlanTab ? { tripId: target.id, day: r.day! } : { tripId: target.id };
}
