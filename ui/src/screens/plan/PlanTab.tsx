// The Plan tab: a strip of the trip's days (and dates of plans outside them) and one day at a
// time: the stays touching it, its plans in order with the gaps between them, plans carried
// over from earlier days, the town of the day, and the journey check's issues on it with their
// fixes. Plans move with Alt + arrow keys or by dragging their handle (mouse or touch); every
// move, like every other change here, is one undoable commit.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { fabAction, pasteBooking } from '../../app/dialogs';
import { phone } from '../../app/layout';
import { openTrip, type TripRoute } from '../../app/router';
import { Button } from '../../components/Button';
import { Icon, PLAN_KIND_ICONS } from '../../components/icons';
import { Menu, type MenuEntry } from '../../components/Menu';
import type { IssueFix, JourneyIssue } from '../../domain/journey';
import { type DayEntry, dayView, issuesByPlan, openingDay, planDate, planPlaceText } from '../../domain/plan-day';
import { neighbourMove } from '../../domain/plan-move';
import { BOOKING_LABELS, SKIPPED_TEXT, type StayOnDate, kindLabel, transferSubtype } from '../../domain/plans';
import type { Id, ItemRow } from '../../domain/records';
import { dayText, durationText, timePart, toLocal, wholeDayText, datePart } from '../../domain/time';
import { db } from '../../store';
import { deletePlan, markBooked, moveDays, moveNear, moveToDay, openPlanDialog, runFix, toggleSkipped } from './actions';
import { clock, townName, tripIssues, tripPlan } from './model';
import './PlanTab.css';

export const PLAN_TEXT = {
  add: 'Add a plan',
  paste: 'Paste a booking',
  days: 'Days of the trip',
  dayNumber: (n: number, of: number) => `Day ${n} of ${of}`,
  outside: 'Outside the trip dates',
  outsideShort: 'Outside the trip',
  empty: 'Nothing planned on this day yet.',
  issues: 'To check on this day',
  plans: (day: string) => `Plans on ${day}`,
  anyTime: 'Any time',
  gap: (d: string) => `${d} free`,
  addAt: (time: string) => `Add a plan at ${time}`,
  carried: 'Continues from an earlier day',
  until: (t: string) => `until ${t}`,
  more: (title: string) => `More for “${title}”`,
  grip: (title: string) => `Move “${title}”`,
  gripHint: 'Drag to move, or use Alt and the arrow keys',
  edit: 'Edit',
  book: 'Mark as booked',
  skip: 'Mark as didn’t happen',
  unskip: 'Mark as planned again',
  earlier: 'Move to the day before',
  later: 'Move to the day after',
  remove: 'Delete',
  problems: (n: number) => (n === 1 ? '1 problem' : `${n} problems`),
  hasProblem: 'Needs a look',
  stayRole: {
    'check-out': 'Check-out',
    'day-use': 'Day use',
    'check-in': 'Check-in',
    night: 'Night',
  },
  nightOf: (k: number, n: number) => `night ${k} of ${n}`,
  fix: { edit: 'Open the plan', transfer: 'Add this journey', stay: 'Add a stay' } as Record<IssueFix['type'], string>,
  moving: 'Moving. Drop it on a day or next to another plan; Esc cancels.',
} as const;

type DropTarget = { kind: 'plan'; id: Id; where: 'before' | 'after' } | { kind: 'day'; date: string };

interface DragState {
  plan: ItemRow;
  pointerId: number;
  x: number;
  y: number;
  moved: boolean;
}

// A day tab to focus once the tab has drawn again (the narrow layout draws the screen anew on
// every change of route).
let focusDayTab: string | null = null;

export function PlanTab({ r }: { r: TripRoute }) {
  const state = tripPlan(r.tripId).value;
  const issues = tripIssues(r.tripId).value;
  const plans = state?.plans ?? [];
  const focusPlan = r.focusItem ? db.get('item', r.focusItem) : undefined;
  const day = state
    ? openingDay(state.days, state.trip, today.value, r.day ?? (focusPlan && focusPlan.deleted_at === null ? planDate(focusPlan) : null))
    : '';
  const view = useMemo(() => dayView(plans, day, issues), [plans, day, issues]);
  const byPlan = useMemo(() => issuesByPlan(issues), [issues]);
  const problemsByDay = useMemo(() => {
    const m = new Map<string, number>();
    for (const i of issues) if (i.level === 'problem') m.set(i.day, (m.get(i.day) ?? 0) + 1);
    return m;
  }, [issues]);
  const [drop, setDrop] = useState<DropTarget | null>(null);
  const [dragging, setDragging] = useState<Id | null>(null);
  const drag = useRef<DragState | null>(null);
  const root = useRef<HTMLDivElement>(null);

  const addPlan = (extra: { time?: string } = {}) => openPlanDialog({ tripId: r.tripId, day, ...extra });

  // The floating button adds a plan on the day shown (narrow layout).
  useEffect(() => {
    if (!phone.value) return;
    fabAction.value = { label: PLAN_TEXT.add, icon: 'plus', run: () => addPlan() };
    return () => {
      fabAction.value = null;
    };
  }, [phone.value, r.tripId, day]);

  // The selected day tab stays in view in the strip (scrolled sideways only), and takes the
  // focus after arrow keys.
  useEffect(() => {
    const tab = root.current?.querySelector<HTMLElement>(`[data-day="${day}"]`);
    const strip = tab?.parentElement;
    if (!tab || !strip) return;
    if (tab.offsetLeft < strip.scrollLeft || tab.offsetLeft + tab.offsetWidth > strip.scrollLeft + strip.clientWidth) {
      strip.scrollLeft = tab.offsetLeft - (strip.clientWidth - tab.offsetWidth) / 2;
    }
    if (focusDayTab === day) {
      focusDayTab = null;
      tab.focus({ preventScroll: true });
    }
  }, [day]);

  // A plan to focus: scroll to it and give it the focus (after a move, a save or a link).
  useEffect(() => {
    const el = r.focusItem ? root.current?.querySelector<HTMLElement>(`[data-plan-id="${CSS.escape(r.focusItem)}"] .plan-open`) : null;
    if (el) {
      el.scrollIntoView({ block: 'nearest' });
      el.focus({ preventScroll: true });
    }
  }, [r]);

  const endDrag = () => {
    drag.current = null;
    setDragging(null);
    setDrop(null);
  };

  // Esc while dragging puts the plan back.
  useEffect(() => {
    if (!dragging) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        endDrag();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [dragging]);

  if (!state) return null;
  const { trip, days } = state;
  const dayInfo = days.find((d) => d.date === day);
  const tripLength = days.filter((d) => d.number !== null).length;
  const town = townName(view.town);

  const selectDay = (date: string, focus = false) => {
    if (focus) focusDayTab = date;
    openTrip(trip.id, 'itinerary', { day: date });
  };

  const onStripKey = (e: KeyboardEvent, i: number) => {
    let next = -1;
    if (e.key === 'ArrowRight') next = Math.min(days.length - 1, i + 1);
    else if (e.key === 'ArrowLeft') next = Math.max(0, i - 1);
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = days.length - 1;
    if (next < 0) return;
    e.preventDefault();
    const date = days[next]!.date;
    if (date === day) return;
    selectDay(date, true);
    // the wide layout keeps this element: move the focus at once
    root.current?.querySelector<HTMLElement>(`[data-day="${date}"]`)?.focus();
  };

  // ---- moving by keyboard ---------------------------------------------------------------

  const onPlanKey = (e: KeyboardEvent, p: ItemRow) => {
    if (!e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
      e.preventDefault();
      moveDays(p, e.key === 'ArrowLeft' ? -1 : 1);
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      const m = neighbourMove(view.order, p.id, e.key === 'ArrowUp' ? 'up' : 'down');
      if (m) moveNear(p, m.other, m.where);
    }
  };

  // ---- dragging -------------------------------------------------------------------------

  const targetAt = (x: number, y: number, self: Id): DropTarget | null => {
    // the topmost element of this tab under the pointer, so a toast over it does not block a drop
    const el = document.elementsFromPoint(x, y).find((e) => root.current?.contains(e));
    if (!el) return null;
    const dayEl = el.closest<HTMLElement>('[data-day]');
    if (dayEl) return { kind: 'day', date: dayEl.dataset['day']! };
    const row = el.closest<HTMLElement>('[data-drop-plan]');
    if (row) {
      const id = row.dataset['dropPlan']!;
      if (id === self) return null;
      const box = row.getBoundingClientRect();
      return { kind: 'plan', id, where: y < box.top + box.height / 2 ? 'before' : 'after' };
    }
    return null;
  };

  const onGripDown = (e: PointerEvent, p: ItemRow) => {
    if (e.button !== 0) return;
    e.preventDefault();
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = { plan: p, pointerId: e.pointerId, x: e.clientX, y: e.clientY, moved: false };
  };

  const onGripMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    if (!d.moved) {
      if (Math.hypot(e.clientX - d.x, e.clientY - d.y) < 6) return;
      d.moved = true;
      setDragging(d.plan.id);
    }
    const t = targetAt(e.clientX, e.clientY, d.plan.id);
    setDrop((old) => (JSON.stringify(old) === JSON.stringify(t) ? old : t));
  };

  const onGripUp = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const t = d.moved ? targetAt(e.clientX, e.clientY, d.plan.id) : null;
    endDrag();
    if (!t) return;
    if (t.kind === 'day') moveToDay(d.plan, t.date);
    else {
      const other = db.get('item', t.id);
      if (other && other.deleted_at === null) moveNear(d.plan, other, t.where);
    }
  };

  const rowProps = (p: ItemRow) => ({
    plan: p,
    tripId: trip.id,
    issues: byPlan.get(p.id) ?? [],
    focused: r.focusItem === p.id,
    dragging: dragging === p.id,
    drop: drop?.kind === 'plan' && drop.id === p.id ? drop.where : null,
    onKey: (e: KeyboardEvent) => onPlanKey(e, p),
    grip: {
      onPointerDown: (e: PointerEvent) => onGripDown(e, p),
      onPointerMove: onGripMove,
      onPointerUp: onGripUp,
      onPointerCancel: endDrag,
    },
  });

  return (
    <div class={dragging ? 'plan-tab is-dragging' : 'plan-tab'} ref={root}>
      <div class="day-strip" role="tablist" aria-label={PLAN_TEXT.days}>
        {days.map((d, i) => {
          const problems = problemsByDay.get(d.date) ?? 0;
          const selected = d.date === day;
          const classes = ['day-tab'];
          if (d.number === null) classes.push('is-outside');
          if (drop?.kind === 'day' && drop.date === d.date) classes.push('is-drop');
          return (
            <button
              key={d.date}
              type="button"
              role="tab"
              id={`plan-day-${d.date}`}
              class={classes.join(' ')}
              data-day={d.date}
              aria-selected={selected}
              aria-controls="plan-day"
              tabIndex={selected ? 0 : -1}
              onClick={() => selectDay(d.date)}
              onKeyDown={(e) => onStripKey(e, i)}
            >
              <span class="day-tab-date">{dayText(d.date)}</span>
              <span class="day-tab-num">{d.number === null ? PLAN_TEXT.outsideShort : `Day ${d.number}`}</span>
              {problems > 0 && (
                <span class="day-tab-mark">
                  <span aria-hidden="true" class="day-tab-dot" />
                  <span class="visually-hidden">, {PLAN_TEXT.problems(problems)}</span>
                </span>
              )}
            </button>
          );
        })}
      </div>

      <section class="plan-day" id="plan-day" role="tabpanel" aria-labelledby={`plan-day-${day}`}>
        <header class="plan-day-head">
          <div>
            <h2 class="plan-day-title">{wholeDayText(day)}</h2>
            <p class="muted plan-day-meta">
              {dayInfo?.number ? PLAN_TEXT.dayNumber(dayInfo.number, tripLength) : PLAN_TEXT.outside}
              {town ? ` · ${town}` : ''}
            </p>
          </div>
          <div class="plan-paste-actions">
            <Button variant="ghost" icon="copy" onClick={() => (pasteBooking.value = { tripId: trip.id })}>
              {PLAN_TEXT.paste}
            </Button>
            {!phone.value && (
              <Button variant="primary" icon="plus" onClick={() => addPlan()}>
                {PLAN_TEXT.add}
              </Button>
            )}
          </div>
        </header>

        <p class="visually-hidden" role="status">
          {dragging ? PLAN_TEXT.moving : ''}
        </p>

        {view.issues.length > 0 && <IssueList tripId={trip.id} issues={view.issues} />}

        {view.stays.length > 0 && (
          <ul class="plan-stays" aria-label="Stays">
            {view.stays.map((s) => (
              <StayRow key={`${s.plan.id}-${s.role}`} stay={s} {...rowProps(s.plan)} />
            ))}
          </ul>
        )}

        {view.carried.length > 0 && (
          <ul class="plan-carried" aria-label={PLAN_TEXT.carried}>
            {view.carried.map((p) => (
              <PlanRow key={p.id} carried {...rowProps(p)} />
            ))}
          </ul>
        )}

        {view.entries.length > 0 ? (
          <ol class="plan-list" aria-label={PLAN_TEXT.plans(dayText(day))}>
            {view.entries.map((e) => (e.kind === 'gap' ? <GapRow key={`gap-${e.gap.before.id}`} entry={e} onAdd={addPlan} /> : <PlanRow key={e.plan.id} {...rowProps(e.plan)} />))}
          </ol>
        ) : (
          <p class="plan-empty muted">{PLAN_TEXT.empty}</p>
        )}
      </section>
    </div>
  );
}

// ---- rows ---------------------------------------------------------------------------------

function IssueList({ tripId, issues }: { tripId: Id; issues: readonly JourneyIssue[] }) {
  return (
    <ul class="plan-issues" aria-label={PLAN_TEXT.issues}>
      {issues.map((i) => (
        <li key={i.key} class={`plan-issue is-${i.level}`}>
          <Icon name={i.level === 'tip' ? 'star' : i.level === 'unbooked' ? 'ticket' : 'alert'} />
          <div class="plan-issue-text">
            <p class="plan-issue-title">{i.title}</p>
            <p class="plan-issue-detail">{i.text}</p>
          </div>
          {i.fix && (
            <Button size="small" onClick={() => runFix(tripId, i.fix!)}>
              {PLAN_TEXT.fix[i.fix.type]}
            </Button>
          )}
        </li>
      ))}
    </ul>
  );
}

function clockOf(local: string): string {
  return clock.value(timePart(local));
}

/** The times a plan row shows: "Any time", "09:00", "09:00–11:00" or "23:00 – Tue 6 Jan, 01:30". */
function timesText(p: ItemRow): string {
  if (!p.start_time_set) return PLAN_TEXT.anyTime;
  const start = clockOf(p.start_local);
  if (!p.end_time_set) return start;
  const sameDay = datePart(p.end_local) === datePart(p.start_local);
  return sameDay ? `${start}–${clockOf(p.end_local)}` : `${start} – ${dayText(datePart(p.end_local))}, ${clockOf(p.end_local)}`;
}

interface RowProps {
  plan: ItemRow;
  tripId: Id;
  issues: readonly JourneyIssue[];
  focused: boolean;
  dragging: boolean;
  drop: 'before' | 'after' | null;
  onKey: (e: KeyboardEvent) => void;
  grip: {
    onPointerDown: (e: PointerEvent) => void;
    onPointerMove: (e: PointerEvent) => void;
    onPointerUp: (e: PointerEvent) => void;
    onPointerCancel: () => void;
  };
  carried?: boolean;
}

function menuFor(p: ItemRow): MenuEntry[] {
  const entries: MenuEntry[] = [{ label: PLAN_TEXT.edit, icon: 'edit', run: () => openPlanDialog({ tripId: p.trip_id, itemId: p.id }) }];
  if (p.booking_status === 'to_book') entries.push({ label: PLAN_TEXT.book, icon: 'check', run: () => markBooked(p) });
  entries.push({ label: p.status === 'skipped' ? PLAN_TEXT.unskip : PLAN_TEXT.skip, icon: 'restore', run: () => toggleSkipped(p) });
  entries.push({ label: PLAN_TEXT.earlier, icon: 'back', run: () => moveDays(p, -1) });
  entries.push({ label: PLAN_TEXT.later, icon: 'calendar', run: () => moveDays(p, 1) });
  entries.push({ label: PLAN_TEXT.remove, icon: 'trash', danger: true, run: () => deletePlan(p) });
  return entries;
}

function Grip({ p, grip, onKey }: { p: ItemRow; grip: RowProps['grip']; onKey: RowProps['onKey'] }) {
  return (
    <button
      type="button"
      class="plan-grip"
      aria-label={PLAN_TEXT.grip(p.title)}
      title={PLAN_TEXT.gripHint}
      onKeyDown={onKey}
      {...grip}
    >
      <Icon name="dots" size={18} />
    </button>
  );
}

function Badges({ p, issues }: { p: ItemRow; issues: readonly JourneyIssue[] }) {
  const problem = issues.some((i) => i.level === 'problem');
  return (
    <>
      {p.status === 'skipped' && <span class="badge plan-badge-skipped">{SKIPPED_TEXT}</span>}
      {p.status !== 'skipped' && p.booking_status === 'to_book' && <span class="badge plan-badge-tobook">{BOOKING_LABELS.to_book}</span>}
      {p.status !== 'skipped' && p.booking_status === 'booked' && <span class="badge plan-badge-booked">{BOOKING_LABELS.booked}</span>}
      {problem && (
        <span class="plan-problem">
          <Icon name="alert" size={16} label={PLAN_TEXT.hasProblem} />
        </span>
      )}
    </>
  );
}

function rowClass(base: string, props: RowProps): string {
  const c = [base];
  if (props.plan.status === 'skipped') c.push('is-skipped');
  if (props.focused) c.push('is-focused');
  if (props.dragging) c.push('is-dragged');
  if (props.drop) c.push(`drop-${props.drop}`);
  return c.join(' ');
}

function PlanRow(props: RowProps) {
  const p = props.plan;
  const place = planPlaceText(p, (id) => townName(id));
  const kind = p.type === 'transfer' ? transferSubtype(p) : kindLabel(p.type);
  return (
    <li class={rowClass('plan-row', props)} data-plan-id={p.id} data-drop-plan={props.carried ? undefined : p.id}>
      <Grip p={p} grip={props.grip} onKey={props.onKey} />
      <button
        type="button"
        class="plan-open"
        onClick={() => openPlanDialog({ tripId: props.tripId, itemId: p.id })}
        onKeyDown={props.onKey}
        aria-keyshortcuts="Alt+ArrowLeft Alt+ArrowRight Alt+ArrowUp Alt+ArrowDown"
      >
        <span class="plan-kind">
          <Icon name={PLAN_KIND_ICONS[p.type] ?? 'dots'} label={kind} />
        </span>
        <span class="plan-time">{props.carried ? PLAN_TEXT.until(clockOf(p.end_local)) : timesText(p)}</span>
        <span class="plan-main">
          <span class="plan-title">{p.title}</span>
          {place && <span class="plan-place">{place}</span>}
        </span>
      </button>
      <span class="plan-badges">
        <Badges p={p} issues={props.issues} />
      </span>
      <Menu label={PLAN_TEXT.more(p.title)} items={menuFor(p)} />
    </li>
  );
}

function StayRow(props: RowProps & { stay: StayOnDate }) {
  const { stay } = props;
  const p = props.plan;
  const when =
    stay.role === 'check-out'
      ? p.end_time_set
        ? clockOf(p.end_local)
        : PLAN_TEXT.anyTime
      : stay.role === 'check-in' || stay.role === 'day-use'
        ? p.start_time_set
          ? clockOf(p.start_local)
          : PLAN_TEXT.anyTime
        : PLAN_TEXT.nightOf(stay.night, stay.nights);
  const role = stay.role === 'night' ? PLAN_TEXT.stayRole.night : PLAN_TEXT.stayRole[stay.role];
  const extra = stay.role === 'check-in' ? ` · ${PLAN_TEXT.nightOf(1, stay.nights)}` : '';
  const place = townName(p.city_id);
  return (
    <li class={rowClass('plan-row plan-stay', props)} data-plan-id={p.id}>
      <Grip p={p} grip={props.grip} onKey={props.onKey} />
      <button type="button" class="plan-open" onClick={() => openPlanDialog({ tripId: props.tripId, itemId: p.id })} onKeyDown={props.onKey}>
        <span class="plan-kind">
          <Icon name="bed" label={role} />
        </span>
        <span class="plan-time">{stay.role === 'night' ? role : when}</span>
        <span class="plan-main">
          <span class="plan-title">{p.title}</span>
          <span class="plan-place">
            {stay.role === 'night' ? when : `${role}${extra}`}
            {place ? ` · ${place}` : ''}
          </span>
        </span>
      </button>
      <span class="plan-badges">
        <Badges p={p} issues={props.issues} />
      </span>
      <Menu label={PLAN_TEXT.more(p.title)} items={menuFor(p)} />
    </li>
  );
}

function GapRow({ entry, onAdd }: { entry: Extract<DayEntry, { kind: 'gap' }>; onAdd: (extra: { time?: string }) => void }) {
  const g = entry.gap;
  const at = timePart(toLocal(g.start, g.after.end_tz));
  return (
    <li class="plan-gap">
      <span class="plan-gap-line" aria-hidden="true" />
      <span class="plan-gap-text">{PLAN_TEXT.gap(durationText(g.minutes))}</span>
      <Button size="small" variant="ghost" icon="plus" onClick={() => onAdd({ time: at })}>
        {PLAN_TEXT.addAt(clock.value(at))}
      </Button>
    </li>
  );
}
