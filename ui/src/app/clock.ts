// The clock every "today" rule reads: refreshed every 30 seconds and when the window gains focus.
import { signal } from '@preact/signals';

/** The local date of an instant as YYYY-MM-DD. */
export function localDate(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** Milliseconds since the epoch, as of the last tick. */
export const now = signal(Date.now());
/** The local date as of the last tick; changes only when the date text changes. */
export const today = signal(localDate(now.value));

/** Reads the time again. */
export function tick(at: number = Date.now()): void {
  now.value = at;
  const date = localDate(at);
  if (date !== today.value) today.value = date;
}

/** Starts the clock; answers the function that stops it. */
export function startClock(): () => void {
  tick();
  const timer = setInterval(() => tick(), 30_000);
  const onFocus = () => tick();
  window.addEventListener('focus', onFocus);
  return () => {
    clearInterval(timer);
    window.removeEventListener('focus', onFocus);
  };
}
