// Short messages at the bottom of the window: at most four at a time, each gone after its time.
import { signal } from '@preact/signals';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: 'info' | 'error';
  text: string;
  action?: ToastAction;
  key?: string;
}

export interface InfoOptions {
  action?: ToastAction;
  key?: string;
  /** How long it stays, in ms (default 3.5 s, or 7 s with an action). */
  ms?: number;
}

/** The visible toasts, oldest first. */
export const toasts = signal<readonly Toast[]>([]);

const timers = new Map<number, ReturnType<typeof setTimeout>>();
let nextId = 1;

function show(toast: Omit<Toast, 'id'>, ms: number): number {
  const id = nextId++;
  const others = toasts.value.filter((t) => toast.key === undefined || t.key !== toast.key);
  const kept = others.slice(-3);
  for (const gone of others) if (!kept.includes(gone)) clearTimer(gone.id);
  for (const t of toasts.value) if (!others.includes(t)) clearTimer(t.id);
  toasts.value = [...kept, { ...toast, id }];
  timers.set(id, setTimeout(() => dismiss(id), ms));
  return id;
}

function clearTimer(id: number): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
}

/** An information toast (announced as status). Answers its id. */
export function info(text: string, options: InfoOptions = {}): number {
  const { action, key, ms } = options;
  return show(
    { kind: 'info', text, ...(action ? { action } : {}), ...(key !== undefined ? { key } : {}) },
    ms ?? (action ? 7000 : 3500),
  );
}

/** An error toast (announced as an alert), shown for 9 s. */
export function error(text: string): number {
  return show({ kind: 'error', text }, 9000);
}

/** Removes a toast. */
export function dismiss(id: number): void {
  clearTimer(id);
  if (toasts.value.some((t) => t.id === id)) toasts.value = toasts.value.filter((t) => t.id !== id);
}

/** Runs a toast's action and removes the toast. */
export function runAction(toast: Toast): void {
  dismiss(toast.id);
  toast.action?.run();
}

/** Removes every toast (tests, and when the shell goes away). */
export function clearToasts(): void {
  for (const id of timers.keys()) clearTimer(id);
  toasts.value = [];
}

/** The toasts as the record store's notifier. */
export const toastNotifier = { info, error };
