// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COLUMNS, type TableName } from '../domain/records';
import type { AppInfo, RowSet, Statement } from '../platform/types';
import { UnlockScreen } from '../screens/Unlock';
import { db, type StoreAdapter } from '../store';
import { MainArea } from './App';
import { tick } from './clock';
import { closeAllDialogs, quickAdd, shortcuts } from './dialogs';
import { phone } from './layout';
import { go, openTrip, route } from './router';
import { startShortcuts } from './shortcuts';
import { clearToasts, toastNotifier, toasts } from './toasts';
import { Toasts } from '../components/Toasts';
import { openQuickAdd, QUICK_ADD_TEXT } from './trips';
import { startApp, stopApp } from './startup';
import type { Platform } from '../platform';

type Row = { id: string } & Record<string, string | number | null>;

class FakeHost implements StoreAdapter {
  rows: Partial<Record<TableName, Row[]>> = {};
  batches: Statement[][] = [];
  appInfo: AppInfo = {
    data_dir: '/home/me/.local/share/com.qorvel.trekmoor', db_path: '', backup_dir: '', version: '0.1.0',
    open_error: null, needs_key: false, key_problem: null, encrypted: true, os: 'linux',
  };
  async info() {
    return this.appInfo;
  }
  async selectRows(sql: string): Promise<RowSet> {
    const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
    const columns = [...COLUMNS[table]] as string[];
    return { columns, rows: (this.rows[table] ?? []).map((r) => columns.map((c) => r[c] ?? null)) };
  }
  async execute(statements: Statement[]) {
    this.batches.push(statements);
  }
}

const trip = (id: string, name: string, start: string, end: string, extra: Partial<Row> = {}): Row => ({
  id, name, start_date: start, end_date: end, home_currency: 'INR', main_currency: 'INR', color: '#0B7A75',
  notes: '', status: 'planned', summary_only: 0, summary_total_minor: null, created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z', deleted_at: null, budget_minor: null, wrap_note: '', wrapped_at: null,
  kind: 'family', ...extra,
});

let root: HTMLElement;
let host: FakeHost;

const text = () => document.body.textContent ?? '';
const flush = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});

async function readyWith(rows: Partial<Record<TableName, Row[]>>) {
  host.rows = rows;
  await act(async () => {
    await db.init(host);
  });
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
  host = new FakeHost();
  db.setNotifier(toastNotifier);
  clearToasts();
  closeAllDialogs();
  go({ name: 'trips' });
  phone.value = false;
  tick(new Date(2026, 2, 10, 12).getTime());
  const s = db.status;
  s.locked.value = null;
  s.fatal.value = null;
  s.ready.value = false;
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  clearToasts();
  closeAllDialogs();
});

describe('the main area', () => {
  it('shows, in order: unlock, fatal, opening, then the shell', async () => {
    act(() => render(<MainArea />, root));
    expect(text()).toContain('Opening…');
    act(() => void (db.status.fatal.value = 'The data file is damaged.'));
    expect(text()).toContain('Trekmoor can’t open your data');
    expect(text()).toContain('The data file is damaged.');
    expect(text()).toContain(
      'Your trips are safe in the data folder and its backups. If this keeps happening, restart the computer and open Trekmoor again.',
    );
    act(() => void (db.status.locked.value = ''));
    expect(text()).toContain('Enter your encryption key');
    act(() => {
      db.status.locked.value = null;
      db.status.fatal.value = null;
    });
    await readyWith({});
    expect(document.querySelector('nav[aria-label="Main"]')).not.toBeNull();
    act(() => void (phone.value = true));
    expect(document.querySelector('nav[aria-label="Main"]')).toBeNull();
    expect(document.querySelector('.narrow-header')?.textContent).toContain('Trips');
  });

  it('marks the current page in the rail, Trips also inside a trip', async () => {
    await readyWith({ trip: [trip('t1', 'Goa', '2026-03-08', '2026-03-12')] });
    act(() => render(<MainArea />, root));
    const current = () => [...document.querySelectorAll('.rail [aria-current="page"]')].map((e) => e.textContent);
    expect(current()).toEqual(['Trips']);
    act(() => openTrip('t1', 'money'));
    expect(current()).toEqual(['Trips']);
    expect(text()).toContain('Before you go');
    act(() => go({ name: 'settings' }));
    expect(current()).toEqual(['Settings']);
  });

  it('gives Undo and Redo their titles and the save state its text', async () => {
    await readyWith({ trip: [trip('t1', 'Goa', '2026-03-08', '2026-03-12')] });
    act(() => render(<MainArea />, root));
    const undo = () => document.querySelector<HTMLButtonElement>('.topbar button[aria-label="Undo"]')!;
    const redo = () => document.querySelector<HTMLButtonElement>('.topbar button[aria-label="Redo"]')!;
    expect(undo().title).toBe('Nothing to undo');
    expect(undo().disabled).toBe(true);
    expect(redo().title).toBe('Nothing to redo');
    expect(document.querySelector('[data-testid="save-state"]')?.textContent).toBe('Saved');
    act(() => void db.commit('Edited Goa', [db.patch('trip', 't1', { name: 'Goa 2026' })]));
    expect(undo().title).toBe('Undo: Edited Goa (Ctrl+Z)');
    expect(document.querySelector('[data-testid="save-state"]')?.textContent).toBe('Saving…');
    act(() => undo().click());
    expect(redo().title).toBe('Redo: Edited Goa (Ctrl+Y)');
    await flush();
    expect(document.querySelector('[data-testid="save-state"]')?.textContent).toBe('Saved');
    expect(document.querySelector('.topbar button[title^="Quick add: note an expense"]')?.getAttribute('title')).toBe(
      'Quick add: note an expense or a plan in one line, without a form (N)',
    );
  });

  it('starts a new screen at its top; a day of the same tab keeps the scroll position', async () => {
    await readyWith({ trip: [trip('t1', 'Goa', '2026-03-08', '2026-03-12')] });
    const scrollTo = vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
    try {
      act(() => render(<MainArea />, root));
      expect(scrollTo).not.toHaveBeenCalled();
      act(() => openTrip('t1', 'itinerary'));
      expect(scrollTo).toHaveBeenCalledTimes(1);
      act(() => openTrip('t1', 'itinerary', { day: '2026-03-10' }));
      expect(scrollTo).toHaveBeenCalledTimes(1);
      act(() => openTrip('t1', 'money'));
      act(() => go({ name: 'templates' }));
      act(() => go({ name: 'templates', templateId: 'none' }));
      expect(scrollTo).toHaveBeenCalledTimes(3);
      expect(scrollTo).toHaveBeenLastCalledWith(0, 0);
    } finally {
      scrollTo.mockRestore();
    }
  });

  it('shows a missing or deleted trip as not available', async () => {
    await readyWith({ trip: [trip('gone', 'Goa', '2026-03-08', '2026-03-12', { deleted_at: '2026-03-09T00:00:00.000Z' })] });
    act(() => render(<MainArea />, root));
    act(() => openTrip('gone'));
    expect(text()).toContain('This trip isn’t available');
    expect(text()).toContain('It may have been deleted. Check Recently deleted on the Trips screen.');
  });
});

describe('the undo toast', () => {
  it('shows the label with Undo, which undoes only the newest change', async () => {
    await readyWith({ trip: [trip('t1', 'Goa', '2026-03-08', '2026-03-12')] });
    act(() => render(<Toasts />, root));
    act(() => void db.commit('Edited Goa', [db.patch('trip', 't1', { name: 'A' })]));
    const first = toasts.value[0]!;
    act(() => void db.commit('Edited A', [db.patch('trip', 't1', { name: 'B' })]));
    expect(toasts.value.map((t) => t.text)).toEqual(['Edited A']); // same key: replaced
    act(() => first.action!.run());
    expect(db.get('trip', 't1')?.name).toBe('B');
    expect(toasts.value.map((t) => t.text)).toEqual([
      'Edited A',
      'Other changes were made after this. Press Ctrl+Z to step back through them.',
    ]);
    act(() => document.querySelector<HTMLButtonElement>('.toast-action')?.click());
    expect(toasts.value.map((t) => t.text)).toEqual([
      'Other changes were made after this. Press Ctrl+Z to step back through them.',
      'Undid: Edited A',
    ]);
    expect(db.get('trip', 't1')?.name).toBe('A');
    expect([...document.querySelectorAll('[role="status"] .toast-text')].map((e) => e.textContent)).toContain('Undid: Edited A');
  });
});

describe('keyboard', () => {
  let stop: () => void;
  beforeEach(() => {
    stop = startShortcuts();
  });
  afterEach(() => stop());

  const press = (target: EventTarget, key: string, ctrlKey = false) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
    });

  it('Ctrl+Z undoes outside text fields only, and never while a dialog is open', async () => {
    await readyWith({ trip: [trip('t1', 'Goa', '2026-03-08', '2026-03-12')] });
    const input = document.createElement('input');
    const editable = document.createElement('div');
    editable.contentEditable = 'true';
    document.body.append(input, editable);
    act(() => void db.commit('Edited Goa', [db.patch('trip', 't1', { name: 'A' })]));
    press(input, 'z', true);
    press(editable, 'z', true);
    expect(db.get('trip', 't1')?.name).toBe('A');
    shortcuts.value = true;
    press(document.body, 'z', true);
    expect(db.get('trip', 't1')?.name).toBe('A');
    shortcuts.value = false;
    press(document.body, 'z', true);
    expect(db.get('trip', 't1')?.name).toBe('Goa');
    press(document.body, 'y', true);
    expect(db.get('trip', 't1')?.name).toBe('A');
    press(document.body, '?');
    expect(shortcuts.value).toBe(true);
    input.remove();
    editable.remove();
  });

  it('does nothing before the data is ready', () => {
    db.status.ready.value = false;
    press(document.body, '?');
    expect(shortcuts.value).toBe(false);
  });
});

describe('quick add', () => {
  it.each<[string, Row[], () => void, string | null, { tripId: string; day?: string } | null]>([
    ['no trip at all', [], () => go({ name: 'trips' }), QUICK_ADD_TEXT.noTrip, null],
    [
      'a summary-only trip open',
      [trip('p', 'Andaman 2025', '2025-01-01', '2025-01-05', { summary_only: 1 }), trip('t', 'Goa', '2026-03-08', '2026-03-12')],
      () => openTrip('p'),
      QUICK_ADD_TEXT.summaryOnly,
      null,
    ],
    ['the open trip', [trip('t', 'Goa', '2026-03-08', '2026-03-12'), trip('u', 'Ooty', '2026-05-01', '2026-05-03')], () => openTrip('u', 'money'), null, { tripId: 'u' }],
    ['the Plan tab’s day', [trip('t', 'Goa', '2026-03-08', '2026-03-12')], () => openTrip('t', 'itinerary', { day: '2026-03-09' }), null, { tripId: 't', day: '2026-03-09' }],
    ['the running trip from Trips', [trip('t', 'Goa', '2026-03-08', '2026-03-12')], () => go({ name: 'trips' }), null, { tripId: 't' }],
  ])('%s', async (_what, trips, where, toastText, opened) => {
    await readyWith({ trip: trips });
    where();
    openQuickAdd();
    expect(quickAdd.value).toEqual(opened);
    expect(toasts.value.map((t) => t.text)).toEqual(toastText ? [toastText] : []);
  });
});

describe('unlock screen', () => {
  const mount = (unlock: (key: string) => Promise<void>, onUnlocked = vi.fn()) => {
    act(() =>
      render(<UnlockScreen problem="The key file was made for another user account." dataDir="/data" unlock={unlock} onUnlocked={onUnlocked} />, root),
    );
    return onUnlocked;
  };
  const submit = async (value: string) => {
    act(() => {
      const input = document.querySelector<HTMLInputElement>('input')!;
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => {
      document.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
      await new Promise((r) => setTimeout(r, 0));
    });
  };

  it('shows its texts and the host’s problem', () => {
    mount(async () => {});
    expect(text()).toContain(
      'Your trips are encrypted. Trekmoor can’t unlock them on this PC by itself, usually because they were copied from another PC.',
    );
    expect(text()).toContain('The key file was made for another user account.');
    expect(document.querySelector('input')?.placeholder).toBe('64 letters and digits, in 8 groups of 8');
    expect(text()).toContain('On your old PC it’s in Settings, under Encryption key. Spaces, dashes and capital letters don’t matter.');
    expect(text()).toContain(
      'After this, Trekmoor remembers the key for this PC and opens by itself. Without the key, the data can’t be opened. Nothing has been changed: your files are still in /data.',
    );
  });

  it('asks for a key when the field is empty and sends nothing', async () => {
    const unlock = vi.fn(async () => {});
    const done = mount(unlock);
    await submit('   ');
    expect(text()).toContain('Enter your key.');
    expect(unlock).not.toHaveBeenCalled();
    expect(done).not.toHaveBeenCalled();
  });

  it('shows the host’s message under the field on failure', async () => {
    mount(async () => {
      throw new Error('That key doesn’t open this data file.');
    });
    await submit('abcd');
    expect(document.querySelector('.field-error')?.textContent).toBe('That key doesn’t open this data file.');
    expect(document.querySelector<HTMLButtonElement>('button[type="submit"]')?.textContent).toBe('Unlock');
  });

  it('sends the key unchanged and starts again on success', async () => {
    const unlock = vi.fn(async () => {});
    const done = mount(unlock);
    await submit(' AbCd-1234 ');
    expect(unlock).toHaveBeenCalledWith(' AbCd-1234 ');
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('start-up', () => {
  afterEach(() => {
    stopApp();
    vi.useRealTimers();
  });

  const platformOf = (h: FakeHost, backupNow = vi.fn(async () => ({ file: 'x', second_error: null }))) =>
    // The sync controller subscribes to the host's sync events at start: none come here.
    Object.assign(h, { backupNow, onSync: () => () => {} }) as unknown as Platform;

  it('opens the running trip, not the one starting tomorrow', async () => {
    host.rows = {
      trip: [trip('next', 'Ooty', '2026-03-11', '2026-03-14'), trip('now', 'Goa', '2026-03-08', '2026-03-12')],
    };
    await act(() => startApp(() => platformOf(host)));
    expect(route.value).toEqual({ name: 'trip', tripId: 'now', tab: 'overview' });
  });

  it('stays on Trips without a trip to open', async () => {
    host.rows = { trip: [trip('p', 'Andaman', '2026-03-01', '2026-03-20', { summary_only: 1 })] };
    await act(() => startApp(() => platformOf(host)));
    expect(route.value).toEqual({ name: 'trips' });
  });

  it('shows a failure to load the adapter or to connect as the fatal state', async () => {
    await act(() =>
      startApp(() => {
        throw new Error('The window bridge is not available.');
      }),
    );
    expect(db.status.fatal.value).toBe('The window bridge is not available.');
    host.appInfo = { ...host.appInfo, open_error: 'file is not a database' };
    await act(() => startApp(() => platformOf(host)));
    expect(db.status.fatal.value).toBe('file is not a database');
  });

  it('backs up 10 seconds after start with the day, its ISO week and the second folder', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(2026, 2, 10, 9, 0));
    host.rows = {
      setting: [{ id: 'backup_dir2', value: '  /mnt/cloud/trekmoor  ', created_at: 'c', updated_at: 'u', deleted_at: null }],
    };
    const backupNow = vi.fn(async () => ({ file: 'x', second_error: null }));
    await act(() => startApp(() => platformOf(host, backupNow)));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(backupNow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(backupNow).toHaveBeenCalledWith('2026-03-10', '2026-W11', '/mnt/cloud/trekmoor');
    expect(db.status.lastBackupAt.value).toBe(new Date(2026, 2, 10, 9, 0, 10).getTime());
    // nothing written since: the minute check makes no backup
    await vi.advanceTimersByTimeAsync(60_000 * 31);
    expect(backupNow).toHaveBeenCalledTimes(1);
    // a write, then the next check 30 minutes after the last backup makes one (reason timer)
    act(() => void db.commit('Changed the theme', [db.putSetting('theme', 'dark')]));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(backupNow).toHaveBeenCalledTimes(2);
    expect(db.dirtySinceBackup).toBe(false);
  });
});

describe('narrow shell', () => {
  beforeEach(() => {
    phone.value = true;
  });

  const tabs = () => [...document.querySelectorAll('nav[aria-label="Trip sections"] button')].map((b) => b.textContent);
  const menu = () => {
    act(() => document.querySelector<HTMLButtonElement>('button[aria-label="More"]')!.click());
    const items = [...document.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent);
    act(() => document.querySelector<HTMLButtonElement>('button[aria-label="More"]')!.click());
    return items;
  };

  it('shows the trip tab bar inside a live trip, with Stats once it has ended or while open', async () => {
    await readyWith({
      trip: [
        trip('now', 'Goa', '2026-03-08', '2026-03-12'),
        trip('done', 'Pune', '2026-01-03', '2026-01-05'),
        trip('sum', 'Andaman', '2025-01-03', '2025-01-05', { summary_only: 1 }),
      ],
    });
    act(() => render(<MainArea />, root));
    act(() => openTrip('now'));
    expect(tabs()).toEqual(['Home', 'Plan', 'Money', 'Pack']);
    expect(document.querySelector('.narrow-title')?.textContent).toBe('Goa');
    act(() => openTrip('now', 'stats'));
    expect(tabs()).toEqual(['Home', 'Plan', 'Money', 'Pack', 'Stats']);
    act(() => openTrip('done'));
    expect(tabs()).toEqual(['Home', 'Plan', 'Money', 'Pack', 'Stats']);
    act(() => openTrip('sum'));
    expect(tabs()).toEqual([]);
    expect(menu()).toEqual(['Edit trip', 'Delete this trip', 'Trips', 'Your travels', 'Templates', 'Settings']);
    act(() => go({ name: 'trips' }));
    expect(tabs()).toEqual([]);
    expect(menu()).toEqual(['Your travels', 'Templates', 'Settings']);
    expect(document.querySelector('.fab')?.textContent).toBe('New trip');
  });

  it('offers a tap on the current tab to the screen first; untaken on Home it goes to Trips', async () => {
    await readyWith({ trip: [trip('now', 'Goa', '2026-03-08', '2026-03-12')] });
    act(() => render(<MainArea />, root));
    act(() => openTrip('now', 'money'));
    const tab = (name: string) =>
      [...document.querySelectorAll<HTMLButtonElement>('nav[aria-label="Trip sections"] button')].find((b) => b.textContent === name)!;
    const seen: string[] = [];
    const take = (e: Event) => {
      seen.push((e as CustomEvent<string>).detail);
      e.preventDefault();
    };
    window.addEventListener('trekmoor:retap', take);
    act(() => tab('Money').click());
    expect(seen).toEqual(['money']);
    expect(route.value).toEqual({ name: 'trip', tripId: 'now', tab: 'money' });
    window.removeEventListener('trekmoor:retap', take);
    act(() => tab('Home').click());
    expect(route.value).toEqual({ name: 'trip', tripId: 'now', tab: 'overview' });
    act(() => tab('Home').click());
    expect(route.value).toEqual({ name: 'trips' });
  });
});
