// The phone's reminders: the settings object with its defaults and normalising, the checks of
// the four times, the reminder plan (at most a morning and an evening note a day, for the
// coming fortnight) and the targets a tapped note opens.
//
// Pure functions over settings and records; the controller around them talks to the host.

import type { Change } from './changes';
import type { ChecklistItemRow, CityRow, Id, ItemRow, TripRow } from './records';
import { comparePlans } from './plans';
import { addDays, dateIn, datePart, dayText, daysBetween, timePart, toLocal, type ClockFormatter } from './time';

// ---------------------------------------------------------------------------------------------
// Kinds and settings

/**
 * Plans by start: by date first; within one date the day order (untimed plans first, then by
 * time). The day order alone would put an untimed plan of a later date before a timed one of
 * an earlier date.
 */
export function byStart(a: ItemRow, b: ItemRow): number {
  const da = datePart(a.start_local);
  const db = datePart(b.start_local);
  return da < db ? -1 : da > db ? 1 : comparePlans(a, b);
}

export type ReminderKind = 'cancel' | 'todo' | 'tobook' | 'pack' | 'tomorrow' | 'today' | 'wrapup' | 'backup';
export type ReminderGroup = 'before' | 'during' | 'after' | 'phone';

export interface ReminderKindInfo {
  kind: ReminderKind;
  group: ReminderGroup;
  label: string;
  explanation: string;
}

/** The kinds of note in the order the settings list them. */
export const REMINDER_KINDS: readonly ReminderKindInfo[] = Object.freeze([
  { kind: 'cancel', group: 'before', label: 'Free cancellation ends', explanation: 'In the morning note 2 days before a booking’s last day to cancel for free, and on that day.' },
  { kind: 'todo', group: 'before', label: 'To-do due', explanation: 'In the morning note on the day a to-do with a date is due, until it’s ticked.' },
  { kind: 'tobook', group: 'before', label: 'Still to book', explanation: 'In the morning note 21 and 7 days before a trip, if anything in it is still To book.' },
  { kind: 'pack', group: 'before', label: 'Pack', explanation: 'In the evening note before a trip starts, if anything on its Pack tab isn’t ticked.' },
  { kind: 'tomorrow', group: 'during', label: 'Travel tomorrow', explanation: 'In the evening note before each day with a flight, train, bus or ferry.' },
  { kind: 'today', group: 'during', label: 'Today on the trip', explanation: 'In the morning note on trip days with a check-in, a check-out or a booked plan at a set time.' },
  { kind: 'wrapup', group: 'after', label: 'Wrap-up', explanation: 'In the evening note the day after a trip ends, once, until it’s wrapped up.' },
  { kind: 'backup', group: 'phone', label: 'Backup', explanation: 'In the morning note when this phone has no exported backup for 30 days and has changes since (at most once in 30 days). Not while it syncs with your PC, which keeps backups.' },
] satisfies ReminderKindInfo[]);

export const REMINDER_GROUP_TITLES: Readonly<Record<ReminderGroup, string>> = Object.freeze({
  before: 'Before the trip',
  during: 'On the trip',
  after: 'After the trip',
  phone: 'This phone',
});

/** The order of the lines within a note. */
const LINE_ORDER: readonly ReminderKind[] = ['today', 'cancel', 'todo', 'tobook', 'backup', 'tomorrow', 'pack', 'wrapup'];

export interface ReminderSettings {
  enabled: boolean;
  asked: boolean;
  cardTrip: string | null;
  kinds: Record<ReminderKind, boolean>;
  morning: string;
  evening: string;
  quietFrom: string;
  quietTo: string;
  lockDetails: boolean;
  muted: string[];
  enabledMs: number | null;
  lastExportMs: number | null;
}

export function defaultReminderSettings(): ReminderSettings {
  return {
    enabled: false,
    asked: false,
    cardTrip: null,
    kinds: { cancel: true, todo: true, tobook: true, pack: true, tomorrow: true, today: true, wrapup: true, backup: true },
    morning: '09:00',
    evening: '19:00',
    quietFrom: '22:00',
    quietTo: '07:00',
    lockDetails: false,
    muted: [],
    enabledMs: null,
    lastExportMs: null,
  };
}

const TIME = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

/** True for "HH:MM" with an hour 00–23 and minutes 00–59. */
export function isReminderTime(value: unknown): value is string {
  return typeof value === 'string' && TIME.test(value);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function positive(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null;
}

/**
 * The settings as stored (or null) made whole: each member keeps its stored value only when it
 * has the right form, else takes its default; when the four times so read fail the time
 * checks, all four return to their defaults.
 */
export function normaliseSettings(stored: unknown): ReminderSettings {
  const s = isObject(stored) ? stored : {};
  const out = defaultReminderSettings();
  const bool = (key: 'enabled' | 'asked' | 'lockDetails') => {
    if (typeof s[key] === 'boolean') out[key] = s[key];
  };
  bool('enabled');
  bool('asked');
  bool('lockDetails');
  if (isObject(s.kinds)) {
    const kinds = s.kinds;
    for (const k of Object.keys(out.kinds) as ReminderKind[]) {
      if (typeof kinds[k] === 'boolean') out.kinds[k] = kinds[k];
    }
  }
  for (const key of ['morning', 'evening', 'quietFrom', 'quietTo'] as const) {
    if (isReminderTime(s[key])) out[key] = s[key];
  }
  if (Object.keys(checkTimes(out)).length > 0) {
    const d = defaultReminderSettings();
    out.morning = d.morning;
    out.evening = d.evening;
    out.quietFrom = d.quietFrom;
    out.quietTo = d.quietTo;
  }
  out.cardTrip = typeof s.cardTrip === 'string' ? s.cardTrip : null;
  out.muted = Array.isArray(s.muted) ? [...new Set(s.muted.filter((x): x is string => typeof x === 'string'))] : [];
  out.enabledMs = positive(s.enabledMs);
  out.lastExportMs = positive(s.lastExportMs);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Time checks

export type TimeField = 'morning' | 'evening' | 'quietFrom' | 'quietTo';

export const REMINDER_TEXT = {
  pickTime: 'Pick a time.',
  inQuietHours: 'This is in your quiet hours. Pick a time outside them.',
  eveningLater: 'The evening note has to come later in the day than the morning note.',
  muted: 'No notifications for this trip.',
  unmuted: 'Notifications for this trip are back on.',
  todayTitle: 'Today on the trip',
  lastCancelTitle: 'Last day to cancel',
  cancelEndsTitle: 'Free cancellation ends',
  todoTitle: 'To-do due today',
  tobookTitle: 'Still to book',
  tomorrowTitle: 'Travel tomorrow',
  wrapupTitle: 'Welcome back',
  backupTitle: 'Back up this phone',
  backupSince: 'It’s been 30 days since this phone’s last exported backup.',
  backupNever: 'This phone has no exported backup yet.',
  backupAction: 'Back up now',
  doneAction: 'Done',
} as const;

/** Whether a time lies in quiet hours (from ≤ time < to, across midnight when from is later). */
export function inQuietHours(time: string, from: string, to: string): boolean {
  if (from === to) return false;
  return from < to ? from <= time && time < to : time >= from || time < to;
}

/** The messages under the time fields; empty when the four times may be saved. */
export function checkTimes(t: Pick<ReminderSettings, TimeField>): Partial<Record<TimeField, string>> {
  const errors: Partial<Record<TimeField, string>> = {};
  for (const f of ['morning', 'evening', 'quietFrom', 'quietTo'] as const) {
    if (!isReminderTime(t[f])) errors[f] = REMINDER_TEXT.pickTime;
  }
  if (Object.keys(errors).length > 0) return errors;
  if (inQuietHours(t.morning, t.quietFrom, t.quietTo)) errors.morning = REMINDER_TEXT.inQuietHours;
  if (inQuietHours(t.evening, t.quietFrom, t.quietTo)) errors.evening = REMINDER_TEXT.inQuietHours;
  if (!errors.morning && !errors.evening && !(t.morning < t.evening)) errors.evening = REMINDER_TEXT.eveningLater;
  return errors;
}

/** The muted list after muting or unmuting a trip, and the sentence to show. */
export function setMutedList(muted: readonly string[], tripId: string, on: boolean): { muted: string[]; message: string } {
  const rest = muted.filter((m) => m !== tripId);
  return on ? { muted: [...rest, tripId], message: REMINDER_TEXT.muted } : { muted: rest, message: REMINDER_TEXT.unmuted };
}

// ---------------------------------------------------------------------------------------------
// The plan

export interface ReminderLine {
  key: string;
  kind: ReminderKind;
  title: string;
  text: string;
  open: string;
  action?: { label: string; open: string };
}

export interface ReminderNote {
  key: string;
  date: string;
  time: string;
  lines: ReminderLine[];
}

export interface ReminderPlan {
  hide: boolean;
  quietFrom: string;
  quietTo: string;
  notes: ReminderNote[];
}

export interface ReminderInput {
  settings: ReminderSettings;
  /** Notification permission as the host reports it. */
  permission: 'granted' | 'denied' | 'asking' | 'unsupported';
  trips: readonly TripRow[];
  plans: readonly ItemRow[];
  checklist: readonly ChecklistItemRow[];
  cities: readonly CityRow[];
  /** The latest `updated_at` of all records (as milliseconds), or null when there are none. */
  latestChangeMs: number | null;
  /** Today's local date. */
  today: string;
  /** Now, in milliseconds. */
  nowMs: number;
  /** The device's zone, for the local dates and clock times of `enabledMs` and `lastExportMs`. */
  zone: string;
  /** Shows a clock time by the time format setting. */
  clock: ClockFormatter;
  /** Whether this phone is paired with a PC. */
  paired: boolean;
}

/** The latest `updated_at` among records, in milliseconds (null for none). */
export function latestChangeMs(rows: Iterable<{ updated_at: string }>): number | null {
  let latest: number | null = null;
  for (const r of rows) {
    const t = Date.parse(r.updated_at);
    if (Number.isFinite(t) && (latest === null || t > latest)) latest = t;
  }
  return latest;
}

const BACKUP_EVERY_DAYS = 30;

/** The first date the backup note is due, or null when it never is. */
export function firstBackupDate(input: Pick<ReminderInput, 'settings' | 'paired' | 'trips' | 'latestChangeMs' | 'nowMs' | 'zone'>): string | null {
  const { settings } = input;
  if (input.paired) return null;
  if (settings.lastExportMs !== null) {
    if (input.latestChangeMs === null || !(input.latestChangeMs > settings.lastExportMs)) return null;
    return addDays(dateIn(settings.lastExportMs, input.zone), BACKUP_EVERY_DAYS);
  }
  if (!input.trips.some((t) => t.deleted_at === null)) return null;
  const from = settings.enabledMs ?? input.nowMs;
  const date = dateIn(from, input.zone);
  const clock = timePart(toLocal(from, input.zone));
  return clock < settings.morning ? date : addDays(date, 1);
}

function backupDue(first: string | null, d: string): boolean {
  if (first === null) return false;
  const n = daysBetween(first, d);
  return n >= 0 && n % BACKUP_EVERY_DAYS === 0;
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const TRAVEL_SUBTYPES = new Set(['Train', 'Bus', 'Ferry']);

/**
 * The reminder plan: for each date from yesterday to a fortnight ahead, a morning and an
 * evening note made of the lines of every considered trip (and the backup line), ordered by
 * kind; nothing while notifications are not active.
 */
export function planReminders(input: ReminderInput): ReminderPlan {
  const { settings } = input;
  const plan: ReminderPlan = { hide: !settings.lockDetails, quietFrom: settings.quietFrom, quietTo: settings.quietTo, notes: [] };
  if (!(settings.enabled && input.permission === 'granted')) return plan;

  const muted = new Set(settings.muted);
  const trips = input.trips
    .filter((t) => t.deleted_at === null && t.summary_only !== 1 && !muted.has(t.id))
    .sort((a, b) => byText(a.start_date, b.start_date) || byText(a.name, b.name));
  const plansOf = new Map<Id, ItemRow[]>();
  for (const p of input.plans) {
    if (p.deleted_at !== null || p.status === 'skipped') continue;
    const list = plansOf.get(p.trip_id) ?? [];
    list.push(p);
    plansOf.set(p.trip_id, list);
  }
  for (const list of plansOf.values()) list.sort(byStart);
  const checklistOf = new Map<Id, ChecklistItemRow[]>();
  for (const c of input.checklist) {
    if (c.deleted_at !== null) continue;
    const list = checklistOf.get(c.trip_id) ?? [];
    list.push(c);
    checklistOf.set(c.trip_id, list);
  }
  for (const list of checklistOf.values()) list.sort((a, b) => a.sort - b.sort || byText(a.id, b.id));
  const townName = new Map(input.cities.filter((c) => c.deleted_at === null).map((c) => [c.id, c.name]));
  const firstBackup = firstBackupDate(input);
  const on = settings.kinds;
  const clock = input.clock;

  for (let i = -1; i <= 14; i++) {
    const d = addDays(input.today, i);
    const next = addDays(d, 1);
    const morning: ReminderLine[] = [];
    const evening: ReminderLine[] = [];
    for (const trip of trips) {
      const plans = plansOf.get(trip.id) ?? [];
      const items = checklistOf.get(trip.id) ?? [];
      const before = d < trip.start_date;
      const during = d >= trip.start_date && d <= trip.end_date;

      if (on.today && during) {
        const parts: { time: string; text: string }[] = [];
        for (const p of plans) {
          if (p.type === 'stay') {
            if (datePart(p.end_local) === d && p.end_time_set === 1) parts.push({ time: timePart(p.end_local), text: `check out of ${p.title} by ${clock(timePart(p.end_local))}` });
            if (datePart(p.start_local) === d && p.start_time_set === 1) parts.push({ time: timePart(p.start_local), text: `check in at ${p.title} from ${clock(timePart(p.start_local))}` });
          } else if (p.booking_status === 'booked' && datePart(p.start_local) === d && p.start_time_set === 1) {
            parts.push({ time: timePart(p.start_local), text: `${clock(timePart(p.start_local))} ${p.title}` });
          }
        }
        if (parts.length > 0) {
          parts.sort((a, b) => byText(a.time, b.time) || byText(a.text, b.text));
          morning.push({
            key: `today:${trip.id}:${d}`,
            kind: 'today',
            title: REMINDER_TEXT.todayTitle,
            text: `Today: ${parts.map((p) => p.text).join(' · ')}`,
            open: `today:${trip.id}`,
          });
        }
      }

      if (on.cancel && before) {
        for (const p of plans) {
          if (p.booking_status !== 'booked' || !p.cancel_by) continue;
          const line = { key: `cancel:${p.id}:${d}`, kind: 'cancel' as const, open: `item:${p.id}` };
          if (p.cancel_by === d) {
            morning.push({ ...line, title: REMINDER_TEXT.lastCancelTitle, text: `Last day to cancel “${p.title}” for free` });
          } else if (p.cancel_by === addDays(d, 2)) {
            morning.push({ ...line, title: REMINDER_TEXT.cancelEndsTitle, text: `Free cancellation for “${p.title}” ends on ${dayText(p.cancel_by)}` });
          }
        }
      }

      if (on.todo && before) {
        for (const c of items) {
          if (c.done === 1 || c.due_days === null) continue;
          if (addDays(trip.start_date, -c.due_days) !== d) continue;
          morning.push({
            key: `todo:${c.id}:${d}`,
            kind: 'todo',
            title: REMINDER_TEXT.todoTitle,
            text: `Due today: ${c.text} (${trip.name})`,
            open: `todo:${trip.id}`,
            action: { label: REMINDER_TEXT.doneAction, open: `done:${c.id}` },
          });
        }
      }

      if (on.tobook && before) {
        const ahead = daysBetween(d, trip.start_date);
        if (ahead === 21 || ahead === 7) {
          const toBook = plans.filter((p) => p.booking_status === 'to_book' && datePart(p.start_local) >= d);
          const first = toBook[0];
          if (first) {
            morning.push({
              key: `tobook:${trip.id}:${d}`,
              kind: 'tobook',
              title: REMINDER_TEXT.tobookTitle,
              text: toBook.length === 1
                ? `“${first.title}” is still to book for ${trip.name}`
                : `${toBook.length} things still to book for ${trip.name}; the first is “${first.title}”`,
              open: `tobook:${trip.id}`,
            });
          }
        }
      }

      if (on.pack && before && daysBetween(d, trip.start_date) === 1) {
        const unticked = items.filter((c) => c.done !== 1).length;
        if (unticked > 0) {
          const total = items.length;
          evening.push({
            key: `pack:${trip.id}:${d}`,
            kind: 'pack',
            title: [...`Pack for ${trip.name}`].slice(0, 30).join(''),
            text: `${unticked} of ${total} ${total === 1 ? 'item' : 'items'} on the Pack tab ${unticked === 1 ? 'isn’t' : 'aren’t'} ticked yet`,
            open: `pack:${trip.id}`,
          });
        }
      }

      if (on.tomorrow && next >= trip.start_date && next <= trip.end_date) {
        for (const p of plans) {
          const travel = p.type === 'flight' || (p.type === 'transfer' && TRAVEL_SUBTYPES.has(p.subtype));
          if (!travel || datePart(p.start_local) !== next) continue;
          const when = p.start_time_set === 1 ? `Tomorrow ${clock(timePart(p.start_local))}` : 'Tomorrow';
          const from = p.from_city_id ? (townName.get(p.from_city_id) ?? null) : null;
          const to = p.city_id ? (townName.get(p.city_id) ?? null) : null;
          const where = from !== null && p.from_city_id === p.city_id
            ? `, ${from}`
            : from !== null || to !== null
              ? `, ${from ?? '?'} to ${to ?? '?'}`
              : '';
          const extra = p.type === 'flight' ? ' Web check-in if you haven’t.' : '';
          evening.push({
            key: `tomorrow:${p.id}:${d}`,
            kind: 'tomorrow',
            title: REMINDER_TEXT.tomorrowTitle,
            text: `${when}: ${p.title}${where}.${extra}`,
            open: `item:${p.id}`,
          });
        }
      }

      if (on.wrapup && d === addDays(trip.end_date, 1) && trip.wrapped_at === null) {
        const hasStay = plans.some((p) => p.type === 'stay');
        evening.push({
          key: `wrapup:${trip.id}:${d}`,
          kind: 'wrapup',
          title: REMINDER_TEXT.wrapupTitle,
          text: hasStay
            ? `Welcome back from ${trip.name}. Add any last expenses and mark the stays you liked.`
            : `Welcome back from ${trip.name}. Add any last expenses and wrap up the trip.`,
          open: `wrapup:${trip.id}`,
        });
      }
    }

    if (on.backup && backupDue(firstBackup, d)) {
      morning.push({
        key: `backup:${d}`,
        kind: 'backup',
        title: REMINDER_TEXT.backupTitle,
        text: settings.lastExportMs !== null ? REMINDER_TEXT.backupSince : REMINDER_TEXT.backupNever,
        open: 'backup',
        action: { label: REMINDER_TEXT.backupAction, open: 'backup-now' },
      });
    }

    const order = (l: ReminderLine) => LINE_ORDER.indexOf(l.kind);
    // Array.prototype.sort is stable: lines of one kind keep their order.
    morning.sort((a, b) => order(a) - order(b));
    evening.sort((a, b) => order(a) - order(b));
    if (morning.length > 0) plan.notes.push({ key: `${d}:m`, date: d, time: settings.morning, lines: morning });
    if (evening.length > 0) plan.notes.push({ key: `${d}:e`, date: d, time: settings.evening, lines: evening });
  }
  return plan;
}

// ---------------------------------------------------------------------------------------------
// Open targets

export type OpenTarget =
  | { kind: 'backup'; exportNow: boolean }
  | { kind: 'item'; id: string }
  | { kind: 'done'; id: string }
  | { kind: 'todo' | 'pack' | 'today' | 'wrapup' | 'tobook'; tripId: string }
  | { kind: 'other' };

/** Reads what a tapped note points at: the text before its first ":" is the kind, the rest an id. */
export function parseOpenTarget(target: string): OpenTarget {
  const at = target.indexOf(':');
  const kind = at < 0 ? target : target.slice(0, at);
  const rest = at < 0 ? '' : target.slice(at + 1);
  switch (kind) {
    case 'backup':
      return { kind: 'backup', exportNow: false };
    case 'backup-now':
      return { kind: 'backup', exportNow: true };
    case 'item':
    case 'done':
      return { kind, id: rest };
    case 'todo':
    case 'pack':
    case 'today':
    case 'wrapup':
    case 'tobook':
      return { kind, tripId: rest };
    default:
      return { kind: 'other' };
  }
}

/** Where a tapped note leads once the records are looked at. */
export type OpenAction =
  | { screen: 'backups'; exportNow: boolean }
  | { screen: 'plan'; tripId: Id; itemId: Id | null; day: string | null }
  | { screen: 'checklists'; tripId: Id; tick: { id: Id; message: string } | null }
  | { screen: 'home'; tripId: Id }
  | { screen: 'trips' };

/**
 * What opening a target does: the backups section; a live plan of a live trip on its day; a
 * checklist item ticked (when live and not yet done) and the trip's checklists; a trip's Home,
 * checklists or Plan tab (at the first plan still to book, not skipped, starting today or
 * later); anything missing or deleted opens the Trips screen.
 */
export function resolveOpenTarget(
  target: string,
  records: { trips: readonly TripRow[]; plans: readonly ItemRow[]; checklist: readonly ChecklistItemRow[]; today: string },
): OpenAction {
  const t = parseOpenTarget(target);
  const liveTrip = (id: Id) => records.trips.find((x) => x.id === id && x.deleted_at === null) ?? null;
  switch (t.kind) {
    case 'backup':
      return { screen: 'backups', exportNow: t.exportNow };
    case 'item': {
      const p = records.plans.find((x) => x.id === t.id && x.deleted_at === null);
      if (!p || !liveTrip(p.trip_id)) return { screen: 'trips' };
      return { screen: 'plan', tripId: p.trip_id, itemId: p.id, day: datePart(p.start_local) };
    }
    case 'done': {
      const c = records.checklist.find((x) => x.id === t.id && x.deleted_at === null);
      if (!c || !liveTrip(c.trip_id)) return { screen: 'trips' };
      return { screen: 'checklists', tripId: c.trip_id, tick: c.done === 1 ? null : { id: c.id, message: `Ticked “${c.text}”.` } };
    }
    case 'todo':
    case 'pack':
    case 'today':
    case 'wrapup':
    case 'tobook': {
      const trip = liveTrip(t.tripId);
      if (!trip) return { screen: 'trips' };
      if (t.kind === 'todo' || t.kind === 'pack') return { screen: 'checklists', tripId: trip.id, tick: null };
      if (t.kind === 'today' || t.kind === 'wrapup') return { screen: 'home', tripId: trip.id };
      const first = records.plans
        .filter((p) => p.trip_id === trip.id && p.deleted_at === null && p.status !== 'skipped' && p.booking_status === 'to_book' && datePart(p.start_local) >= records.today)
        .sort(byStart)[0];
      return first ? { screen: 'plan', tripId: trip.id, itemId: first.id, day: datePart(first.start_local) } : { screen: 'plan', tripId: trip.id, itemId: null, day: null };
    }
    default:
      return { screen: 'trips' };
  }
}

/**
 * The trip whose Home shows the offer to turn notifications on, from the changes of one commit:
 * the trip of the first live, booked flight, stay or transfer the commit wrote; null when it
 * wrote none. Whether the offer may be placed at all (settings loaded, not answered, off, no
 * trip holding it) is the controller's to check.
 */
export function offerTripOf(changes: readonly Change[]): Id | null {
  for (const c of changes) {
    if (c.table !== 'item' || c.after === null) continue;
    const a = c.after;
    if (a['deleted_at'] !== null && a['deleted_at'] !== undefined) continue;
    if (a['booking_status'] !== 'booked') continue;
    if (a['type'] !== 'flight' && a['type'] !== 'stay' && a['type'] !== 'transfer') continue;
    if (typeof a['trip_id'] === 'string') return a['trip_id'];
  }
  return null;
}
