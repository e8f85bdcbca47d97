// Your travels: every trip that has started, in figures, per year, on the world map and as
// lists of places and countries, with the year's recap and the trips missing information.
import { computed } from '@preact/signals';
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { openTrip } from '../../app/router';
import { Button } from '../../components/Button';
import { WindowedList } from '../../components/Lists';
import { WorldMap, type MapPlace } from '../../components/WorldMap';
import { HISTORY_TEXT, travelHistory, type History } from '../../domain/history';
import { placeKey } from '../../domain/home';
import { formatAmount } from '../../domain/money';
import type { CityRow } from '../../domain/records';
import { dateText } from '../../domain/time';
import { countryName } from '../../domain/towns';
import { db } from '../../store';
import { citiesById, numberFormat } from '../home/model';
import './travels.css';

export const TRAVELS_TEXT = {
  lead: 'Every trip you’ve taken, in figures and on the map.',
  empty: 'Your travels fill in once a trip has started.',
  emptyHint: 'Trips you took before Trekmoor can be added from Trips with “Add a past trip”.',
  trips: 'Trips',
  comingUp: (n: number) => `${n} coming up`,
  countries: 'Countries',
  places: 'Places',
  daysAway: 'Days away',
  perYear: 'Year by year',
  year: 'Year',
  spent: 'Spent',
  other: 'In other currencies',
  longest: 'Longest trip',
  mostSpent: 'Most spent',
  days: (n: number) => (n === 1 ? '1 day' : `${n} days`),
  recapSoFar: (y: number) => `${y} so far`,
  recapYear: (y: number) => `Your ${y}`,
  newPlaces: 'New places',
  map: 'On the map',
  asTable: 'Show places as a list',
  asMap: 'Show the map',
  place: 'Place',
  country: 'Country',
  firstVisit: 'First visit',
  tripsThere: (n: number) => (n === 1 ? '1 trip' : `${n} trips`),
  placesThere: (n: number) => (n === 1 ? '1 place' : `${n} places`),
  firstOn: (date: string, trip: string) => `first ${date}, ${trip}`,
} as const;

const history = computed<History>(() =>
  travelHistory({
    trips: db.live('trip'),
    plans: db.live('item'),
    places: db.live('trip_place'),
    cities: citiesById.value,
    expenses: db.live('expense'),
    rates: db.live('rate'),
    forex: db.live('forex'),
    budgets: db.live('budget'),
    links: db.live('trip_traveller'),
    people: db.all('person'),
    categories: db.all('category'),
    homeCurrency: db.setting('home_currency', 'INR') || 'INR',
    today: today.value,
  }),
);

const homeCurrency = computed(() => db.setting('home_currency', 'INR') || 'INR');

/** The places on the map: each place once, with its trips, and the home town. */
const mapPlaces = computed<MapPlace[]>(() => {
  const h = history.value;
  const home: CityRow | undefined = citiesById.value.get(db.setting('home_city', ''));
  const out: MapPlace[] = h.places
    .filter((p) => !home || p.key !== placeKey(home))
    .map((p) => ({ key: p.key, name: p.name, country: p.country, lat: p.town.lat, lon: p.town.lon, trips: p.trips }));
  if (home) out.push({ key: placeKey(home), name: home.name, country: home.country, lat: home.lat, lon: home.lon, trips: 0, home: true });
  return out;
});

function money(minor: number, currency: string): string {
  return formatAmount(minor, currency, { format: numberFormat.value, decimals: 'never' });
}

function Figures({ h }: { h: History }) {
  const days = h.years.reduce((s, y) => s + y.days, 0);
  return (
    <dl class="travels-figures">
      <div class="card travels-figure">
        <dt>{TRAVELS_TEXT.trips}</dt>
        <dd>{h.started.length}</dd>
        {h.upcoming > 0 && <p class="small muted">{TRAVELS_TEXT.comingUp(h.upcoming)}</p>}
      </div>
      <div class="card travels-figure">
        <dt>{TRAVELS_TEXT.countries}</dt>
        <dd>{h.countries.length}</dd>
      </div>
      <div class="card travels-figure">
        <dt>{TRAVELS_TEXT.places}</dt>
        <dd>{h.places.length}</dd>
      </div>
      <div class="card travels-figure">
        <dt>{TRAVELS_TEXT.daysAway}</dt>
        <dd>{days}</dd>
      </div>
    </dl>
  );
}

function Recap({ h }: { h: History }) {
  const r = h.recap;
  if (!r) return null;
  const home = homeCurrency.value;
  return (
    <section class="card travels-card travels-recap" aria-labelledby="travels-recap">
      <h2 id="travels-recap">{r.soFar ? TRAVELS_TEXT.recapSoFar(r.year) : TRAVELS_TEXT.recapYear(r.year)}</h2>
      <dl class="travels-recap-list">
        <div>
          <dt>{TRAVELS_TEXT.trips}</dt>
          <dd>{r.trips}</dd>
        </div>
        <div>
          <dt>{TRAVELS_TEXT.daysAway}</dt>
          <dd>{r.days}</dd>
        </div>
        <div>
          <dt>{TRAVELS_TEXT.places}</dt>
          <dd>{r.places}</dd>
        </div>
        <div>
          <dt>{TRAVELS_TEXT.newPlaces}</dt>
          <dd>{r.newPlaces}</dd>
        </div>
        <div>
          <dt>{TRAVELS_TEXT.countries}</dt>
          <dd>{r.countries}</dd>
        </div>
        <div>
          <dt>{TRAVELS_TEXT.spent}</dt>
          <dd>{money(r.spent, home)}</dd>
        </div>
      </dl>
    </section>
  );
}

function Years({ h }: { h: History }) {
  const home = homeCurrency.value;
  return (
    <section class="card travels-card" aria-labelledby="travels-years">
      <h2 id="travels-years">{TRAVELS_TEXT.perYear}</h2>
      <table class="travels-table">
        <thead>
          <tr>
            <th scope="col">{TRAVELS_TEXT.year}</th>
            <th scope="col" class="num">
              {TRAVELS_TEXT.trips}
            </th>
            <th scope="col" class="num">
              {TRAVELS_TEXT.daysAway}
            </th>
            <th scope="col" class="num">
              {TRAVELS_TEXT.spent}
            </th>
            <th scope="col">{TRAVELS_TEXT.other}</th>
          </tr>
        </thead>
        <tbody>
          {h.years.map((y) => (
            <tr key={y.year}>
              <th scope="row">{y.year}</th>
              <td class="num">{y.trips}</td>
              <td class="num">{y.days}</td>
              <td class="num">{money(y.spent, home)}</td>
              <td>{y.other.map((o) => money(o.amount, o.currency)).join(', ') || '—'}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p class="small muted">{HISTORY_TEXT.spendingNote}</p>
    </section>
  );
}

function Records({ h }: { h: History }) {
  if (!h.longest && !h.mostSpent) return null;
  return (
    <section class="card travels-card" aria-label={`${TRAVELS_TEXT.longest}, ${TRAVELS_TEXT.mostSpent}`}>
      <dl class="travels-records">
        {h.longest && (
          <div>
            <dt>{TRAVELS_TEXT.longest}</dt>
            <dd>
              <Button variant="ghost" size="small" onClick={() => openTrip(h.longest!.trip.id)}>
                {h.longest.trip.name}
              </Button>{' '}
              {TRAVELS_TEXT.days(h.longest.days)}
            </dd>
          </div>
        )}
        {h.mostSpent && (
          <div>
            <dt>{TRAVELS_TEXT.mostSpent}</dt>
            <dd>
              <Button variant="ghost" size="small" onClick={() => openTrip(h.mostSpent!.trip.id)}>
                {h.mostSpent.trip.name}
              </Button>{' '}
              {money(h.mostSpent.amount, h.mostSpent.currency)}
            </dd>
          </div>
        )}
      </dl>
    </section>
  );
}

function Places({ h }: { h: History }) {
  const [list, setList] = useState(false);
  return (
    <section class="card travels-card" aria-labelledby="travels-map">
      <div class="travels-head">
        <h2 id="travels-map">{TRAVELS_TEXT.map}</h2>
        <Button size="small" variant="ghost" aria-pressed={list} onClick={() => setList(!list)}>
          {list ? TRAVELS_TEXT.asMap : TRAVELS_TEXT.asTable}
        </Button>
      </div>
      {list ? (
        <WindowedList
          label={TRAVELS_TEXT.places}
          items={h.places}
          rowKey={(p) => p.key}
          rowHeight={52}
          height={Math.min(420, Math.max(52, h.places.length * 52))}
          empty={TRAVELS_TEXT.empty}
          row={(p) => (
            <div class="travels-place">
              <span class="travels-place-name">
                {p.name}, {countryName(p.country)}
              </span>
              <span class="small muted">
                {TRAVELS_TEXT.firstOn(dateText(p.first), p.firstTrip.name)} · {TRAVELS_TEXT.tripsThere(p.trips)}
              </span>
            </div>
          )}
        />
      ) : (
        <WorldMap places={mapPlaces.value} />
      )}
    </section>
  );
}

function Countries({ h }: { h: History }) {
  if (h.countries.length === 0) return null;
  return (
    <section class="card travels-card" aria-labelledby="travels-countries">
      <h2 id="travels-countries">{TRAVELS_TEXT.countries}</h2>
      <table class="travels-table">
        <thead>
          <tr>
            <th scope="col">{TRAVELS_TEXT.country}</th>
            <th scope="col">{TRAVELS_TEXT.firstVisit}</th>
            <th scope="col" class="num">
              {TRAVELS_TEXT.trips}
            </th>
            <th scope="col" class="num">
              {TRAVELS_TEXT.places}
            </th>
          </tr>
        </thead>
        <tbody>
          {h.countries.map((c) => (
            <tr key={c.code}>
              <th scope="row">{countryName(c.code)}</th>
              <td>
                {dateText(c.first)}, {c.firstTrip.name}
              </td>
              <td class="num">{c.trips}</td>
              <td class="num">{c.places}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function Quality({ h }: { h: History }) {
  if (h.quality.length === 0) return null;
  return (
    <section class="card travels-card" aria-labelledby="travels-quality">
      <h2 id="travels-quality">{HISTORY_TEXT.missing}</h2>
      <ul class="travels-quality">
        {h.quality.map((q) => (
          <li key={q.trip.id}>
            <Button variant="ghost" size="small" onClick={() => openTrip(q.trip.id)}>
              {q.trip.name}
            </Button>
            <ul>
              {q.notes.map((n, i) => (
                <li key={i} class="small">
                  {n}
                </li>
              ))}
            </ul>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function TravelsScreen() {
  const h = history.value;
  return (
    <div class="travels">
      <div class="page-head">
        <div>
          <h1 class="page-title">{HISTORY_TEXT.title}</h1>
          <p>{TRAVELS_TEXT.lead}</p>
        </div>
      </div>
      {h.started.length === 0 ? (
        <div class="card empty">
          <p>{TRAVELS_TEXT.empty}</p>
          <p class="muted">{TRAVELS_TEXT.emptyHint}</p>
        </div>
      ) : (
        <>
          <Recap h={h} />
          <Figures h={h} />
          <Places h={h} />
          <div class="travels-columns">
            <Years h={h} />
            <Records h={h} />
          </div>
          <Countries h={h} />
          <Quality h={h} />
        </>
      )}
    </div>
  );
}

