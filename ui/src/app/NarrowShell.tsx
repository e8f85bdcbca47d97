// The narrow layout (windows 839 px wide or less, and phones): a header with the title and the
// "More" menu, the trip's tab bar, and the floating button of the current screen.
import { useEffect, useRef } from 'preact/hooks';
import { Icon, type IconName } from '../components/icons';
import { Menu, type MenuEntry } from '../components/Menu';
import { DialogHost } from '../screens/DialogHost';
import { RouteScreen, routeTitle } from '../screens';
import { askDeleteTrip, duplicateTrip, editTrip } from '../screens/TripScreen';
import { muteMenuEntry } from '../screens/phone/NotificationsSection';
import { db } from '../store';
import { today } from './clock';
import { fabAction } from './dialogs';
import { tabbed } from './layout';
import { go, openTrip, route, screenKey, switchTab, type Route, type TripTab } from './router';
import { openQuickAdd } from './trips';

/** Inside a trip, a screen that sets no floating button of its own offers quick add there. */
const QUICK_ADD_FAB = { label: 'Quick add', icon: 'bolt', run: openQuickAdd } as const;

export const NARROW_TABS: ReadonlyArray<{ tab: TripTab; text: string; icon: IconName }> = [
  { tab: 'overview', text: 'Home', icon: 'home' },
  { tab: 'itinerary', text: 'Plan', icon: 'calendar' },
  { tab: 'money', text: 'Money', icon: 'wallet' },
  { tab: 'checklists', text: 'Pack', icon: 'checklist' },
  { tab: 'stats', text: 'Stats', icon: 'chart' },
];

/**
 * A tap on the tab that is already showing: the screen may take it (by cancelling the
 * `trekmoor:retap` event); else scroll to the top, or from Home go to Trips when already there.
 */
export function retap(tab: TripTab): void {
  const event = new CustomEvent('trekmoor:retap', { detail: tab, cancelable: true });
  if (!window.dispatchEvent(event)) return;
  if (window.scrollY > 4) window.scrollTo({ top: 0, behavior: 'smooth' });
  else if (tab === 'overview') go({ name: 'trips' });
}

// Vibration on route changes: 10 ms, at most once per 150 ms, only after the user interacted.
let lastBuzz = 0;
function buzz(): void {
  const activated = (navigator as Navigator & { userActivation?: { hasBeenActive: boolean } }).userActivation;
  if (!activated?.hasBeenActive || typeof navigator.vibrate !== 'function') return;
  const at = Date.now();
  if (at - lastBuzz < 150) return;
  lastBuzz = at;
  navigator.vibrate(10);
}

export function NarrowShell() {
  const r = route.value;
  const trip = r.name === 'trip' ? db.get('trip', r.tripId) : undefined;
  const liveTrip = trip && trip.deleted_at === null ? trip : undefined;
  const showTabs = r.name === 'trip' && liveTrip !== undefined && liveTrip.summary_only !== 1;
  const ended = liveTrip !== undefined && liveTrip.end_date < today.value;
  const tabs = NARROW_TABS.filter((t) => t.tab !== 'stats' || ended || (r.name === 'trip' && r.tab === 'stats'));
  const first = useRef(true);

  useEffect(() => {
    tabbed.value = showTabs;
  }, [showTabs]);
  useEffect(() => () => void (tabbed.value = false), []);

  // Every route change: back to the top and a short buzz (the fade is the content's animation).
  const key = screenKey(r);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    window.scrollTo(0, 0);
    buzz();
  }, [key]);

  const allScreens: MenuEntry[] = [
    { label: 'Trips', icon: 'suitcase', run: () => go({ name: 'trips' }) },
    { label: 'Your travels', icon: 'chart', run: () => go({ name: 'stats' }) },
    { label: 'Templates', icon: 'list', run: () => go({ name: 'templates' }) },
    { label: 'Settings', icon: 'gear', run: () => go({ name: 'settings' }) },
  ];
  const screens = allScreens.filter((e) => !(r.name === 'trips' && e.label === 'Trips'));
  // Phone kind: mute or unmute the trip's notifications.
  const mute = liveTrip && db.status.android.value ? muteMenuEntry(liveTrip.id) : null;
  const tripEntries: Array<MenuEntry | null> = liveTrip
    ? [
        { label: 'Edit trip', icon: 'edit', run: () => editTrip(liveTrip) },
        ...(liveTrip.summary_only !== 1
          ? [
              { label: 'Trip stats', icon: 'chart' as const, run: () => openTrip(liveTrip.id, 'stats') },
              { label: 'Duplicate this trip', icon: 'copy' as const, run: () => duplicateTrip(liveTrip) },
              ...(mute ? [{ label: mute.label, icon: 'alert' as const, run: mute.run }] : []),
            ]
          : []),
        { label: 'Delete this trip', icon: 'trash', danger: true, run: () => askDeleteTrip(liveTrip) },
        null,
      ]
    : [];
  const fab = fabAction.value ?? (r.name === 'trip' ? QUICK_ADD_FAB : null);

  return (
    <div class="narrow">
      <header class="narrow-header">
        {r.name === 'trip' && (
          <button type="button" class="btn btn-ghost btn-small" onClick={() => go({ name: 'trips' })}>
            <Icon name="back" size={18} />
            All trips
          </button>
        )}
        <h1 class="narrow-title">{routeTitle(r)}</h1>
        <Menu label="More" items={[...tripEntries, ...screens]} />
      </header>
      <main class="narrow-content route-in" key={key} id="main">
        <RouteScreen route={r} />
      </main>
      {showTabs && r.name === 'trip' && (
        <nav class="tabbar" aria-label="Trip sections">
          {tabs.map((t) => (
            <button
              key={t.tab}
              type="button"
              class="tabbar-tab"
              aria-current={r.tab === t.tab ? 'page' : undefined}
              onClick={() => (r.tab === t.tab ? retap(t.tab) : switchTab(t.tab))}
            >
              <Icon name={t.icon} size={22} />
              {t.text}
            </button>
          ))}
        </nav>
      )}
      {fab && (
        <button type="button" class="fab" onClick={fab.run}>
          <Icon name={(fab.icon as IconName | undefined) ?? 'plus'} size={20} />
          {fab.label}
        </button>
      )}
      <DialogHost />
    </div>
  );
}
