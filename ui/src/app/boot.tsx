// The application itself, loaded by the page's first script once that script has begun
// start-up's host calls: the tasks that run once the data is ready, then the mounted shell.
import { render } from 'preact';
import type { Platform } from '../platform';
import { db } from '../store';
import { fillMissingCoordinates } from '../domain/townStore';
import { loadTownList } from '../domain/townData';
import { App } from './App';
import { startReminders } from './reminders';
import { onReady } from './startup';

// Once the data is ready, towns saved without coordinates get them from the town list, in the
// background; failures there are ignored.
onReady(() => {
  loadTownList()
    .then((list) => fillMissingCoordinates(db, list))
    .catch(() => {});
});

// On the phone kind: the reminder controller.
onReady(startReminders);

/** Mounts the application; `load` gives it the platform adapter. */
export function mount(load: () => Platform | Promise<Platform>): void {
  const element = document.getElementById('app');
  if (element) render(<App load={load} />, element);
}
