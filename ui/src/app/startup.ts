// Start-up after the shell mounts: connect the store, then, once ready, the backup timers, the
// trip to open, background fill-ins and the controllers that later screens register.
import { db, messageOf, startupPhases } from '../store';
import { reportReady, type Platform } from '../platform';
import { startBackupTimers } from './backup';
import { today } from './clock';
import { setPlatform } from './platform';
import { openTrip, route } from './router';
import { toastNotifier } from './toasts';
import { chooseTrip } from './trips';
import { startSync } from './sync';
import { fillCoordinatesInBackground } from '../domain/townStore';

/**
 * Work that runs each time the store becomes ready (the sync and reminder controllers, filling
 * in town coordinates). It may answer a function that stops it when the shell goes away.
 */
export type ReadyTask = (platform: Platform) => void | (() => void);

const readyTasks: ReadyTask[] = [];
let stops: Array<() => void> = [];

/** Adds a task to run once the data is ready (and again after an unlock). */
export function onReady(task: ReadyTask): void {
  readyTasks.push(task);
}

// Saved towns that lack coordinates get them from the town list, quietly; failures are ignored.
onReady(() => {
  void fillCoordinatesInBackground(db);
});
// The sync controller: the sync event, the hold while a dialog is open, nudges after changes.
onReady((platform) => startSync(platform));

/**
 * Connects the store: `init` with the adapter; any failure sets the fatal state. Once ready:
 * the backup timers, the trip the user most likely wants, then the ready tasks (their failures
 * are logged and ignored).
 */
export async function startApp(load: () => Platform | Promise<Platform>): Promise<void> {
  stopApp();
  let adapter: Platform;
  try {
    adapter = await load();
    setPlatform(adapter);
    db.setNotifier(toastNotifier);
    await db.init(adapter);
  } catch (err) {
    db.status.fatal.value = messageOf(err);
    return;
  }
  if (!db.status.ready.value) return;
  // For the load benchmark and the About screen's figure.
  const readyMs = db.status.readyMs.value;
  if (typeof document !== 'undefined') document.documentElement.dataset['readyMs'] = String(readyMs);
  if (readyMs !== null) reportReady(readyMs, startupPhases());
  stops.push(startBackupTimers(adapter));
  if (route.value.name === 'trips') {
    const trip = chooseTrip(db.live('trip'), today.value);
    if (trip) openTrip(trip.id, 'overview');
  }
  for (const task of readyTasks) {
    try {
      const stop = task(adapter);
      if (stop) stops.push(stop);
    } catch (err) {
      console.error('A start-up task failed', err);
    }
  }
}

/** Stops the timers and controllers started by `startApp`. */
export function stopApp(): void {
  for (const stop of stops) stop();
  stops = [];
}
