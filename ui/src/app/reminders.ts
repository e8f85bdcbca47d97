// The reminder controller (phone kind only): keeps the reminder settings through the host, works
// out the plan of notes from the records whenever they, the settings or the date change, hands
// it to the host 800 ms after the last change (only when it differs from the plan last sent),
// places the offer to turn notifications on, and opens what a tapped note points at.
//
// The rules (reading settings, the time checks, the plan, the open targets, the offer) are in
// domain/reminders; this file only keeps the state and talks to the host.
import { batch, computed, effect, signal, type ReadonlySignal } from '@preact/signals';
import type { Change } from '../domain/changes';
import { TABLES } from '../domain/records';
import {
  defaultReminderSettings,
  latestChangeMs,
  normaliseSettings,
  offerTripOf,
  planReminders,
  resolveOpenTarget,
  setMutedList,
  type OpenAction,
  type ReminderInput,
  type ReminderKind,
  type ReminderPlan,
  type ReminderSettings,
} from '../domain/reminders';
import { clockFormatter } from '../domain/time';
import type { Platform } from '../platform';
import type { ReminderPermission } from '../platform/types';
import { db, label } from '../store';
import { now, today } from './clock';
import { go, openTrip } from './router';
import { syncInfo } from './sync';
import * as toast from './toasts';

/** What the controller needs of the platform adapter. */
export type ReminderPlatform = Pick<
  Platform,
  'remindersSettings' | 'remindersSave' | 'remindersSchedule' | 'remindersPermission' | 'remindersOpenSettings' | 'remindersTakeOpen'
>;

/** What the controller reads and does outside itself; the application wires these to the store, the router and the toasts. */
export interface ReminderWorld {
  /** Everything the plan reads besides the settings and the permission. Read inside a computed, so signals it reads are tracked. */
  input(): Omit<ReminderInput, 'settings' | 'permission'>;
  /** A counter that rises with each commit, and the changes of the latest commit (null when it is gone from the undo stack). */
  commits: ReadonlySignal<number>;
  lastChanges(): readonly Change[] | null;
  /** Shows what a tapped note points at (navigation). */
  show(action: OpenAction): void;
  /** Ticks a checklist item as one commit, announcing the message. */
  tick(id: string, message: string): void;
  /** A short message to the user. */
  info(message: string): void;
}

/** Timers and the clock, replaceable in tests. */
export interface ReminderTimers {
  now(): number;
  wait(ms: number): Promise<void>;
  later(run: () => void, ms: number): () => void;
}

export const HAND_OVER_MS = 800;
export const PERMISSION_POLL_MS = 400;
export const PERMISSION_WAIT_MS = 60_000;

const realTimers: ReminderTimers = {
  now: () => Date.now(),
  wait: (ms) => new Promise((done) => setTimeout(done, ms)),
  later: (run, ms) => {
    const t = setTimeout(run, ms);
    return () => clearTimeout(t);
  },
};

function asPermission(value: unknown): ReminderPermission {
  return value === 'granted' || value === 'denied' || value === 'asking' ? value : 'unsupported';
}

export class ReminderController {
  readonly settings = signal<ReminderSettings>(defaultReminderSettings());
  readonly permission = signal<ReminderPermission>('unsupported');
  readonly loaded = signal(false);
  readonly asking = signal(false);
  /** Set by a "backup-now" target: the backup section starts an export when it shows it. */
  readonly exportPending = signal(false);
  /** Notifications are active: on, and allowed by the system. */
  readonly active = computed(() => this.settings.value.enabled && this.permission.value === 'granted');
  /** The plan of notes as of now (no notes while not active). */
  readonly currentPlan = computed<ReminderPlan>(() =>
    planReminders({ ...this.world.input(), settings: this.settings.value, permission: this.permission.value }),
  );

  private stops: Array<() => void> = [];
  private cancelHandOver: (() => void) | null = null;
  private lastSent: string | null = null;
  private started = false;

  constructor(
    private readonly platform: ReminderPlatform,
    private readonly world: ReminderWorld,
    private readonly timers: ReminderTimers = realTimers,
  ) {}

  /** Loads the settings, opens any pending target, then keeps the plan handed over and watches commits. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    await this.load();
    if (!this.started) return;
    await this.takePending();
    if (!this.started) return;
    // Re-plan on every change of what the plan reads; hand over 800 ms after the last one.
    this.stops.push(
      effect(() => {
        if (!this.loaded.value) return;
        const plan = this.currentPlan.value;
        this.scheduleHandOver(plan);
      }),
    );
    let seen = this.world.commits.peek();
    this.stops.push(
      effect(() => {
        const n = this.world.commits.value;
        if (n === seen) return;
        seen = n;
        this.afterCommit();
      }),
    );
  }

  /** Removes the watchers, cancels a pending hand-over and forgets the last plan sent. */
  stop(): void {
    this.started = false;
    for (const s of this.stops) s();
    this.stops = [];
    this.cancelHandOver?.();
    this.cancelHandOver = null;
    this.lastSent = null;
  }

  /** Reads the settings and the permission; a failure leaves the controller unloaded. */
  async load(): Promise<void> {
    let stored: unknown;
    try {
      stored = await this.platform.remindersSettings();
    } catch {
      return;
    }
    const settings = normaliseSettings(stored);
    let permission: ReminderPermission = 'unsupported';
    try {
      permission = asPermission(await this.platform.remindersPermission(false));
    } catch {
      permission = 'unsupported';
    }
    batch(() => {
      this.settings.value = settings;
      this.permission.value = permission;
      this.loaded.value = true;
    });
  }

  /** Merges the changes into the settings and stores the whole object. Answers whether it was stored. */
  async save(partial: Partial<ReminderSettings>): Promise<boolean> {
    const next = { ...this.settings.value, ...partial };
    this.settings.value = next;
    try {
      await this.platform.remindersSave(next as unknown as Record<string, unknown>);
      return true;
    } catch {
      return false;
    }
  }

  /** Asks the system for permission when needed, then turns notifications on. Answers whether they are allowed. */
  async turnOn(): Promise<boolean> {
    let permission = await this.readPermission(false);
    if (permission !== 'granted') {
      this.asking.value = true;
      try {
        permission = await this.readPermission(true);
        const until = this.timers.now() + PERMISSION_WAIT_MS;
        while (permission === 'asking' && this.timers.now() < until) {
          await this.timers.wait(PERMISSION_POLL_MS);
          permission = await this.readPermission(false);
        }
        if (permission === 'asking') permission = 'denied';
      } finally {
        this.asking.value = false;
      }
      this.permission.value = permission;
    }
    const granted = permission === 'granted';
    const partial: Partial<ReminderSettings> = { asked: true, cardTrip: null };
    if (granted) {
      partial.enabled = true;
      partial.enabledMs = this.settings.value.enabledMs ?? this.timers.now();
    }
    await this.save(partial);
    return granted;
  }

  turnOff(): Promise<boolean> {
    return this.save({ enabled: false });
  }

  notNow(): Promise<boolean> {
    return this.save({ asked: true, cardTrip: null });
  }

  setKind(kind: ReminderKind, on: boolean): Promise<boolean> {
    return this.save({ kinds: { ...this.settings.value.kinds, [kind]: on } });
  }

  async setMuted(tripId: string, on: boolean): Promise<boolean> {
    const { muted, message } = setMutedList(this.settings.value.muted, tripId, on);
    const saved = await this.save({ muted });
    this.world.info(message);
    return saved;
  }

  /** After a successful export of a backup. */
  recordExport(): Promise<boolean> {
    return this.save({ lastExportMs: this.timers.now() });
  }

  openAndroidSettings(): Promise<void> {
    return this.platform.remindersOpenSettings();
  }

  /** The plan as of now. */
  plan(): ReminderPlan {
    return this.currentPlan.peek();
  }

  /** Opens what a tapped note points at. */
  open(target: string): void {
    const { trips, plans, checklist, today } = this.world.input();
    const action = resolveOpenTarget(target, { trips, plans, checklist, today });
    if (action.screen === 'backups' && action.exportNow) this.exportPending.value = true;
    if (action.screen === 'checklists' && action.tick) this.world.tick(action.tick.id, action.tick.message);
    this.world.show(action);
  }

  /** Takes the target of a tapped note from the host and opens it (at start and when the page becomes visible). */
  async takePending(): Promise<void> {
    let target = '';
    try {
      target = await this.platform.remindersTakeOpen();
    } catch {
      return;
    }
    if (typeof target === 'string' && target !== '') this.open(target);
  }

  /** When the page becomes visible: refresh the permission (unless asking) and take a pending target. */
  async visible(): Promise<void> {
    if (!this.loaded.value) return;
    if (!this.asking.value) {
      try {
        this.permission.value = asPermission(await this.platform.remindersPermission(false));
      } catch {
        /* keep what was known */
      }
    }
    await this.takePending();
  }

  private async readPermission(ask: boolean): Promise<ReminderPermission> {
    try {
      return asPermission(await this.platform.remindersPermission(ask));
    } catch {
      return 'unsupported';
    }
  }

  private scheduleHandOver(plan: ReminderPlan): void {
    this.cancelHandOver?.();
    this.cancelHandOver = this.timers.later(() => {
      this.cancelHandOver = null;
      void this.handOver(plan);
    }, HAND_OVER_MS);
  }

  private async handOver(plan: ReminderPlan): Promise<void> {
    const text = JSON.stringify(plan);
    if (text === this.lastSent) return;
    this.lastSent = text;
    try {
      await this.platform.remindersSchedule(plan);
    } catch {
      // Not shown; the next change sends again.
      if (this.lastSent === text) this.lastSent = null;
    }
  }

  private afterCommit(): void {
    const s = this.settings.peek();
    if (!this.loaded.peek() || s.asked || s.enabled || s.cardTrip !== null) return;
    const changes = this.world.lastChanges();
    if (!changes) return;
    const trip = offerTripOf(changes);
    if (trip !== null) void this.save({ cardTrip: trip });
  }
}

// ---- the application's controller -------------------------------------------------------------

/** The running controller (phone kind only), for the Notifications section, the trip menu and Home's offer. */
export const reminderController = signal<ReminderController | null>(null);

const LATEST_TABLES = TABLES;

/** Starts the controller on the phone kind; answers the function that stops it. */
export function startReminders(platform: Platform): (() => void) | undefined {
  if (!db.status.android.value) return undefined;
  const world: ReminderWorld = {
    input: () => ({
      trips: db.all('trip'),
      plans: db.all('item'),
      checklist: db.all('checklist_item'),
      cities: db.all('city'),
      latestChangeMs: latestChangeMs(LATEST_TABLES.flatMap((t) => db.all(t) as readonly { updated_at: string }[])),
      today: today.value,
      nowMs: now.peek(),
      zone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      clock: clockFormatter(db.setting('time_format', '24h')),
      paired: (syncInfo.value?.peers.length ?? 0) > 0,
    }),
    commits: db.status.commits,
    lastChanges: () => db.lastEntry?.changes ?? null,
    show: showOpenAction,
    tick: (id, message) => {
      const item = db.get('checklist_item', id);
      if (!item) return;
      db.commit(label.checklist.ticked(item.text), [db.patch('checklist_item', id, { done: 1 })], { announce: message });
    },
    info: (message) => toast.info(message),
  };
  const controller = new ReminderController(platform, world);
  reminderController.value = controller;
  void controller.start();
  const onVisible = () => {
    if (document.visibilityState === 'visible') void controller.visible();
  };
  document.addEventListener('visibilitychange', onVisible);
  return () => {
    document.removeEventListener('visibilitychange', onVisible);
    controller.stop();
    if (reminderController.peek() === controller) reminderController.value = null;
  };
}

/** Shows what a tapped note points at. */
export function showOpenAction(action: OpenAction): void {
  switch (action.screen) {
    case 'backups':
      go({ name: 'settings', section: 'backup' });
      return;
    case 'plan': {
      const options: { day?: string; focusItem?: string } = {};
      if (action.day !== null) options.day = action.day;
      if (action.itemId !== null) options.focusItem = action.itemId;
      openTrip(action.tripId, 'itinerary', options);
      return;
    }
    case 'checklists':
      openTrip(action.tripId, 'checklists');
      return;
    case 'home':
      openTrip(action.tripId, 'overview');
      return;
    case 'trips':
      go({ name: 'trips' });
      return;
  }
}
