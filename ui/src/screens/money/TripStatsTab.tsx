// The trip's Stats tab: spending before, during and after the trip and per day, charts by
// category, by day (stays spread over their nights) with the running total against the budget,
// by place and by how it was paid, and the largest expenses. Every chart has a table.
import { openTrip, type TripRoute } from '../../app/router';
import { BarChart, ColumnChart, LineChart } from '../../components/Charts';
import { categoryBars, daySeries, methodBars, placeBars } from '../../domain/money-charts';
import { STATS_TEXT } from '../../domain/money-stats';
import { dayText } from '../../domain/time';
import { categoryOf, compact, money, moneyModel, statsModel } from './model';
import './money.css';

export const STATS_TAB_TEXT = {
  title: 'Spending',
  total: 'Spent in all',
  before: 'Before the trip',
  during: 'During the trip',
  after: 'After the trip',
  perDay: 'A day, during the trip',
  byCategory: 'By category',
  categoryNote: 'Everything the trip costs: bookings, paid or still to pay, and expenses.',
  byDay: 'Cost by day',
  dayNote: 'A stay’s cost is spread over its nights; other bookings count on their first day.',
  average: 'Average',
  running: 'Running total',
  budget: 'Budget',
  byPlace: 'By place',
  byMethod: 'By how it was paid',
  largest: 'Largest expenses',
  notCounted: (n: number) => (n === 1 ? '1 expense isn’t counted: it has no amount in the home currency.' : `${n} expenses aren’t counted: they have no amount in the home currency.`),
  nothing: 'No spending yet. Add expenses on the Money tab and they show here.',
  share: 'Share',
  paid: 'Paid',
  toPay: 'To pay',
  spent: 'Spent',
  budgetColumn: 'Budget',
  running2: 'Running total',
  category: 'Category',
  day: 'Day',
  place: 'Place',
  method: 'Paid with',
  showInMoney: 'Show these expenses on the Money tab',
} as const;

export function TripStatsTab({ r }: { r: TripRoute }) {
  const model = statsModel(r.tripId).value;
  const summary = moneyModel(r.tripId).value;
  if (!model || !summary) return null;
  const { trip, stats, days } = model;
  const home = trip.home_currency;
  const f = (x: number) => money(x, home);
  const tick = (x: number) => compact(x, home);
  const m = summary.money;
  const series = daySeries(days, trip);
  const cats = categoryBars(m);
  const nothing = stats.total === 0 && m.total === 0;
  return (
    <div class="trip-stats">
      <section class="card" aria-labelledby="stats-title">
        <h2 id="stats-title" class="section-title">
          {STATS_TAB_TEXT.title}
        </h2>
        {nothing ? (
          <p class="muted">{STATS_TAB_TEXT.nothing}</p>
        ) : (
          <dl class="trip-stats-figures">
            {(
              [
                [STATS_TAB_TEXT.total, stats.total],
                [STATS_TAB_TEXT.before, stats.before],
                [STATS_TAB_TEXT.during, stats.during],
                [STATS_TAB_TEXT.after, stats.after],
                [STATS_TAB_TEXT.perDay, stats.perDay],
              ] as [string, number | null][]
            ).map(([label, value]) => (
              <div class="money-figure" key={label}>
                <dt>{label}</dt>
                <dd>
                  <span class="money-figure-value">{value === null ? '—' : f(value)}</span>
                </dd>
              </div>
            ))}
          </dl>
        )}
        {stats.notCounted > 0 && <p class="muted">{STATS_TAB_TEXT.notCounted(stats.notCounted)}</p>}
      </section>

      {cats.length > 0 && (
        <section class="card">
          <BarChart
            title={STATS_TAB_TEXT.byCategory}
            note={STATS_TAB_TEXT.categoryNote}
            bars={cats}
            format={f}
            labelHeader={STATS_TAB_TEXT.category}
            columns={[
              { header: STATS_TAB_TEXT.share, cell: (b) => `${b.percent}%`, numeric: true },
              { header: STATS_TAB_TEXT.paid, cell: (b) => f(b.paid), numeric: true },
              { header: STATS_TAB_TEXT.toPay, cell: (b) => f(b.toPay), numeric: true },
              { header: STATS_TAB_TEXT.spent, cell: (b) => f(b.spent), numeric: true },
              { header: STATS_TAB_TEXT.budgetColumn, cell: (b) => (b.budget === null ? '—' : f(b.budget)), numeric: true },
            ]}
          />
          <ul class="money-plain-list">
            {cats.map((b) => (
              <li key={b.key}>
                <button type="button" class="link-button" onClick={() => openTrip(trip.id, 'money', { filterCat: b.key })}>
                  {`${STATS_TAB_TEXT.showInMoney}: ${categoryOf(b.key)?.name ?? b.label}`}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {!nothing && series.points.length > 0 && (
        <section class="card">
          <ColumnChart
            title={STATS_TAB_TEXT.byDay}
            note={STATS_TAB_TEXT.dayNote}
            points={series.points.map((p) => ({ key: p.date, label: p.label, short: String(Number(p.date.slice(8))), value: p.amount, muted: p.tripDay === null }))}
            format={f}
            tick={tick}
            reference={series.average !== null ? { value: series.average, label: STATS_TAB_TEXT.average } : null}
            labelHeader={STATS_TAB_TEXT.day}
          />
          <LineChart
            title={STATS_TAB_TEXT.running}
            points={series.points.map((p) => ({ key: p.date, label: p.label, short: String(Number(p.date.slice(8))), value: p.cumulative }))}
            format={f}
            tick={tick}
            reference={m.budget !== null ? { value: m.budget, label: STATS_TAB_TEXT.budget } : null}
            labelHeader={STATS_TAB_TEXT.day}
            valueHeader={STATS_TAB_TEXT.running2}
          />
        </section>
      )}

      {stats.byPlace.length > 0 && (
        <section class="card">
          <BarChart
            title={STATS_TAB_TEXT.byPlace}
            note={STATS_TEXT.placeExplanation}
            bars={placeBars(stats)}
            format={f}
            labelHeader={STATS_TAB_TEXT.place}
            columns={[{ header: STATS_TAB_TEXT.share, cell: (b) => `${b.percent}%`, numeric: true }]}
          />
        </section>
      )}

      {stats.byMethod.length > 0 && (
        <section class="card">
          <BarChart
            title={STATS_TAB_TEXT.byMethod}
            note={STATS_TEXT.methodExplanation}
            bars={methodBars(stats)}
            format={f}
            labelHeader={STATS_TAB_TEXT.method}
            columns={[{ header: STATS_TAB_TEXT.share, cell: (b) => `${b.percent}%`, numeric: true }]}
          />
        </section>
      )}

      {stats.largest.length > 0 && (
        <section class="card" aria-labelledby="stats-largest">
          <h2 id="stats-largest" class="section-title">
            {STATS_TAB_TEXT.largest}
          </h2>
          <ol class="trip-stats-largest">
            {stats.largest.map(({ expense: e, value }) => (
              <li key={e.id}>
                <strong>{f(value)}</strong> · {e.note || categoryOf(e.category_id)?.name || 'Expense'} · {dayText(e.date)}
                {e.currency !== home ? ` · ${money(e.amount_minor, e.currency)}` : ''}
              </li>
            ))}
          </ol>
        </section>
      )}
    </div>
  );
}
