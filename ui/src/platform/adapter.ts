// The platform adapter: the one object through which the interface reaches the host. Each
// operation calls one host command (or a native dialog and then a command) and normalises
// its failure, so that screens can show `error.message` unchanged.
//
// Failures:
// - Most operations reject with an `Error` whose message is the host's error text when the
//   host answered one, the carrier error's own message when it was an Error, else
//   "Unexpected error" (see `normaliseError`).
// - `info`, `listBackups` and the reminder operations pass the host's failure through as it
//   came: usually the error text as a plain string.
// - A native dialog that fails with a message containing "cancel" (any case) counts as
//   cancelled: `pickFolder` answers null, `exportBackup` false, `importBackup` null.

import { chooseTransport, type DialogRequest, type Transport, windowBridge } from './transport';
import type {
  AppInfo,
  BackupEntry,
  BackupResult,
  FoundPc,
  PairingCode,
  PlatformKind,
  ReminderPermission,
  RowSet,
  SqlValue,
  Statement,
  SyncInfo,
  SyncOutcome,
} from './types';

/** A file the interface made, to be saved where the user chooses. */
export interface SaveFile {
  /** The file name offered (a plain name, no folder). */
  defaultName: string;
  mime: string;
  text: string;
}

/** What became of a file to save: saved under `name`, or not saved because the user cancelled. */
export type SaveOutcome = { saved: true; name: string } | { saved: false };

/** The carrier this page runs on: the desktop window's bridge, or the browser shell. */
export type Carrier = 'window' | 'browser';

export interface Platform {
  readonly kind: PlatformKind;

  /** `db_select`: rows as objects. No screen calls it. */
  select(sql: string, params?: SqlValue[]): Promise<Record<string, SqlValue>[]>;
  /** `db_select_rows` with no parameters. */
  selectRows(sql: string): Promise<RowSet>;
  /** `db_execute`: one batch, run by the host in one transaction. */
  execute(statements: Statement[]): Promise<void>;
  /** `app_info`. Passes the host's failure through. */
  info(): Promise<AppInfo>;

  /** `backup_now` with the day and week stamps and the second backup folder (or null). */
  backupNow(day: string, week: string, secondDir: string | null): Promise<BackupResult>;
  /** `list_backups`. Passes the host's failure through. */
  listBackups(): Promise<BackupEntry[]>;
  /** `restore_backup`; `backupKey` is the typed key of a copy made with another key. */
  restore(name: string, backupKey?: string | null): Promise<void>;
  /** `unlock_with_key`. */
  unlock(key: string): Promise<void>;
  /** `encryption_key`: the data key as eight groups of eight digits. */
  encryptionKey(): Promise<string>;

  /** Native folder picker; the chosen folder, or null. */
  pickFolder(): Promise<string | null>;
  /** Native save dialog, then `export_backup`; false when the dialog was cancelled. */
  exportBackup(defaultName: string): Promise<boolean>;
  /** Native open dialog, then `import_backup`; null when cancelled, else the stored name. */
  importBackup(): Promise<string | null>;
  /** Puts text on the clipboard. */
  copyText(text: string): Promise<void>;
  /**
   * Saves a file the interface made (a trip's calendar, a trip's expenses as CSV). In the
   * window the host asks where with the system's save dialog and writes the file
   * (`file_save_text`): saved under the chosen file's name, or not saved when the user
   * cancelled; a failure rejects with the host's sentence. In the browser shell the page hands
   * the file to the browser as a download under the offered name.
   */
  saveText(file: SaveFile): Promise<SaveOutcome>;

  syncInfo(): Promise<SyncInfo>;
  syncStartPairing(): Promise<PairingCode>;
  syncStopPairing(): Promise<unknown>;
  syncFind(): Promise<FoundPc[]>;
  syncNudge(): Promise<unknown>;
  syncPair(address: string, code: string): Promise<unknown>;
  syncNow(mode: string | null, auto?: boolean): Promise<SyncOutcome>;
  syncUnpair(id: string): Promise<unknown>;
  syncChoose(id: string, mode: string): Promise<unknown>;
  syncHold(on: boolean): Promise<unknown>;
  syncNetwork(ask: boolean): Promise<boolean>;
  /**
   * Subscribes to the `sync` event. The returned function unsubscribes; it works even when
   * called before the subscription has finished registering.
   */
  onSync(handler: (payload: unknown) => void): () => void;

  /** Reminder operations (phone kind only). They pass the host's failure through. */
  remindersSettings(): Promise<Record<string, unknown> | null>;
  remindersSave(settings: Record<string, unknown>): Promise<void>;
  /** The plan is sent serialised as JSON text. */
  remindersSchedule(plan: unknown): Promise<void>;
  remindersPermission(ask: boolean): Promise<ReminderPermission>;
  remindersOpenSettings(): Promise<void>;
  remindersTakeOpen(): Promise<string>;
}

/** Turns any failure into an Error whose message can be shown unchanged. */
export function normaliseError(err: unknown): Error {
  if (typeof err === 'string') return new Error(err);
  if (err instanceof Error) return new Error(err.message);
  return new Error('Unexpected error');
}

/** True when a dialog failure means the user cancelled it. */
export function isCancel(err: unknown): boolean {
  const message = typeof err === 'string' ? err : err instanceof Error ? err.message : '';
  return /cancel/i.test(message);
}

/** Hands a file to the web view as a download (the browser shell saves it with its downloads). */
function download({ defaultName, mime, text }: SaveFile): SaveOutcome {
  const url = URL.createObjectURL(new Blob([text], { type: mime }));
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = defaultName;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    // The download has taken its copy once the click has been handled.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
  return { saved: true, name: defaultName };
}

/** The host's answer to `file_save_text`: {saved: true, name} or {saved: false}. */
function saveOutcome(answer: unknown, offered: string): SaveOutcome {
  const a = answer as { saved?: unknown; name?: unknown } | null;
  if (a?.saved === true) return { saved: true, name: typeof a.name === 'string' && a.name !== '' ? a.name : offered };
  if (a?.saved === false) return { saved: false };
  throw new Error('Unexpected error');
}

/**
 * The desktop adapter over a carrier (the window bridge or the browser shell). `carrier` says
 * which, for what only the window's host does (saving files through its save dialog).
 */
export function createDesktopAdapter(transport: Transport, carrier: Carrier = 'browser'): Platform {
  // Calls a command and normalises its failure.
  const call = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    try {
      return (await transport.invoke(command, args)) as T;
    } catch (err) {
      throw normaliseError(err);
    }
  };
  // Calls a command and lets its failure through unchanged.
  const raw = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> =>
    (await transport.invoke(command, args)) as T;

  // A dialog: the chosen path, null when cancelled; other failures normalised.
  const dialog = async (request: DialogRequest): Promise<string | null> => {
    try {
      return await transport.dialog(request);
    } catch (err) {
      if (isCancel(err)) return null;
      throw normaliseError(err);
    }
  };

  return {
    kind: 'desktop',

    select: (sql, params = []) => call('db_select', { sql, params }),
    selectRows: (sql) => call('db_select_rows', { sql, params: [] }),
    execute: async (statements) => {
      await call('db_execute', {
        statements: statements.map((s) => (s.params === undefined ? { sql: s.sql } : { sql: s.sql, params: s.params })),
      });
    },
    info: () => raw('app_info'),

    backupNow: (day, week, secondDir) => call('backup_now', { day, week, secondDir: secondDir ?? null }),
    listBackups: () => raw('list_backups'),
    restore: async (name, backupKey = null) => {
      await call('restore_backup', { name, backupKey: backupKey ?? null });
    },
    unlock: async (key) => {
      await call('unlock_with_key', { key });
    },
    encryptionKey: () => call('encryption_key'),

    pickFolder: () => dialog({ dialog: 'folder', title: 'Choose a second backup folder' }),
    exportBackup: async (defaultName) => {
      const uri = await dialog({
        dialog: 'save',
        title: 'Export a backup',
        defaultName,
        filters: [{ name: 'Trekmoor backup', types: ['application/octet-stream'] }],
      });
      if (uri === null) return false;
      await call('export_backup', { uri });
      return true;
    },
    importBackup: async () => {
      const uri = await dialog({ dialog: 'open', title: 'Import a backup' });
      if (uri === null) return null;
      return call<string>('import_backup', { uri });
    },

    copyText: async (text) => {
      try {
        await navigator.clipboard.writeText(text);
      } catch (err) {
        throw normaliseError(err);
      }
    },
    saveText: async (file) => {
      if (carrier !== 'window') return download(file);
      const answer = await call<unknown>('file_save_text', { defaultName: file.defaultName, mime: file.mime, text: file.text });
      return saveOutcome(answer, file.defaultName);
    },

    syncInfo: () => call('sync_info'),
    syncStartPairing: () => call('sync_start_pairing'),
    syncStopPairing: () => call('sync_stop_pairing'),
    syncFind: () => call('sync_find'),
    syncNudge: () => call('sync_nudge'),
    syncPair: (address, code) => call('sync_pair', { address, code }),
    syncNow: (mode, auto = false) => call('sync_now', { mode: mode ?? null, auto }),
    syncUnpair: (id) => call('sync_unpair', { id }),
    syncChoose: (id, mode) => call('sync_choose', { id, mode }),
    syncHold: (on) => call('sync_hold', { on }),
    syncNetwork: (ask) => call('sync_network', { ask }),
    onSync: (handler) => {
      let stopped = false;
      let unlisten: (() => void) | null = null;
      transport.listen('sync', (payload) => {
        if (!stopped) handler(payload);
      }).then(
        (off) => {
          if (stopped) off();
          else unlisten = off;
        },
        (err: unknown) => console.error('Could not subscribe to sync events', err),
      );
      return () => {
        stopped = true;
        if (unlisten) {
          unlisten();
          unlisten = null;
        }
      };
    },

    remindersSettings: () => raw('reminders_settings'),
    remindersSave: async (settings) => {
      await raw('reminders_save', { settings });
    },
    remindersSchedule: async (plan) => {
      await raw('reminders_schedule', { plan: JSON.stringify(plan) });
    },
    remindersPermission: async (ask) => {
      const answer = await raw<unknown>('reminders_permission', { ask });
      return answer === 'granted' || answer === 'denied' || answer === 'asking' ? answer : 'unsupported';
    },
    remindersOpenSettings: async () => {
      await raw('reminders_open_settings');
    },
    remindersTakeOpen: () => raw('reminders_take_open'),
  };
}

/** The adapter of this host: the window bridge inside the desktop window, else the browser shell. */
export function loadPlatform(): Platform {
  return createDesktopAdapter(chooseTransport(), windowBridge() ? 'window' : 'browser');
}
