// The full-window states: opening, and the fatal screen.
import { Icon } from '../components/icons';

export const FATAL_TEXT = {
  heading: 'Trekmoor can’t open your data',
  reassure:
    'Your trips are safe in the data folder and its backups. If this keeps happening, restart the computer and open Trekmoor again.',
} as const;

/** Shown while the data is loading. */
export function BusyScreen() {
  return (
    <main class="state" aria-busy="true">
      <div class="busy" role="status">
        <div class="spinner" aria-hidden="true" />
        <p>Opening…</p>
      </div>
    </main>
  );
}

/** Shown when the data file cannot be opened or contact with it was lost. */
export function FatalScreen({ message }: { message: string }) {
  return (
    <main class="state">
      <section class="card state-panel danger" role="alert" aria-labelledby="fatal-title">
        <span class="icon-tile">
          <Icon name="alert" size={26} />
        </span>
        <h1 id="fatal-title">{FATAL_TEXT.heading}</h1>
        {message && <p class="error-text">{message}</p>}
        <p class="muted">{FATAL_TEXT.reassure}</p>
      </section>
    </main>
  );
}
