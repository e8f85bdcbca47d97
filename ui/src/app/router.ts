// Where the user is. The route lives only in memory; there is no URL routing.
import { signal } from '@preact/signals';

export type TripTab = 'overview' | 'itinerary' | 'money' | 'checklists' | 'stats';
export type SettingsSection = 'people' | 'prefs' | 'backup' | 'sync' | 'reminders';

/** Markers of the money tab's filter besides a category id. */
export type CategoryFilter = string; // a category id, or '__before', '__after', '__none'

export interface TripRoute {
  name: 'trip';
  tripId: string;
  tab: TripTab;
  day?: string;
  focusItem?: string;
  filterCat?: CategoryFilter;
}

export type Route =
  | { name: 'trips' }
  | TripRoute
  | { name: 'stats' }
  | { name: 'templates'; templateId?: string }
  | { name: 'settings'; section?: SettingsSection };

export const TRIP_TABS: readonly TripTab[] = ['overview', 'itinerary', 'money', 'checklists', 'stats'];

/** The current route. */
export const route = signal<Route>({ name: 'trips' });

/**
 * Which screen a route shows: moving along a screen's own tabs (Settings' sections) or to a
 * day or plan of the same trip tab keeps the screen, and so its scroll position and focus.
 */
export function screenKey(r: Route): string {
  return r.name === 'trip' ? `trip:${r.tripId}:${r.tab}` : r.name;
}

/** Goes to a route. */
export function go(to: Route): void {
  route.value = to;
}

export interface OpenTripOptions {
  day?: string;
  focusItem?: string;
  filterCat?: CategoryFilter;
}

/** Opens a trip on a tab (default Home), optionally on a day, a plan to focus or a category filter. */
export function openTrip(tripId: string, tab: TripTab = 'overview', options: OpenTripOptions = {}): void {
  const next: TripRoute = { name: 'trip', tripId, tab };
  if (options.day !== undefined) next.day = options.day;
  if (options.focusItem !== undefined) next.focusItem = options.focusItem;
  if (options.filterCat !== undefined) next.filterCat = options.filterCat;
  route.value = next;
}

/** Switches the open trip's tab, keeping its day. */
export function switchTab(tab: TripTab): void {
  const r = route.value;
  if (r.name !== 'trip') return;
  openTrip(r.tripId, tab, r.day !== undefined ? { day: r.day } : {});
}

/** The trip id of the current route, or null. */
export function tripId(): string | null {
  const r = route.value;
  return r.name === 'trip' ? r.tripId : null;
}
