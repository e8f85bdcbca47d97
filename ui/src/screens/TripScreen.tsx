// A trip's screen inside the shell: its header, the tabs (wide layout) and the tab's content.
import type { ComponentType } from 'preact';
import { today } from '../app/clock';
import { ask, duplicateDialog, pastTripDialog, tripDialog } from '../app/dialogs';
import { phone } from '../app/layout';
import { go, route, switchTab, type TripRoute, type TripTab } from '../app/router';
import { Button } from '../components/Button';
import { Icon, TRIP_KIND_ICONS } from '../components/icons';
import { Menu } from '../components/Menu';
import type { TripRow } from '../domain/records';
import { changeKind } from '../domain/trip-edits';
import { lengthText, phaseText, TRIP_KIND_LABELS, TRIP_KINDS } from '../domain/trips';
import { announce, db, label } from '../store';
import { rangeText } from '../domain/time';
import { cardFigures } from './trips/figures';
import { ChecklistsTab } from './checklists/ChecklistsTab';
import { HomeTab } from './home/HomeTab';
import { MoneyTab } from './money/MoneyTab';
import { TripStatsTab } from './money/TripStatsTab';
import { PlanTab } from './plan/PlanTab';

/** The tab names of the wide layout, in order. */
export const TAB_TITLES: Record<TripTab, string> = {
  overview: 'Home',
  itinerary: 'Plan',
  money: 'Money',
  checklists: 'Before you go',
  stats: 'Stats',
};

export const TRIP_TEXT = {
  missingTitle: 'This trip isn’t available',
  missingBody: 'It may have been deleted. Check Recently deleted on the Trips screen.',
  goToTrips: 'Go to Trips',
  deleteTitle: 'Delete this trip?',
  deleteBody: (name: string) =>
    `“${name}” and everything in it will move to Recently deleted on the Trips screen. You can restore it for 30 days.`,
  deleteLabel: 'Delete trip',
} as const;

/** Asks, then moves the trip to Recently deleted (undoable) and goes to Trips. */
export function askDeleteTrip(trip: TripRow): void {
  ask({
    title: TRIP_TEXT.deleteTitle,
    body: TRIP_TEXT.deleteBody(trip.name),
    confirmLabel: TRIP_TEXT.deleteLabel,
    danger: true,
    run: () => {
      db.commit(label.trip.deleted(trip.name), [db.softDelete('trip', trip.id)], {
        announce: announce.deletedTrip(trip.name),
      });
      go({ name: 'trips' });
    },
  });
}

/** Opens the trip's own dialog for editing (the past trip dialog for a summary), and duplication. */
export const editTrip = (trip: TripRow) => {
  if (trip.summary_only === 1) pastTripDialog.value = { tripId: trip.id };
  else tripDialog.value = { tripId: trip.id };
};
export const duplicateTrip = (trip: TripRow) => (duplicateDialog.value = { tripId: trip.id });

/** Makes the trip another kind, as one undoable change. */
export function setTripKind(trip: TripRow, kind: TripRow['kind']): void {
  const result = changeKind(db, trip, kind);
  if (result?.ok) db.commit(result.label, result.changes);
}

/** The kind menu: the trip's kind as a button, the kinds as choices. */
export function KindMenu({ trip }: { trip: TripRow }) {
  const current = TRIP_KIND_LABELS[trip.kind] ?? TRIP_KIND_LABELS.other;
  return (
    <Menu
      label={`Kind: ${current}`}
      textButton
      current={current}
      button={
        <>
          <Icon name={TRIP_KIND_ICONS[trip.kind] ?? 'star'} size={16} />
          {`Kind: ${current}`}
        </>
      }
      items={TRIP_KINDS.map((k) => ({ label: TRIP_KIND_LABELS[k], icon: TRIP_KIND_ICONS[k], run: () => setTripKind(trip, k) }))}
    />
  );
}

/** The trip's dates, length and where it stands today (or, for a summary, its total). */
export function TripFacts({ trip }: { trip: TripRow }) {
  const f = cardFigures(trip.id).value;
  const parts = [rangeText(trip.start_date, trip.end_date), lengthText(trip.start_date, trip.end_date)];
  if (trip.summary_only === 1) parts.push(f?.money ?? '');
  else parts.push(phaseText(trip, today.value));
  return <p class="meta trip-facts">{parts.filter(Boolean).join(' · ')}</p>;
}

export function TripUnavailable() {
  return (
    <div class="card empty">
      <span class="icon-tile">
        <Icon name="suitcase" size={26} />
      </span>
      <h1 class="display">{TRIP_TEXT.missingTitle}</h1>
      <p>{TRIP_TEXT.missingBody}</p>
      <Button variant="primary" onClick={() => go({ name: 'trips' })}>
        {TRIP_TEXT.goToTrips}
      </Button>
    </div>
  );
}

/** The screen of each tab; each lives in its own folder. */
const TAB_SCREENS: Record<TripTab, ComponentType<{ r: TripRoute }>> = {
  overview: HomeTab,
  itinerary: PlanTab,
  money: MoneyTab,
  checklists: ChecklistsTab,
  stats: TripStatsTab,
};

export function TripScreen({ r }: { r: TripRoute }) {
  const trip = db.get('trip', r.tripId);
  if (!trip || trip.deleted_at !== null) return <TripUnavailable />;
  const wide = !phone.value;
  const tabs = (Object.keys(TAB_TITLES) as TripTab[]).filter((t) => trip.summary_only !== 1 || t === 'overview');
  const Tab = TAB_SCREENS[r.tab];
  return (
    <div>
      {wide ? (
        <div class="trip-head" style={{ '--trip-color': trip.color } as Record<string, string>}>
          <div>
            <h1 class="trip-title">{trip.name}</h1>
            <TripFacts trip={trip} />
          </div>
          <div class="page-actions">
            <KindMenu trip={trip} />
            <Button icon="edit" onClick={() => editTrip(trip)}>
              Edit trip
            </Button>
            {trip.summary_only !== 1 && (
              <Button icon="copy" onClick={() => duplicateTrip(trip)}>
                Duplicate
              </Button>
            )}
            <Button icon="trash" variant="quiet-danger" onClick={() => askDeleteTrip(trip)}>
              Delete trip
            </Button>
          </div>
        </div>
      ) : (
        <div class="trip-head trip-head-narrow">
          <TripFacts trip={trip} />
          <KindMenu trip={trip} />
        </div>
      )}
      {wide && (
        <div class="tabs" role="tablist" aria-label="Trip sections">
          {tabs.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              class="tab"
              id={`tab-${t}`}
              aria-selected={r.tab === t}
              aria-controls="trip-panel"
              tabIndex={r.tab === t ? 0 : -1}
              onClick={() => switchTab(t)}
              onKeyDown={(e) => {
                if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
                e.preventDefault();
                const i = tabs.indexOf(t) + (e.key === 'ArrowRight' ? 1 : -1);
                const next = tabs[(i + tabs.length) % tabs.length]!;
                switchTab(next);
                document.getElementById(`tab-${next}`)?.focus();
              }}
            >
              {TAB_TITLES[t]}
            </button>
          ))}
        </div>
      )}
      <div id="trip-panel" role="tabpanel" aria-labelledby={wide ? `tab-${r.tab}` : undefined} data-route={route.value.name}>
        <Tab r={r} />
      </div>
    </div>
  );
}
