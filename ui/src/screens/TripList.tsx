// The Trips screen as far as the shell needs it: the live trips and "Recently deleted".
import { useEffect, useState } from 'preact/hooks';
import { today } from '../app/clock';
import { ask, fabAction, pastTripDialog, tripDialog } from '../app/dialogs';
import { openTrip } from '../app/router';
import * as toast from '../app/toasts';
import { Button } from '../components/Button';
import { Icon, TRIP_KIND_ICONS } from '../components/icons';
import type { TripRow } from '../domain/records';
import { db, label } from '../store';
import { binText, daysLeftInBin } from '../domain/trips';
import { rangeText } from '../domain/time';

export const TRIPS_TEXT = {
  title: 'Trips',
  intro: 'Plan a trip in detail, keep track while you travel, and look back after.',
  newTrip: 'New trip',
  pastTrip: 'Add a past trip',
  pastTripHint: 'Just the dates, places and roughly what it cost',
  firstTitle: 'Plan your first trip',
  firstBody: 'Give it a name and dates. You can add the plan, budget and checklists after.',
} as const;

export const BIN_TEXT = {
  title: (count: number) => `Recently deleted (${count})`,
  restore: 'Restore',
  forever: 'Delete forever',
  restored: (name: string) => `Restored ${name}.`,
  askTitle: (name: string) => `Delete “${name}” for good?`,
  askBody:
    'The trip and everything in it (plans, expenses, budgets and checklists) will be removed now. This can’t be undone. Backups taken before now still have it.',
  gone: (name: string) => `Deleted ${name} for good.`,
} as const;

/** Restores a deleted trip (undoable). */
export function restoreTrip(trip: TripRow): void {
  db.commit(label.trip.restored(trip.name), [db.patch('trip', trip.id, { deleted_at: null })], {
    announce: BIN_TEXT.restored(trip.name),
  });
}

/** Asks, then removes a deleted trip and everything in it for good. */
export function askDeleteForever(trip: TripRow): void {
  ask({
    title: BIN_TEXT.askTitle(trip.name),
    body: BIN_TEXT.askBody,
    confirmLabel: BIN_TEXT.forever,
    danger: true,
    run: () => {
      db.purgeTrip(trip.id);
      toast.info(BIN_TEXT.gone(trip.name));
    },
  });
}

/** The deleted trips, newest deletion first. */
export function binTrips(trips: readonly TripRow[]): TripRow[] {
  return trips
    .filter((t) => t.deleted_at !== null)
    .sort((a, b) => (a.deleted_at! < b.deleted_at! ? 1 : a.deleted_at! > b.deleted_at! ? -1 : 0));
}

export function RecentlyDeleted() {
  const [open, setOpen] = useState(false);
  const trips = binTrips(db.all('trip'));
  const day = today.value;
  if (trips.length === 0) return null;
  return (
    <section class="page-section card bin" aria-labelledby="bin-title">
      <h2 style={{ margin: 0 }}>
        <button
          type="button"
          class="bin-toggle"
          id="bin-title"
          aria-expanded={open}
          aria-controls="bin-list"
          onClick={() => setOpen(!open)}
        >
          <Icon name="trash" size={18} />
          {BIN_TEXT.title(trips.length)}
          <Icon name="chevronDown" size={18} class="chev" />
        </button>
      </h2>
      {open && (
        <ul class="bin-list" id="bin-list">
          {trips.map((t) => (
            <li key={t.id} class="bin-row">
              <div class="bin-row-text">
                <div class="bin-row-name">{t.name}</div>
                <div class="muted small">
                  {rangeText(t.start_date, t.end_date)} · {binText(daysLeftInBin(t.deleted_at!, day))}
                </div>
              </div>
              <div class="bin-row-actions">
                <Button size="small" icon="restore" onClick={() => restoreTrip(t)}>
                  {BIN_TEXT.restore}
                </Button>
                <Button size="small" variant="quiet-danger" onClick={() => askDeleteForever(t)}>
                  {BIN_TEXT.forever}
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function TripCard({ trip }: { trip: TripRow }) {
  return (
    <button
      type="button"
      class="card trip-card"
      style={{ '--trip-color': trip.color } as Record<string, string>}
      onClick={() => openTrip(trip.id)}
    >
      <span class="trip-card-name">{trip.name}</span>
      <span class="trip-card-meta">
        <Icon name={TRIP_KIND_ICONS[trip.kind] ?? 'star'} size={16} />
        {rangeText(trip.start_date, trip.end_date)}
        {trip.summary_only === 1 && <span class="badge">Past trip</span>}
      </span>
    </button>
  );
}

export function TripList() {
  const trips = [...db.live('trip')];
  const day = today.value;
  const coming = trips.filter((t) => t.end_date >= day).sort((a, b) => a.start_date.localeCompare(b.start_date));
  const past = trips.filter((t) => t.end_date < day).sort((a, b) => b.start_date.localeCompare(a.start_date));

  useEffect(() => {
    fabAction.value = { label: TRIPS_TEXT.newTrip, icon: 'plus', run: () => (tripDialog.value = {}) };
    return () => {
      fabAction.value = null;
    };
  }, []);

  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">{TRIPS_TEXT.title}</h1>
          <p>{TRIPS_TEXT.intro}</p>
        </div>
        <div class="page-actions">
          <Button icon="suitcase" title={TRIPS_TEXT.pastTripHint} onClick={() => (pastTripDialog.value = {})}>
            {TRIPS_TEXT.pastTrip}
          </Button>
          <Button variant="primary" icon="plus" onClick={() => (tripDialog.value = {})}>
            {TRIPS_TEXT.newTrip}
          </Button>
        </div>
      </div>
      {trips.length === 0 ? (
        <div class="card empty">
          <span class="icon-tile">
            <Icon name="suitcase" size={26} />
          </span>
          <h2>{TRIPS_TEXT.firstTitle}</h2>
          <p>{TRIPS_TEXT.firstBody}</p>
          <Button variant="primary" icon="plus" onClick={() => (tripDialog.value = {})}>
            {TRIPS_TEXT.newTrip}
          </Button>
        </div>
      ) : (
        <>
          {coming.length > 0 && (
            <section class="page-section" aria-label="Coming up">
              <div class="trip-grid">
                {coming.map((t) => (
                  <TripCard key={t.id} trip={t} />
                ))}
              </div>
            </section>
          )}
          {past.length > 0 && (
            <section class="page-section" aria-labelledby="past-title">
              <h2 class="section-title" id="past-title">
                Past trips
              </h2>
              <div class="trip-grid">
                {past.map((t) => (
                  <TripCard key={t.id} trip={t} />
                ))}
              </div>
            </section>
          )}
        </>
      )}
      <RecentlyDeleted />
    </div>
  );
}
