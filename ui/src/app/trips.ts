// Which trip the user most likely wants, and quick add's target.
import { QUICK_ADD_TEXT as QUICK_ADD_RULE_TEXT, quickAddTarget } from '../domain/quickadd';
import { chooseTrip } from '../domain/trips';
import { db } from '../store';
import { today } from './clock';
import { quickAdd } from './dialogs';
import { route } from './router';
import * as toast from './toasts';

export { chooseTrip };

export const QUICK_ADD_TEXT = {
  summaryOnly: QUICK_ADD_RULE_TEXT.summaryOnly,
  noTrip: QUICK_ADD_RULE_TEXT.noTrip,
} as const;

/** Opens quick add for the route's trip, else the trip start-up would open. */
export function openQuickAdd(): void {
  const r = route.value;
  const target = quickAddTarget(
    r.name === 'trip' ? { tripId: r.tripId, tab: r.tab, day: r.day ?? null } : { tripId: null, tab: null, day: null },
    db.all('trip'),
    today.value,
  );
  if (!target.ok) {
    toast.info(target.message);
    return;
  }
  quickAdd.value = target.day !== null ? { tripId: target.tripId, day: target.day } : { tripId: target.tripId };
}
