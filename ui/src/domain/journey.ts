// The journey check: a pure function over one trip's plans and the known towns that reports,
// day by day, whatever keeps the journey from holding together: plans outside the trip,
// overlaps, short connections after landing, plans before you arrive somewhere, missing links
// between towns, no ride from or to the airport, nowhere to sleep, very full days and bookings
// still to make.
//
// It runs on every redraw of a trip's screens, so it works on one trip's plans only, computes
// each plan's instants once, and leans on the instant cache of time.ts.

import { distanceKm, drivingMinutesBetween, roadKm, roadText } from './geo';
import { isJourney, isLocalTransfer, isRoadTransfer } from './plans';
import type { CityRow, Id, ItemRow, TripRow } from './records';
import {
  type ClockFormatter,
  addDays,
  clockText,
  currentZoneName,
  datePart,
  dateIn,
  datesFrom,
  daysBetween,
  dayText,
  durationText,
  isValidLocal,
  timePart,
  toInstant,
  toLocal,
} from './time';

// ---------------------------------------------------------------------------------------------
// Public types

export type IssueLevel = 'problem' | 'unbooked' | 'tip';

/** What an issue is about. The connection rules share `missing-link`. */
export type IssueKind =
  | 'outside'
  | 'overlap'
  | 'short'
  | 'before'
  | 'missing-link'
  | 'airport'
  | 'unbooked'
  | 'no-stay'
  | 'busy';

/** A proposed journey between two towns (the times are local texts in the zones beside them). */
export interface TransferFix {
  type: 'transfer';
  fromCityId: Id;
  toCityId: Id;
  startLocal: string;
  endLocal: string;
  startTz: string;
  endTz: string;
}

/** Open a plan to change it. */
export interface EditFix {
  type: 'edit';
  planId: Id;
}

/** A proposed stay on a date (in a town when one is known). */
export interface StayFix {
  type: 'stay';
  cityId: Id | null;
  date: string;
}

export type IssueFix = EditFix | TransferFix | StayFix;

export interface JourneyIssue {
  /** Stable key, such as `overlap:{id1}:{id2}` or `no-stay:{date}`. */
  key: string;
  kind: IssueKind;
  level: IssueLevel;
  /** A date within the trip. */
  day: string;
  /** Ids of the plans it concerns. */
  plans: Id[];
  /** One sentence. */
  text: string;
  /** Short title. */
  title: string;
  detail: string;
  fix?: IssueFix;
}

export interface JourneyOptions {
  /**
   * The setting `home_city` (a `city` id) or null. It counts only when it names a known town;
   * otherwise the home town is worked out from the trip's journeys (see `resolveHomeTown`).
   */
  homeCity?: Id | null;
  /** Today's date ('YYYY-MM-DD'), for the days still left to book. */
  today: string;
  /** Shows a clock time ('HH:MM'); 24-hour when not given. */
  clock?: ClockFormatter;
  /** True when a child or infant is on the trip (shortens a full day from 10 to 8 hours). */
  child?: boolean;
}

/** The towns by id, as a map or a list of `city` records. */
export type Towns = ReadonlyMap<Id, CityRow> | readonly CityRow[];

// ---------------------------------------------------------------------------------------------
// Places

/** Farthest apart, in km, that two towns with coordinates still count as one place. */
export const SAME_PLACE_KM = 25;

/**
 * Two towns are the same place when either is missing or they are one record; otherwise when
 * they have the same name (ignoring case and surrounding blanks) and country, or both have
 * coordinates no more than 25 km apart.
 */
export function samePlace(a: CityRow | null | undefined, b: CityRow | null | undefined): boolean {
  if (!a || !b || a.id === b.id) return true;
  if (a.name.trim().toLowerCase() === b.name.trim().toLowerCase() && a.country.trim().toUpperCase() === b.country.trim().toUpperCase()) {
    return true;
  }
  const d = distanceKm(a, b);
  return d !== null && d <= SAME_PLACE_KM;
}

function townMap(towns: Towns): ReadonlyMap<Id, CityRow> {
  if (towns instanceof Map) return towns;
  const m = new Map<Id, CityRow>();
  for (const t of towns as readonly CityRow[]) if (t.deleted_at === null) m.set(t.id, t);
  return m;
}

/**
 * The home town: the setting `home_city` when it names a known town; otherwise, when the trip
 * has at least two journeys between towns (not skipped), the first one's departure town if it
 * is the same place as the last one's destination; otherwise none.
 */
export function resolveHomeTown(homeCity: Id | null | undefined, plans: readonly ItemRow[], towns: Towns): Id | null {
  const map = townMap(towns);
  if (homeCity && map.has(homeCity)) return homeCity;
  const journeys = plans
    .filter((p) => p.deleted_at === null && p.status !== 'skipped' && isJourney(p))
    .map((p) => ({ p, s: toInstant(p.start_local, p.start_tz) }))
    .filter((x) => !Number.isNaN(x.s))
    .sort((a, b) => a.s - b.s || cmpText(a.p.start_local, b.p.start_local) || cmpText(a.p.id, b.p.id));
  if (journeys.length < 2) return null;
  const first = journeys[0]!.p;
  const last = journeys[journeys.length - 1]!.p;
  const from = first.from_city_id ? map.get(first.from_city_id) : undefined;
  const to = last.city_id ? map.get(last.city_id) : undefined;
  return from && to && samePlace(from, to) ? from.id : null;
}

// ---------------------------------------------------------------------------------------------
// Working data

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

function cmpText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** A plan with its instants worked out once. */
interface P {
  row: ItemRow;
  id: Id;
  title: string;
  /** Start instant. */
  s: number;
  /** End instant as stored (never before the start). */
  e: number;
  /** End as the overlap and walk rules read it: the start when the end time was not given. */
  until: number;
  journey: boolean;
  local: boolean;
  skipped: boolean;
  startDate: string;
  endDate: string;
}

type EventKind = 'arrive' | 'check-out' | 'check-in' | 'plan' | 'depart';
const TIE: Record<EventKind, number> = { arrive: 0, 'check-out': 1, 'check-in': 2, plan: 2, depart: 3 };

interface Ev {
  kind: EventKind;
  at: number;
  /** When the event is over: a plan's end, else its instant. */
  end: number;
  /** The town the event happens in (null when the plan names none). */
  town: Id | null;
  plan: P;
}

interface Record_ {
  at: number;
  town: Id | null;
}

const LEVEL_ORDER: Record<IssueLevel, number> = { problem: 0, unbooked: 1, tip: 2 };

/** The journey check. See the module comment; issues come sorted by day, level, kind and key. */
export function checkJourney(trip: TripRow, plans: readonly ItemRow[], towns: Towns, options: JourneyOptions): JourneyIssue[] {
  return new Check(trip, plans, townMap(towns), options).run();
}

class Check {
  private readonly all: P[] = [];
  private readonly issues: JourneyIssue[] = [];
  private readonly clock: ClockFormatter;
  private readonly firstZone: string;
  private readonly sameMemo = new Map<Id, Map<Id, boolean>>();
  private readonly midnights = new Map<string, Map<string, number>>();
  private readonly home: Id | null;
  private records: Record_[] = [];

  constructor(
    private readonly trip: TripRow,
    plans: readonly ItemRow[],
    private readonly towns: ReadonlyMap<Id, CityRow>,
    private readonly options: JourneyOptions,
  ) {
    this.clock = options.clock ?? ((hhmm: string) => clockText(hhmm));
    const own = plans.filter((p) => p.trip_id === trip.id && p.deleted_at === null);
    this.firstZone = own[0]?.start_tz ?? 'UTC';
    for (const row of own) {
      // A plan whose start cannot be read takes no part in any rule that needs an instant.
      if (!isValidLocal(row.start_local)) continue;
      const s = toInstant(row.start_local, row.start_tz);
      const e0 = isValidLocal(row.end_local) ? toInstant(row.end_local, row.end_tz) : s;
      const e = e0 >= s ? e0 : s;
      const journey = isJourney(row);
      this.all.push({
        row,
        id: row.id,
        title: row.title,
        s,
        e,
        until: row.end_time_set || row.type === 'flight' || row.type === 'transfer' ? e : s,
        journey,
        local: isLocalTransfer(row),
        skipped: row.status === 'skipped',
        startDate: datePart(row.start_local),
        endDate: isValidLocal(row.end_local) ? datePart(row.end_local) : datePart(row.start_local),
      });
    }
    this.all.sort(dayOrder);
    this.home = own.length === 0 ? null : resolveHomeTown(options.homeCity, own, towns);
  }

  run(): JourneyIssue[] {
    if (this.all.length === 0) return [];
    this.outsideTrip();
    this.overlaps();
    this.shortConnections();
    const early = this.beforeArrival();
    const walkPlans = this.all.filter((p) => !p.skipped && !early.has(p.id));
    this.walk(walkPlans);
    this.unbooked();
    this.noStay();
    this.busyDays();
    return this.issues.sort(
      (a, b) =>
        cmpText(a.day, b.day) ||
        LEVEL_ORDER[a.level] - LEVEL_ORDER[b.level] ||
        cmpText(a.kind, b.kind) ||
        cmpText(a.key, b.key),
    );
  }

  // ---- towns -------------------------------------------------------------------------------

  private town(id: Id | null): CityRow | undefined {
    return id ? this.towns.get(id) : undefined;
  }

  private known(id: Id | null): id is Id {
    return !!id && this.towns.has(id);
  }

  /** Same place, where a missing or unknown town is never a different place. */
  private same(a: Id | null, b: Id | null): boolean {
    if (!a || !b || a === b) return true;
    let row = this.sameMemo.get(a);
    if (row === undefined) this.sameMemo.set(a, (row = new Map()));
    let v = row.get(b);
    if (v === undefined) {
      v = samePlace(this.towns.get(a), this.towns.get(b));
      row.set(b, v);
    }
    return v;
  }

  /** The instant a date begins in a zone (memoised for this check). */
  private midnight(date: string, tz: string): number {
    let byDate = this.midnights.get(tz);
    if (byDate === undefined) this.midnights.set(tz, (byDate = new Map()));
    let at = byDate.get(date);
    if (at === undefined) {
      at = toInstant(`${date}T00:00`, tz);
      byDate.set(date, at);
    }
    return at;
  }

  /** Both towns known and the same place. */
  private sameKnown(a: Id | null, b: Id | null): boolean {
    return this.known(a) && this.known(b) && this.same(a, b);
  }

  /** Both towns known and different places. */
  private differ(a: Id | null, b: Id | null): boolean {
    return this.known(a) && this.known(b) && !this.same(a, b);
  }

  private name(id: Id | null, fallback: string): string {
    return this.town(id)?.name ?? fallback;
  }

  /** A town's zone under its current name (the first plan's zone when the town is unknown). */
  private zone(id: Id | null): string {
    return currentZoneName(this.town(id)?.tz ?? this.firstZone);
  }

  /** The date of an instant in a town's zone, pulled into the trip's dates. */
  private day(at: number, townId: Id | null): string {
    const d = Number.isFinite(at) ? dateIn(at, this.zone(townId)) : this.trip.start_date;
    if (d < this.trip.start_date) return this.trip.start_date;
    if (d > this.trip.end_date) return this.trip.end_date;
    return d;
  }

  /** Clock time of an instant in a town's zone (the given zone when the town is unknown). */
  private time(at: number, townId: Id | null, fallbackZone: string): string {
    const tz = this.town(townId)?.tz ?? fallbackZone;
    return this.clock(timePart(toLocal(at, tz)));
  }

  private add(issue: JourneyIssue): void {
    this.issues.push(issue);
  }

  // ---- A. outside the trip dates -------------------------------------------------------------

  private outsideTrip(): void {
    const { start_date: first, end_date: last } = this.trip;
    for (const p of this.all) {
      let at: number;
      let date: string;
      if (p.row.type === 'stay') {
        if (p.startDate < first) [at, date] = [p.s, p.startDate];
        else if (p.endDate > last) [at, date] = [p.e, p.endDate];
        else continue;
      } else if (p.startDate < first || p.startDate > last) {
        [at, date] = [p.s, p.startDate];
      } else continue;
      const town = p.row.type === 'stay' || !p.journey ? p.row.city_id : p.row.from_city_id;
      this.add({
        key: `outside:${p.id}`,
        kind: 'outside',
        level: 'problem',
        day: this.day(at, town),
        plans: [p.id],
        text: `“${p.title}” is outside the trip dates.`,
        title: `“${p.title}” is outside the trip dates`,
        detail: `${dayText(date)} · the trip is ${dayText(first)} to ${dayText(last)}`,
      });
    }
  }

  // ---- B. overlaps ---------------------------------------------------------------------------

  private overlaps(): void {
    const list = this.all.filter(
      (p) =>
        p.row.start_time_set === 1 &&
        p.row.type !== 'stay' &&
        p.row.type !== 'free' &&
        p.row.type !== 'food' &&
        !p.local,
    );
    for (let i = 0; i < list.length; i++) {
      const a = list[i]!;
      for (let j = i + 1; j < list.length; j++) {
        const b = list[j]!;
        // sorted by start: once one starts at or after a's end, so do all that follow
        if (b.s >= a.until) break;
        if (this.arrivingDuring(a, b) || this.arrivingDuring(b, a)) continue;
        this.add({
          key: `overlap:${a.id}:${b.id}`,
          kind: 'overlap',
          level: 'problem',
          day: this.day(b.s, startTown(b.row)),
          plans: [a.id, b.id],
          text: `“${a.title}” and “${b.title}” overlap.`,
          title: `“${a.title}” and “${b.title}” overlap`,
          detail: `${dayText(this.day(b.s, startTown(b.row)))} · move one of them`,
        });
      }
    }
  }

  /** `plan` is in the town `ride` (a road journey) goes to and starts in its last 90 minutes. */
  private arrivingDuring(ride: P, plan: P): boolean {
    return (
      ride.journey &&
      isRoadTransfer(ride.row) &&
      !plan.journey &&
      plan.row.type !== 'transfer' &&
      this.sameKnown(plan.row.city_id, ride.row.city_id) &&
      plan.s >= ride.s &&
      plan.s < ride.e &&
      ride.e - plan.s <= 90 * MIN
    );
  }

  // ---- C. short connection after landing -----------------------------------------------------

  private shortConnections(): void {
    const next = this.all
      .filter((p) => p.row.start_time_set === 1 && p.row.type !== 'stay' && p.row.type !== 'free')
      .sort(dayOrder);
    for (const f of this.all) {
      if (f.row.type !== 'flight') continue;
      const landed = f.e;
      // first candidate starting at or after the landing
      let lo = 0;
      let hi = next.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (next[mid]!.s < landed) lo = mid + 1;
        else hi = mid;
      }
      let n: P | undefined;
      for (let k = lo; k < next.length; k++) {
        if (next[k] !== f) {
          n = next[k];
          break;
        }
      }
      if (!n) continue;
      if (n.row.type === 'food') continue;
      const ride =
        n.row.type === 'transfer' &&
        isRoadTransfer(n.row) &&
        (!n.row.from_city_id || this.same(n.row.from_city_id, f.row.city_id));
      if (ride) continue;
      const from = this.town(f.row.from_city_id);
      const to = this.town(f.row.city_id);
      const allowance = from && to && from.country.trim().toUpperCase() === to.country.trim().toUpperCase() ? 30 : 60;
      const m = Math.round((n.s - landed) / MIN);
      if (m >= allowance) continue;
      const town = this.name(f.row.city_id, 'the destination');
      const day = this.day(landed, f.row.city_id);
      this.add({
        key: `short:${f.id}:${n.id}`,
        kind: 'short',
        level: 'problem',
        day,
        plans: [f.id, n.id],
        text: `Only ${m} min between landing in ${town} and “${n.title}” (allow ${allowance} min${allowance === 60 ? ' for international flights' : ''}).`,
        title: `Only ${m} min after landing in ${town}`,
        detail: `${dayText(day)}, before “${n.title}” · allow ${allowance} min`,
      });
    }
  }

  // ---- D. before arrival ---------------------------------------------------------------------

  /** Reports plans that come before the user reaches their town; returns their ids. */
  private beforeArrival(): Set<Id> {
    const early = new Set<Id>();
    const travel = this.all.filter((p) => p.row.type === 'flight' || p.row.type === 'transfer');
    if (travel.length === 0) return early;
    interface Firsts {
      arrival: P | null;
      departure: P | null;
    }
    const memo = new Map<Id, Firsts>();
    const firsts = (town: Id): Firsts => {
      let f = memo.get(town);
      if (f) return f;
      f = { arrival: null, departure: null };
      for (const q of travel) {
        const into = q.row.city_id || (q.local ? q.row.from_city_id : null);
        if (this.sameKnown(into, town) && (!f.arrival || q.e < f.arrival.e || (q.e === f.arrival.e && dayOrder(q, f.arrival) < 0))) {
          f.arrival = q;
        }
        if (this.sameKnown(q.row.from_city_id, town) && (!f.departure || q.s < f.departure.s)) f.departure = q;
      }
      memo.set(town, f);
      return f;
    };
    for (const p of this.all) {
      if (p.row.type === 'flight' || p.row.type === 'transfer') continue;
      const town = p.row.city_id;
      if (!this.known(town)) continue;
      const { arrival, departure } = firsts(town);
      if (!arrival) continue;
      if (departure && departure.s <= arrival.e) continue;
      let tooEarly: boolean;
      if (p.row.type === 'stay' || p.row.start_time_set === 0) {
        tooEarly = p.startDate < arrival.endDate;
      } else {
        const byRoadLate =
          arrival.journey && isRoadTransfer(arrival.row) && p.s >= Math.max(arrival.s, arrival.e - 90 * MIN);
        tooEarly = p.s < arrival.e && !byRoadLate;
      }
      if (!tooEarly) continue;
      early.add(p.id);
      const name = this.name(town, 'the destination');
      const day = this.day(p.s, town);
      this.add({
        key: `before:${p.id}`,
        kind: 'before',
        level: 'problem',
        day,
        plans: [p.id, arrival.id],
        text: `“${p.title}” is before you arrive in ${name}.`,
        title: `“${p.title}” is before you reach ${name}`,
        detail: `${dayText(day)} · move it, or add how you get there earlier`,
      });
    }
    return early;
  }

  // ---- E. the walk ---------------------------------------------------------------------------

  /** Check-in and check-out instants of a stay, moved to match the journeys in and out. */
  private stayTimes(stay: P, journeys: readonly P[]): [number, number] {
    let start = stay.s;
    let end = stay.e;
    const town = stay.row.city_id;
    const inDate = stay.startDate;
    const outDate = stay.endDate;
    let arrival = Infinity;
    for (const q of journeys) {
      if (q.e > stay.s && q.e < stay.e && this.sameKnown(q.row.city_id, town) && dateIn(q.e, stay.row.start_tz) === inDate) {
        arrival = Math.min(arrival, q.e);
      }
    }
    if (arrival !== Infinity) start = arrival;
    let departure = -Infinity;
    for (const q of journeys) {
      if (q.s < stay.e && q.s > start && this.sameKnown(q.row.from_city_id, town) && dateIn(q.s, stay.row.end_tz) === outDate) {
        departure = Math.max(departure, q.s);
      }
    }
    if (departure !== -Infinity) end = departure;
    return [start, end];
  }

  private events(plans: readonly P[]): Ev[] {
    const journeys = plans.filter((p) => p.journey);
    const evs: Ev[] = [];
    for (const p of plans) {
      const r = p.row;
      if (p.journey) {
        if (!r.from_city_id && !r.city_id) continue;
        evs.push({ kind: 'depart', at: p.s, end: p.s, town: r.from_city_id, plan: p });
        evs.push({ kind: 'arrive', at: p.e, end: p.e, town: r.city_id, plan: p });
      } else if (r.type === 'stay') {
        if (!r.city_id) continue;
        const [start, end] = this.stayTimes(p, journeys);
        evs.push({ kind: 'check-in', at: start, end: start, town: r.city_id, plan: p });
        evs.push({ kind: 'check-out', at: end, end, town: r.city_id, plan: p });
      } else if (!p.local) {
        // Local rides fill gaps; they are not stops of the journey.
        if (!r.city_id || r.start_time_set !== 1) continue;
        evs.push({ kind: 'plan', at: p.s, end: p.until, town: r.city_id, plan: p });
      }
    }
    return evs.sort(
      (a, b) =>
        a.at - b.at ||
        TIE[a.kind] - TIE[b.kind] ||
        cmpText(a.plan.row.start_local, b.plan.row.start_local) ||
        cmpText(a.plan.id, b.plan.id),
    );
  }

  /** How an event reads in a sentence. */
  private eventText(ev: Ev): string {
    const r = ev.plan.row;
    switch (ev.kind) {
      case 'arrive':
        return `arriving in ${this.name(ev.town, 'somewhere unknown')} (${this.time(ev.at, ev.town, r.end_tz)})`;
      case 'depart':
      case 'plan':
        return `“${ev.plan.title}” (${this.time(ev.at, ev.town, r.start_tz)})`;
      case 'check-in':
        return `check-in at ${ev.plan.title}${r.start_time_set ? ` (${this.clock(timePart(r.start_local))})` : ''}`;
      case 'check-out':
        return `check-out from ${ev.plan.title}${r.end_time_set ? ` (${this.clock(timePart(r.end_local))})` : ''}`;
    }
  }

  /** Index of the first record after `at`. */
  private recordAfter(at: number): number {
    let lo = 0;
    let hi = this.records.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.records[mid]!.at <= at) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** Where the walk has the user at an instant: the last record at or before it, else home. */
  private townAt(at: number): Id | null {
    const k = this.recordAfter(at);
    return k === 0 ? this.home : this.records[k - 1]!.town;
  }

  private localOverlaps(locals: readonly P[], from: number, to: number): boolean {
    for (const l of locals) {
      if (from < to ? l.s < to && l.e > from : l.s <= from && l.e >= from) return true;
    }
    return false;
  }

  private walk(plans: readonly P[]): void {
    const evs = this.events(plans);
    const locals = plans.filter((p) => p.local);
    const transfers = plans.filter((p) => p.row.type === 'transfer');
    const home = this.home;
    let current: Id | null = home;
    let inProgress = false;
    let prev: Ev | null = null;
    this.records = [];

    for (const ev of evs) {
      if (ev.kind === 'arrive') {
        inProgress = false;
        current = ev.town;
        this.records.push({ at: ev.at, town: ev.town });
      } else if (ev.kind === 'depart') {
        if (this.differ(current, ev.town)) this.missingLink(current!, ev.town!, ev, prev, locals);
        inProgress = true;
      } else if (!inProgress) {
        if (
          ev.kind === 'plan' &&
          this.differ(current, ev.town) &&
          prev?.kind === 'arrive' &&
          this.sameKnown(prev.plan.row.from_city_id, ev.town)
        ) {
          this.afterLeft(ev, prev);
        } else if (this.known(ev.town)) {
          if (this.differ(current, ev.town)) this.missingLink(current!, ev.town, ev, prev, locals);
          if (!this.known(current) || !this.same(current, ev.town)) {
            current = ev.town;
            this.records.push({ at: ev.at, town: ev.town });
          }
        }
      }
      prev = ev;
    }

    // E3. no way home
    if (home && !inProgress && prev && this.differ(current, home)) {
      const last = prev;
      if (!this.localOverlaps(locals, last.end, last.end + DAY)) {
        const town = current!;
        const homeName = this.name(home, 'somewhere unknown');
        const townName = this.name(town, 'somewhere unknown');
        const startTz = this.zone(town);
        this.add({
          key: `home:${town}`,
          kind: 'missing-link',
          level: 'problem',
          day: this.trip.end_date,
          plans: [last.plan.id],
          text: `Nothing gets you home to ${homeName} from ${townName} after ${this.eventText(last)}.`,
          title: `No way home to ${homeName}`,
          detail: `${dayText(this.trip.end_date)}, from ${townName} after ${this.time(last.end, town, startTz)}`,
          fix: {
            type: 'transfer',
            fromCityId: town,
            toCityId: home,
            startLocal: toLocal(last.end, startTz),
            endLocal: toLocal(last.end + 2 * HOUR, this.zone(home)),
            startTz,
            endTz: this.zone(home),
          },
        });
      }
    }

    this.airportRides(evs, transfers, locals);
    this.dayPlaces(plans, locals);
  }

  private missingLink(from: Id, to: Id, ev: Ev, prev: Ev | null, locals: readonly P[]): void {
    // The gap runs from the end of the previous event, even when the event starts before that
    // end (overlapping plans): the sentence then shows both times as they are, and the proposed
    // journey keeps its shortest length.
    const gapStart = prev ? prev.end : ev.at - 3 * HOUR;
    const gapEnd = ev.at;
    if (this.localOverlaps(locals, gapStart, gapEnd)) return;
    const a = this.town(from)!;
    const b = this.town(to)!;
    const km = roadKm(a, b);
    const road = km === null ? '' : ` (${roadText(km)})`;
    const evText = this.eventText(ev);
    const text = missingLinkSentence(a.name, b.name, road, prev ? this.eventText(prev) : from === this.home ? null : undefined, evText);
    const evZoneFallback = ev.kind === 'arrive' ? ev.plan.row.end_tz : ev.plan.row.start_tz;
    const evTime = this.time(ev.at, ev.town, evZoneFallback);
    const day = this.day(ev.at, ev.town);
    let span = `before ${evTime}`;
    if (prev) {
      const fromTime = this.time(gapStart, from, a.tz);
      // A gap across dates names them, so its start is not read as a time on the event's day.
      const fromDate = dateIn(gapStart, this.zone(from));
      const toDate = dateIn(ev.at, this.zone(ev.town));
      span =
        fromDate === toDate
          ? `between ${fromTime} and ${evTime}`
          : `between ${dayText(fromDate)}, ${fromTime} and ${dayText(toDate)}, ${evTime}`;
    }
    const gapMin = Math.max(0, Math.round((gapEnd - gapStart) / MIN));
    const drive = drivingMinutesBetween(a, b) ?? 120;
    const minutes = Math.max(15, Math.min(drive, gapMin));
    this.add({
      key: `link:${from}:${to}:${ev.plan.id}:${ev.kind}`,
      kind: 'missing-link',
      level: 'problem',
      day,
      plans: prev && prev.plan.id !== ev.plan.id ? [prev.plan.id, ev.plan.id] : [ev.plan.id],
      text,
      title: `No way to get from ${a.name} to ${b.name}`,
      detail: `${dayText(day)}, ${span}${km === null ? '' : ` · about ${km} km by road`}`,
      fix: {
        type: 'transfer',
        fromCityId: from,
        toCityId: to,
        startLocal: toLocal(gapStart, a.tz),
        endLocal: toLocal(gapStart + minutes * MIN, b.tz),
        startTz: currentZoneName(a.tz),
        endTz: currentZoneName(b.tz),
      },
    });
  }

  private afterLeft(ev: Ev, arrival: Ev): void {
    const p = ev.plan;
    const j = arrival.plan;
    const town = this.name(ev.town, 'somewhere unknown');
    const there = this.name(arrival.town, 'somewhere unknown');
    const planTime = this.time(ev.at, ev.town, p.row.start_tz);
    const arriveTime = this.time(arrival.at, arrival.town, j.row.end_tz);
    const day = this.day(ev.at, ev.town);
    this.add({
      key: `after-left:${p.id}:${j.id}`,
      kind: 'missing-link',
      level: 'problem',
      day,
      plans: [p.id, j.id],
      text: `“${p.title}” in ${town} (${planTime}) is after “${j.title}” gets to ${there} (${arriveTime}). If it left later, change its times; or change where “${p.title}” is.`,
      title: `“${p.title}” is after you’ve left ${town}`,
      detail: `${dayText(day)} · “${j.title}” gets to ${there} at ${arriveTime}. If it left later, change its times`,
      fix: { type: 'edit', planId: j.id },
    });
  }

  // E4 and E5: rides from and to the airport.
  private airportRides(evs: readonly Ev[], transfers: readonly P[], locals: readonly P[]): void {
    for (let i = 0; i < evs.length; i++) {
      const ev = evs[i]!;
      const f = ev.plan;
      if (f.row.type !== 'flight') continue;
      if (ev.kind === 'arrive') {
        let next: Ev | undefined;
        for (let k = i + 1; k < evs.length; k++) {
          const n = evs[k]!;
          if (n.kind === 'check-in' || n.kind === 'plan' || n.kind === 'depart') {
            next = n;
            break;
          }
        }
        if (!next || next.kind === 'depart' || !this.sameKnown(next.town, ev.town)) continue;
        const landed = ev.at;
        const from = landed - 30 * MIN;
        if (transfers.some((t) => t.s >= from && t.s <= next.at)) continue;
        if (this.localOverlaps(locals, landed, next.at)) continue;
        const town = ev.town!;
        const name = this.name(town, 'somewhere unknown');
        const target = next.kind === 'check-in' ? next.plan.title : `“${next.plan.title}”`;
        const tz = this.zone(town);
        const day = this.day(landed, town);
        this.add({
          key: `airport-in:${f.id}`,
          kind: 'airport',
          level: 'tip',
          day,
          plans: [f.id, next.plan.id],
          text: `No ride planned from the airport in ${name} to ${target}.`,
          title: `No ride from the airport in ${name}`,
          detail: `${dayText(day)}, to ${target}`,
          fix: {
            type: 'transfer',
            fromCityId: town,
            toCityId: next.town!,
            startLocal: toLocal(landed, tz),
            endLocal: toLocal(landed + HOUR, tz),
            startTz: tz,
            endTz: tz,
          },
        });
      } else if (ev.kind === 'depart') {
        let last: Ev | undefined;
        for (let k = i - 1; k >= 0; k--) {
          const n = evs[k]!;
          if (n.kind === 'check-out' || n.kind === 'plan' || n.kind === 'arrive') {
            last = n;
            break;
          }
        }
        if (!last || last.kind === 'arrive' || !this.sameKnown(last.town, ev.town)) continue;
        const takeOff = ev.at;
        const from = last.end - 30 * MIN;
        const to = takeOff + 30 * MIN;
        if (transfers.some((t) => t.s < to && t.e > from)) continue;
        if (this.localOverlaps(locals, from, to)) continue;
        const town = ev.town!;
        const name = this.name(town, 'somewhere unknown');
        const tz = this.zone(town);
        const start = Math.max(last.end, takeOff - 3 * HOUR);
        const day = this.day(takeOff, town);
        this.add({
          key: `airport-out:${f.id}`,
          kind: 'airport',
          level: 'tip',
          day,
          plans: [last.plan.id, f.id],
          text: `No ride planned to the airport in ${name} for “${f.title}”.`,
          title: `No ride to the airport in ${name}`,
          detail: `${dayText(day)}, for “${f.title}”`,
          fix: {
            type: 'transfer',
            fromCityId: last.town!,
            toCityId: town,
            startLocal: toLocal(start, tz),
            endLocal: toLocal(start + HOUR, tz),
            startTz: tz,
            endTz: tz,
          },
        });
      }
    }
  }

  // E6: untimed plans in a town the user is not in that day.
  private dayPlaces(plans: readonly P[], locals: readonly P[]): void {
    for (const p of plans) {
      const r = p.row;
      if (r.start_time_set !== 0 || r.type === 'stay' || r.type === 'flight' || r.type === 'transfer') continue;
      if (!this.known(r.city_id)) continue;
      const date = p.startDate;
      const dayStart = this.midnight(date, r.start_tz);
      const dayEnd = this.midnight(addDays(date, 1), r.start_tz);
      if (Number.isNaN(dayStart) || Number.isNaN(dayEnd)) continue;
      const places: (Id | null)[] = [this.townAt(dayStart)];
      for (let k = this.recordAfter(dayStart); k < this.records.length && this.records[k]!.at < dayEnd; k++) {
        places.push(this.records[k]!.town);
      }
      if (places.some((t) => !this.known(t) || this.same(t, r.city_id))) continue;
      if (this.localOverlaps(locals, dayStart, dayEnd)) continue;
      const town = this.name(r.city_id, 'somewhere unknown');
      const day = this.clampDate(date);
      this.add({
        key: `day-place:${p.id}`,
        kind: 'missing-link',
        level: 'problem',
        day,
        plans: [p.id],
        text: `“${p.title}” is in ${town}, but your plans don’t take you there on ${dayText(date)}.`,
        title: `You’re not in ${town} on ${dayText(date)}`,
        detail: `“${p.title}” · move it to another day, or add how you get there`,
        fix: { type: 'edit', planId: p.id },
      });
    }
  }

  private clampDate(date: string): string {
    return date < this.trip.start_date ? this.trip.start_date : date > this.trip.end_date ? this.trip.end_date : date;
  }

  // ---- E7. still to book ---------------------------------------------------------------------

  private unbooked(): void {
    for (const p of this.all) {
      if (p.skipped || p.row.booking_status !== 'to_book') continue;
      const day = this.day(p.s, startTown(p.row));
      // The sentence counts to the plan's own date; the detail line names the issue's day, so
      // its count is to that day (they differ when the town's zone or the trip's dates move it).
      const suffix = toGo(daysBetween(this.options.today, p.startDate), ' (', ')');
      const tail = toGo(daysBetween(this.options.today, day), ' · ', '');
      this.add({
        key: `unbooked:${p.id}`,
        kind: 'unbooked',
        level: 'unbooked',
        day,
        plans: [p.id],
        text: `“${p.title}” isn’t booked yet${suffix}.`,
        title: `Book “${p.title}”`,
        detail: `${dayText(day)}${tail}`,
        fix: { type: 'edit', planId: p.id },
      });
    }
  }

  // ---- F. no stay for a night ----------------------------------------------------------------

  private noStay(): void {
    const { start_date: first, end_date: last } = this.trip;
    if (!(last > first)) return;
    const stays = this.all.filter((p) => p.row.type === 'stay');
    const overnight = this.all.filter((p) => p.journey);
    const zone = this.firstZone;
    for (const date of datesFrom(first, addDays(last, -1))) {
      if (stays.some((s) => s.startDate <= date && s.endDate > date)) continue;
      if (overnight.some((j) => j.startDate <= date && j.endDate > date)) continue;
      const where = this.townAt(toInstant(`${date}T21:00`, zone));
      const town = this.known(where) ? this.town(where)! : null;
      this.add({
        key: `no-stay:${date}`,
        kind: 'no-stay',
        level: 'problem',
        day: date,
        plans: [],
        text: `No stay booked for the night of ${dayText(date)}${town ? ` (you’re in ${town.name})` : ''}.`,
        title: `Nowhere to sleep on ${dayText(date)}`,
        detail: town ? `You’ll be in ${town.name} that night` : 'Add where you’ll stay',
        fix: { type: 'stay', cityId: town ? town.id : null, date },
      });
    }
  }

  // ---- G. very full days ---------------------------------------------------------------------

  private busyDays(): void {
    const child = !!this.options.child;
    const limit = (child ? 8 : 10) * 60;
    const counted = this.all.filter(
      (p) =>
        !p.skipped &&
        p.row.type !== 'stay' &&
        p.row.type !== 'free' &&
        !p.local &&
        p.row.start_time_set === 1 &&
        p.row.end_time_set === 1 &&
        p.e > p.s,
    );
    if (counted.length === 0) return;
    const byDate = new Map<string, { all: [number, number][]; plans: [number, number][]; ids: Id[] }>();
    // the trip's dates and the day after the last, for the last midnight
    const dates = datesFrom(this.trip.start_date, addDays(this.trip.end_date, 1));
    const index = new Map(dates.map((d, i) => [d, i]));
    for (const p of counted) {
      const tz = p.row.start_tz;
      // each trip date the plan touches, midnight to midnight in its start zone
      const first = p.startDate < this.trip.start_date ? 0 : index.get(p.startDate);
      if (first === undefined) continue;
      for (let i = first; i < dates.length - 1; i++) {
        const d = dates[i]!;
        const dayStart = this.midnight(d, tz);
        if (dayStart >= p.e) break;
        const from = Math.max(p.s, dayStart);
        const to = Math.min(p.e, this.midnight(dates[i + 1]!, tz));
        if (!(to > from)) continue;
        let entry = byDate.get(d);
        if (!entry) byDate.set(d, (entry = { all: [], plans: [], ids: [] }));
        entry.all.push([from, to]);
        if (!p.journey) entry.plans.push([from, to]);
        entry.ids.push(p.id);
      }
    }
    const advice = child ? 'with a little one, 8 hours or less is easier' : 'leave some room to rest';
    for (const [date, entry] of byDate) {
      const busy = unionMinutes(entry.all);
      if (busy <= limit) continue;
      if (!(unionMinutes(entry.plans) > busy / 2)) continue;
      const duration = durationText(busy);
      this.add({
        key: `busy:${date}`,
        kind: 'busy',
        level: 'tip',
        day: date,
        plans: entry.ids,
        text: `${dayText(date)} is very full: ${duration} of plans and travel.`,
        title: `A very full day: ${dayText(date)}`,
        detail: `${duration} of plans and travel · ${advice}`,
      });
    }
  }
}

/**
 * The sentence of a missing link from town A to town B before an event. `previous` is how the
 * previous event reads; null when there was none and A is the home town ("home"); undefined
 * when there was none and A is not home. `road` is empty or " (about … by road)".
 */
export function missingLinkSentence(a: string, b: string, road: string, previous: string | null | undefined, event: string): string {
  if (previous === undefined) return `Nothing gets you from ${a} to ${b}${road} before ${event}.`;
  return `Nothing gets you from ${a} to ${b}${road} between ${previous ?? 'home'} and ${event}.`;
}

/** "{n} days to go", "tomorrow" or "today" between `before` and `after`; nothing when past. */
function toGo(n: number, before: string, after: string): string {
  if (n > 1) return `${before}${n} days to go${after}`;
  if (n === 1) return `${before}tomorrow${after}`;
  if (n === 0) return `${before}today${after}`;
  return '';
}

/** Length of the union of intervals, in minutes. */
function unionMinutes(intervals: [number, number][]): number {
  const sorted = [...intervals].sort((a, b) => a[0] - b[0]);
  let total = 0;
  let curS = NaN;
  let curE = NaN;
  for (const [s, e] of sorted) {
    if (Number.isNaN(curS) || s > curE) {
      if (!Number.isNaN(curS)) total += curE - curS;
      curS = s;
      curE = e;
    } else if (e > curE) curE = e;
  }
  if (!Number.isNaN(curS)) total += curE - curS;
  return total / MIN;
}

/** Where a plan is when it starts: a journey's departure town, else its own town. */
function startTown(r: ItemRow): Id | null {
  return r.type === 'flight' || r.type === 'transfer' ? r.from_city_id || r.city_id : r.city_id;
}

/** Day order on worked-out plans: untimed first, then start, end, creation time and id. */
function dayOrder(a: P, b: P): number {
  if (a.row.start_time_set !== b.row.start_time_set) return a.row.start_time_set ? 1 : -1;
  return a.s - b.s || a.e - b.e || cmpText(a.row.created_at, b.row.created_at) || cmpText(a.id, b.id);
}
