// The Trips screen: "New trip" and "Add a past trip", the trip under way or next up as a large
// card, the other coming trips, past trips by year (a windowed list, as a lifetime of trips
// can be long), and "Recently deleted".
import { computed } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { today } from '../app/clock';
import { ask, fabAction, pastTripDialog, tripDialog } from '../app/dialogs';
import { openTrip } from '../app/router';
import * as toast from '../app/toasts';
import { Button } from '../components/Button';
import { Icon, TRIP_KIND_ICONS } from '../components/icons';
import { WindowedList } from '../components/Lists';
import type { TripRow } from '../domain/records';
import { rangeText } from '../domain/time';
import { binText, daysLeftInBin, TRIP_CARD_TEXT, TRIP_KIND_LABELS, tripSections } from '../domain/trips';
import { db, label } from '../store';
import { cardFigures } from './trips/figures';
import './trips/trips.css';

export const TRIPS_TEXT = {
  title: 'Trips',
  intro: 'Plan a trip in detail, keep track while you travel, and look back after.',
  newTrip: 'New trip',
  pastTrip: 'Add a past trip',
  pastTripHint: 'Just the dates, places and roughly what it cost',
  firstTitle: 'Plan your first trip',
  firstBody: 'Give it a name and dates. You can add the plan, budget and checklists after.',
  nextTitle: 'Where to next?',
  nextBody: 'No trip coming up. Start one with its name and dates; the plan, budget and checklists can come later.',
  pastTrips: 'Past trips',
  pastBadge: 'Past trip',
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

// The deleted trips, sorted again only when the trips change.
const binned = computed(() => binTrips(db.all('trip')));

export function RecentlyDeleted() {
  const [open, setOpen] = useState(false);
  const trips = binned.value;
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
        <ul class="bin-list" id="bin-list" aria-label="Deleted trips">
          {trips.map((t) => (
            <li key={t.id} class="bin-row">
              <div class="bin-row-text">
                <div class="bin-row-name">{t.name}</div>
                <div class="muted small">
                  {rangeText(t.start_date, t.end_date)} · {binText(daysLeftInBin(t.deleted_at!, day))}
                </div>
              </div>
              <div class="bin-row-actions">
                <Button size="small" icon="restore" onClick={() => restoreTrip(t)} aria-label={`${BIN_TEXT.restore} ${t.name}`}>
                  {BIN_TEXT.restore}
                </Button>
                <Button size="small" variant="quiet-danger" onClick={() => askDeleteForever(t)} aria-label={`${BIN_TEXT.forever}: ${t.name}`}>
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

const newTrip = () => (tripDialog.value = {});
const pastTrip = () => (pastTripDialog.value = {});

/** A trip's card: a button that opens the trip, with every figure of the trip. */
export function TripCard({ trip, large }: { trip: TripRow; large?: boolean }) {
  const f = cardFigures(trip.id).value;
  if (!f) return null;
  const kind = TRIP_KIND_LABELS[trip.kind] ?? TRIP_KIND_LABELS.other;
  return (
    <button
      type="button"
      class={large ? 'card trip-card trip-card-large' : 'card trip-card'}
      style={{ '--trip-color': trip.color } as Record<string, string>}
      onClick={() => openTrip(trip.id)}
    >
      <span class="trip-card-top">
        <span class="trip-card-name">{trip.name}</span>
        {f.toWrapUp && <span class="badge badge-warn">{TRIP_CARD_TEXT.toWrapUp}</span>}
        {trip.summary_only === 1 && <span class="badge">{TRIPS_TEXT.pastBadge}</span>}
      </span>
      <span class="trip-card-meta">
        <Icon name={TRIP_KIND_ICONS[trip.kind] ?? 'star'} size={16} label={kind} />
        <span>{f.dates}</span>
        <span aria-hidden="true">·</span>
        <span>{f.length}</span>
      </span>
      {trip.summary_only !== 1 && <span class="trip-card-phase">{f.phase}</span>}
      <span class="trip-card-places">{f.places}</span>
      <span class="trip-card-figures">
        {f.bookings && <span>{f.bookings}</span>}
        <span>{f.money}</span>
      </span>
    </button>
  );
}

/** One line of the past trips' list (every line has the same height for windowing). */
function PastLine({ trip }: { trip: TripRow }) {
  const f = cardFigures(trip.id).value;
  if (!f) return null;
  return (
    <button type="button" class="past-line" style={{ '--trip-color': trip.color } as Record<string, string>} onClick={() => openTrip(trip.id)}>
      <span class="past-line-head">
        <span class="past-line-name">{trip.name}</span>
        {f.toWrapUp && <span class="badge badge-warn">{TRIP_CARD_TEXT.toWrapUp}</span>}
        {trip.summary_only === 1 && <span class="badge">{TRIPS_TEXT.pastBadge}</span>}
      </span>
      <span class="past-line-meta">
        {f.dates} · {f.length} · {f.money}
        {f.bookings ? ` · ${f.bookings}` : ''}
      </span>
      <span class="past-line-places">{f.places}</span>
    </button>
  );
}

type PastEntry = { kind: 'year'; key: string; text: string } | { kind: 'trip'; key: string; trip: TripRow };

const PAST_ROW_HEIGHT = 84;

// The sections, worked out again only when the trips or the date change.
const sections = computed(() => tripSections(db.live('trip'), today.value));

function pastEntries(s: ReturnType<typeof tripSections<TripRow>>): PastEntry[] {
  const out: PastEntry[] = [];
  for (const year of s.past) {
    out.push({ kind: 'year', key: `y${year.year}`, text: year.heading });
    for (const t of year.trips) out.push({ kind: 'trip', key: t.id, trip: t });
  }
  return out;
}

const past = computed(() => pastEntries(sections.value));

function EmptyCard({ title, body, first }: { title: string; body: string; first: boolean }) {
  return (
    <div class="card empty trips-empty">
      <span class="icon-tile">
        <Icon name="suitcase" size={26} />
      </span>
      <h2>{title}</h2>
      <p>{body}</p>
      <div class="page-actions">
        <Button variant="primary" icon="plus" onClick={newTrip}>
          {TRIPS_TEXT.newTrip}
        </Button>
        {first && (
          <Button icon="suitcase" onClick={pastTrip}>
            {TRIPS_TEXT.pastTrip}
          </Button>
        )}
      </div>
    </div>
  );
}

export function TripList() {
  const s = sections.value;
  const entries = past.value;
  const none = s.featured === null && s.past.length === 0;

  useEffect(() => {
    fabAction.value = { label: TRIPS_TEXT.newTrip, icon: 'plus', run: newTrip };
    return () => {
      fabAction.value = null;
    };
  }, []);

  return (
    <div class="trips-screen">
      <div class="page-head">
        <div>
          <h1 class="page-title">{TRIPS_TEXT.title}</h1>
          <p>{TRIPS_TEXT.intro}</p>
        </div>
        <div class="page-actions">
          <Button icon="suitcase" onClick={pastTrip} aria-describedby="past-trip-hint">
            {TRIPS_TEXT.pastTrip}
          </Button>
          <Button variant="primary" icon="plus" class="trips-new" onClick={newTrip}>
            {TRIPS_TEXT.newTrip}
          </Button>
          <span id="past-trip-hint" class="trips-hint">
            {TRIPS_TEXT.pastTripHint}
          </span>
        </div>
      </div>
      {none ? (
        <EmptyCard title={TRIPS_TEXT.firstTitle} body={TRIPS_TEXT.firstBody} first />
      ) : (
        <>
          {s.featured ? (
            <section class="page-section trips-featured" aria-labelledby="featured-title">
              <h2 class="section-title" id="featured-title">
                {s.featured.heading}
              </h2>
              <TripCard trip={s.featured.trip} large />
            </section>
          ) : (
            <EmptyCard title={TRIPS_TEXT.nextTitle} body={TRIPS_TEXT.nextBody} first={false} />
          )}
          {s.coming.length > 0 && (
            <section class="page-section" aria-labelledby="coming-title">
              <h2 class="section-title" id="coming-title">
                {s.comingHeading}
              </h2>
              <div class="trip-grid">
                {s.coming.map((t) => (
                  <TripCard key={t.id} trip={t} />
                ))}
              </div>
            </section>
          )}
          {entries.length > 0 && (
            <section class="page-section" aria-labelledby="past-title">
              <h2 class="section-title" id="past-title">
                {TRIPS_TEXT.pastTrips}
              </h2>
              <WindowedList
                label={TRIPS_TEXT.pastTrips}
                class="past-list"
                items={entries}
                rowKey={(e) => e.key}
                rowHeight={PAST_ROW_HEIGHT}
                row={(e) =>
                  e.kind === 'year' ? (
                    <h3 class="past-year">{e.text}</h3>
                  ) : (
                    <PastLine trip={e.trip} />
                  )
                }
              />
            </section>
          )}
        </>
      )}
      <RecentlyDeleted />
    </div>
  );
}
