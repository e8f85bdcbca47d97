// The trip's Home tab: figures, readiness, what to do next, today, the days, the journey,
// notes from earlier trips, the first steps of a new trip, and the wrap-up after the trip.
import { NotificationOffer } from '../phone/NotificationsSection';
import { computed } from '@preact/signals';
import { useMemo, useState } from 'preact/hooks';
import { now, today } from '../../app/clock';
import { itemDialog, print, shareDialog } from '../../app/dialogs';
import { openTrip, type TripRoute } from '../../app/router';
import { Button } from '../../components/Button';
import { Icon } from '../../components/icons';
import { NEXT_STEPS_TEXT, THREE_STEPS, todayView, type DayRow, type Step, type TodayEntry } from '../../domain/home';
import type { JourneySummary } from '../../domain/journey-summary';
import { formatAmount } from '../../domain/money';
import { BOOKING_LABELS } from '../../domain/plans';
import type { CityRow, Id, ItemRow, TripRow } from '../../domain/records';
import { dateText, dayText, wholeDayText } from '../../domain/time';
import { CALENDAR_TEXT } from '../../domain/calendar';
import { SHARE_TEXT } from '../../domain/share';
import { runFix } from '../plan/actions';
import { citiesById, clock, homeModel, homeZone, numberFormat, placesOfTrip, type HomeModel } from './model';
import { WrapUp } from './WrapUp';
import './home.css';

export const HOME_TEXT = {
  cost: 'Trip cost',
  perPerson: 'a person',
  paid: 'Paid so far',
  bookings: 'Bookings done',
  bookingsOf: (done: number, total: number) => `${done} of ${total}`,
  ready: (n: number) => `${n}% ready to go`,
  readyHeading: 'Readiness',
  allDone: 'Done',
  today: 'Today',
  anyTime: 'any time',
  now: 'Now',
  next: 'Next',
  tonight: 'Tonight:',
  checkIn: 'Check in',
  checkOut: 'Check out',
  dayUse: 'Day use',
  days: 'Your trip, day by day',
  day: (n: number) => `Day ${n}`,
  nothingPlanned: 'Nothing planned yet',
  journey: 'Your journey',
  nights: (n: number) => (n === 1 ? '1 night' : `${n} nights`),
  home: 'home',
  road: (km: number) => `about ${km} km by road`,
  notes: 'Notes from earlier trips',
  share: 'Share',
  fix: { edit: 'Open the plan', transfer: 'Add this journey', stay: 'Add a stay' } as Record<string, string>,
  show: 'Show',
  allSteps: (n: number) => `Show all ${n} steps`,
  moreDays: (n: number) => (n === 1 ? 'Show the last day' : `Show the other ${n} days`),
  summaryTotal: 'Approximate total',
  noTotal: 'No total added',
  places: 'Places',
  noPlaces: 'No places yet',
} as const;

function money(minor: number | null, currency: string): string {
  return minor === null ? '—' : formatAmount(minor, currency, { format: numberFormat.value });
}

function townName(id: Id | null, towns: ReadonlyMap<Id, CityRow>): string {
  return (id && towns.get(id)?.name) || 'Somewhere unknown';
}

function Figures({ m }: { m: HomeModel }) {
  const home = m.money.home;
  const f = m.figures;
  return (
    <dl class="home-figures">
      <div class="card home-figure">
        <dt>{HOME_TEXT.cost}</dt>
        <dd>{money(f.cost, home)}</dd>
      </div>
      <div class="card home-figure">
        <dt>{HOME_TEXT.perPerson}</dt>
        <dd>{money(f.perPerson, home)}</dd>
      </div>
      <div class="card home-figure">
        <dt>{HOME_TEXT.paid}</dt>
        <dd>{money(f.paid, home)}</dd>
      </div>
      <div class="card home-figure">
        <dt>{HOME_TEXT.bookings}</dt>
        <dd>{HOME_TEXT.bookingsOf(f.booked, f.toBookTotal)}</dd>
      </div>
    </dl>
  );
}

function Readiness({ m }: { m: HomeModel }) {
  const r = m.readiness;
  if (r.percent === null) return null;
  return (
    <section class="card home-card" aria-labelledby="home-ready">
      <h2 id="home-ready" class="home-ready-title">
        {HOME_TEXT.ready(r.percent)}
      </h2>
      <ul class="home-measures">
        {r.measures.map((x) => (
          <li key={x.key} class="home-measure">
            <div class="home-measure-head">
              <span>{x.label}</span>
              <span class="muted">{HOME_TEXT.bookingsOf(x.done, x.total)}</span>
            </div>
            <progress max={x.total} value={x.done} aria-label={`${x.label}: ${x.done} of ${x.total}`} />
            <p class="small muted">{x.left.length > 0 ? x.left.join(', ') : HOME_TEXT.allDone}</p>
          </li>
        ))}
      </ul>
    </section>
  );
}

function stepAction(tripId: Id, s: Step) {
  if (s.fix) {
    const fix = s.fix;
    return (
      <Button size="small" onClick={() => runFix(tripId, fix)}>
        {HOME_TEXT.fix[fix.type]}
      </Button>
    );
  }
  if (s.jump) {
    const j = s.jump;
    return (
      <Button size="small" variant="ghost" onClick={() => openTrip(tripId, j.tab, { ...(j.day ? { day: j.day } : {}), ...(j.focusItem ? { focusItem: j.focusItem } : {}) })}>
        {HOME_TEXT.show}
        <span class="visually-hidden">: {s.title}</span>
      </Button>
    );
  }
  return null;
}

// A long trip has many steps and days: the first ones show, the rest on request, so that
// opening Home stays quick.
const FIRST_STEPS = 8;
const FIRST_DAYS = 7;

function NextSteps({ m }: { m: HomeModel }) {
  const [all, setAll] = useState(false);
  return (
    <section class="card home-card" aria-labelledby="home-next">
      <h2 id="home-next">{NEXT_STEPS_TEXT.heading}</h2>
      {m.steps.length === 0 ? (
        <p class="muted">{NEXT_STEPS_TEXT.nothing}</p>
      ) : (
        <>
          <p class="small muted">{NEXT_STEPS_TEXT.lead}</p>
          <ol class="home-steps">
            {(all ? m.steps : m.steps.slice(0, FIRST_STEPS)).map((s) => (
              <li key={s.key} class={`home-step home-step-${s.kind}`}>
                <div>
                  <p class="home-step-title">{s.title}</p>
                  <p class="small muted">{s.detail}</p>
                </div>
                {stepAction(m.trip.id, s)}
              </li>
            ))}
          </ol>
          {!all && m.steps.length > FIRST_STEPS && (
            <Button size="small" variant="ghost" onClick={() => setAll(true)}>
              {HOME_TEXT.allSteps(m.steps.length)}
            </Button>
          )}
        </>
      )}
    </section>
  );
}

function entryWords(e: TodayEntry): string {
  if (e.role === 'check-in') return `${HOME_TEXT.checkIn}: ${e.plan.title}`;
  if (e.role === 'check-out') return `${HOME_TEXT.checkOut}: ${e.plan.title}`;
  if (e.role === 'day-use') return `${HOME_TEXT.dayUse}: ${e.plan.title}`;
  return e.plan.title;
}

function Today({ trip }: { trip: TripRow }) {
  const view = useMemo(
    () => computed(() => todayView(trip, homeModel(trip.id).value?.plans ?? [], citiesById.value, now.value, homeZone.value)),
    [trip],
  ).value;
  if (!view) return null;
  const c = clock.value;
  return (
    <section class="card home-card" aria-labelledby="home-today">
      <h2 id="home-today">
        {HOME_TEXT.today} <span class="muted home-sub">{wholeDayText(view.date)}</span>
      </h2>
      {view.current && (
        <p class="home-now">
          <strong>{view.running ? HOME_TEXT.now : HOME_TEXT.next}:</strong> {entryWords(view.current)}
          {view.current.time ? ` · ${c(view.current.time)}` : ''}
        </p>
      )}
      {view.entries.length === 0 ? (
        <p class="muted">{HOME_TEXT.nothingPlanned}</p>
      ) : (
        <ul class="home-entries">
          {view.entries.map((e) => (
            <li key={`${e.role}:${e.plan.id}`}>
              <span class="home-time">{e.time ? c(e.time) : HOME_TEXT.anyTime}</span> {entryWords(e)}
            </li>
          ))}
        </ul>
      )}
      {view.tonight && (
        <p>
          <strong>{HOME_TEXT.tonight}</strong> {view.tonight.title}
        </p>
      )}
    </section>
  );
}

function planLine(p: ItemRow, towns: ReadonlyMap<Id, CityRow>): string {
  const c = clock.value;
  const time = p.start_time_set ? `${c(p.start_local.slice(11, 16))} ` : '';
  if (p.type === 'flight' || p.type === 'transfer') {
    return `${time}${p.title} · ${townName(p.from_city_id, towns)} → ${townName(p.city_id, towns)}`;
  }
  return `${time}${p.title}`;
}

function Day({ d, towns }: { d: DayRow; towns: ReadonlyMap<Id, CityRow> }) {
  const stays = d.stays.filter((s) => s.role !== 'night');
  const staying = d.stays.find((s) => s.role === 'night');
  return (
    <li class="home-day">
      <div class="home-day-head">
        <h3>
          {HOME_TEXT.day(d.number)} <span class="muted home-sub">{dayText(d.date)}</span>
        </h3>
        {d.towns.length > 0 && <p class="home-day-towns">{d.towns.map((t) => townName(t, towns)).join(' → ')}</p>}
      </div>
      <ul class="home-day-list">
        {d.moves.map((p) => (
          <li key={p.id}>
            {planLine(p, towns)}
          </li>
        ))}
        {stays.map((s) => (
          <li key={`${s.role}:${s.plan.id}`}>
            {s.role === 'check-out' ? HOME_TEXT.checkOut : s.role === 'check-in' ? HOME_TEXT.checkIn : HOME_TEXT.dayUse}:{' '}
            {s.plan.title}
          </li>
        ))}
        {staying && (
          <li>
            {staying.plan.title} ({staying.night} of {staying.nights})
          </li>
        )}
        {d.plans.map((p) => (
          <li key={p.id}>
            {planLine(p, towns)}
          </li>
        ))}
        {d.gaps.map((g, i) => (
          <li key={`gap-${i}`} class="home-gap">
            {g}
          </li>
        ))}
        {d.moves.length + d.stays.length + d.plans.length + d.gaps.length === 0 && <li class="muted">{HOME_TEXT.nothingPlanned}</li>}
      </ul>
      {d.sun && <p class="small muted">{d.sun}</p>}
    </li>
  );
}

function Days({ m }: { m: HomeModel }) {
  const towns = citiesById.value;
  const [all, setAll] = useState(false);
  const shown = all ? m.days : m.days.slice(0, FIRST_DAYS);
  return (
    <section class="card home-card" aria-labelledby="home-days">
      <h2 id="home-days">{HOME_TEXT.days}</h2>
      <ol class="home-days">
        {shown.map((d) => (
          <Day key={d.date} d={d} towns={towns} />
        ))}
      </ol>
      {shown.length < m.days.length && (
        <Button size="small" variant="ghost" onClick={() => setAll(true)}>
          {HOME_TEXT.moreDays(m.days.length - shown.length)}
        </Button>
      )}
    </section>
  );
}

function Journey({ summary }: { summary: JourneySummary }) {
  const towns = citiesById.value;
  if (summary.stops.length < 2) return null;
  return (
    <section class="card home-card" aria-labelledby="home-journey">
      <h2 id="home-journey">{HOME_TEXT.journey}</h2>
      <ol class="home-journey">
        {summary.stops.map((s, i) => {
          const leg = summary.legs[i];
          return (
            <li key={i}>
              <p class="home-stop">
                <Icon name={s.home ? 'home' : 'pin'} size={16} /> {townName(s.town, towns)}
                {s.nights > 0 && <span class="muted"> · {HOME_TEXT.nights(s.nights)}</span>}
              </p>
              {leg && (
                <p class={leg.journey ? 'home-leg' : 'home-leg home-leg-missing'}>
                  {leg.mode}
                  {leg.state && ` · ${BOOKING_LABELS[leg.state]}`}
                  {leg.date && ` · ${dayText(leg.date)}`}
                  {leg.km !== null && ` · ${HOME_TEXT.road(leg.km)}`}
                </p>
              )}
            </li>
          );
        })}
      </ol>
    </section>
  );
}

function EarlierNotes({ notes }: { notes: TripRow[] }) {
  if (notes.length === 0) return null;
  return (
    <section class="card home-card" aria-labelledby="home-notes">
      <h2 id="home-notes">{HOME_TEXT.notes}</h2>
      <ul class="home-notes">
        {notes.map((t) => (
          <li key={t.id}>
            <p class="home-step-title">
              {t.name} <span class="muted home-sub">{dateText(t.start_date)}</span>
            </p>
            <p class="home-note-text">{t.wrap_note}</p>
          </li>
        ))}
      </ul>
    </section>
  );
}

function ThreeSteps({ trip }: { trip: TripRow }) {
  const [how, sleep, gaps] = THREE_STEPS.steps;
  return (
    <section class="card home-card" aria-labelledby="home-three">
      <h2 id="home-three">{THREE_STEPS.heading}</h2>
      <ol class="home-three">
        <li>
          <Button icon="plane" onClick={() => (itemDialog.value = { tripId: trip.id, kind: 'flight', day: trip.start_date })}>
            {how}
          </Button>
        </li>
        <li>
          <Button icon="bed" onClick={() => (itemDialog.value = { tripId: trip.id, kind: 'stay', day: trip.start_date })}>
            {sleep}
          </Button>
        </li>
        <li>
          <Button icon="calendar" onClick={() => openTrip(trip.id, 'itinerary', { day: trip.start_date })}>
            {gaps}
          </Button>
        </li>
      </ol>
    </section>
  );
}

function ShareRow({ trip }: { trip: TripRow }) {
  return (
    <div class="home-share" role="group" aria-label={HOME_TEXT.share}>
      <Button icon="copy" size="small" onClick={() => (shareDialog.value = { tripId: trip.id })}>
        {SHARE_TEXT.copy}
      </Button>
      <Button icon="list" size="small" onClick={() => (print.value = { tripId: trip.id })}>
        {SHARE_TEXT.print}
      </Button>
      <Button icon="calendar" size="small" onClick={() => (shareDialog.value = { tripId: trip.id, calendar: true })}>
        {CALENDAR_TEXT.button}
      </Button>
    </div>
  );
}

function SummaryTrip({ trip }: { trip: TripRow }) {
  const places = placesOfTrip(trip);
  return (
    <div class="home">
      <section class="card home-card">
        <h2>{HOME_TEXT.summaryTotal}</h2>
        <p class="home-big">{trip.summary_total_minor === null ? HOME_TEXT.noTotal : money(trip.summary_total_minor, trip.home_currency)}</p>
        <h2>{HOME_TEXT.places}</h2>
        <p>{places.length === 0 ? HOME_TEXT.noPlaces : places.map((c) => c.name).join(', ')}</p>
        {trip.notes.trim() !== '' && <p class="home-note-text">{trip.notes}</p>}
      </section>
    </div>
  );
}

export function HomeTab({ r }: { r: TripRoute }) {
  const m = homeModel(r.tripId).value;
  if (!m) return null;
  const trip = m.trip;
  if (trip.summary_only === 1) return <SummaryTrip trip={trip} />;
  const during = today.value >= trip.start_date && today.value <= trip.end_date;
  const ended = today.value > trip.end_date;
  return (
    <div class="home">
      <ShareRow trip={trip} />
      <NotificationOffer tripId={trip.id} />
      <Figures m={m} />
      {during && <Today trip={trip} />}
      {ended && <WrapUp trip={trip} plans={m.plans} />}
      <div class="home-columns">
        <div class="home-col">
          <NextSteps m={m} />
          {m.threeSteps && <ThreeSteps trip={trip} />}
          <Days m={m} />
        </div>
        <div class="home-col">
          <Readiness m={m} />
          <Journey summary={m.summary} />
          <EarlierNotes notes={m.notes} />
        </div>
      </div>
    </div>
  );
}

