import { describe, expect, it, vi } from 'vitest';

import { createDesktopAdapter, type Platform } from './adapter';
import type { DialogRequest, Transport } from './transport';

/** A carrier that records calls and answers from a table. */
function fakeTransport(answer: (command: string, args: Record<string, unknown>) => unknown = () => null) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const dialogs: DialogRequest[] = [];
  let dialogAnswer: () => Promise<string | null> = async () => null;
  const transport: Transport = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      return answer(command, args);
    },
    listen: async () => () => {},
    dialog: (request) => {
      dialogs.push(request);
      return dialogAnswer();
    },
  };
  return {
    transport,
    calls,
    dialogs,
    answerDialog(fn: () => Promise<string | null>) {
      dialogAnswer = fn;
    },
  };
}

describe('desktop adapter: commands and arguments', () => {
  const cases: [string, (p: Platform) => Promise<unknown>, string, Record<string, unknown>][] = [
    ['select', (p) => p.select('SELECT 1'), 'db_select', { sql: 'SELECT 1', params: [] }],
    ['select with params', (p) => p.select('SELECT ?1', [3]), 'db_select', { sql: 'SELECT ?1', params: [3] }],
    ['selectRows', (p) => p.selectRows('SELECT * FROM trip'), 'db_select_rows', { sql: 'SELECT * FROM trip', params: [] }],
    [
      'execute',
      (p) => p.execute([{ sql: 'DELETE FROM trip' }, { sql: 'UPDATE trip SET name = ?1', params: ['x'] }]),
      'db_execute',
      { statements: [{ sql: 'DELETE FROM trip' }, { sql: 'UPDATE trip SET name = ?1', params: ['x'] }] },
    ],
    ['info', (p) => p.info(), 'app_info', {}],
    ['backupNow', (p) => p.backupNow('2026-01-02', '2026-W01', null), 'backup_now', { day: '2026-01-02', week: '2026-W01', secondDir: null }],
    ['backupNow second', (p) => p.backupNow('d', 'w', '/mnt/b'), 'backup_now', { day: 'd', week: 'w', secondDir: '/mnt/b' }],
    ['listBackups', (p) => p.listBackups(), 'list_backups', {}],
    ['restore', (p) => p.restore('daily-1.db'), 'restore_backup', { name: 'daily-1.db', backupKey: null }],
    ['restore with key', (p) => p.restore('a.db', 'K'), 'restore_backup', { name: 'a.db', backupKey: 'K' }],
    ['unlock', (p) => p.unlock('ABC'), 'unlock_with_key', { key: 'ABC' }],
    ['encryptionKey', (p) => p.encryptionKey(), 'encryption_key', {}],
    ['syncInfo', (p) => p.syncInfo(), 'sync_info', {}],
    ['syncStartPairing', (p) => p.syncStartPairing(), 'sync_start_pairing', {}],
    ['syncStopPairing', (p) => p.syncStopPairing(), 'sync_stop_pairing', {}],
    ['syncFind', (p) => p.syncFind(), 'sync_find', {}],
    ['syncNudge', (p) => p.syncNudge(), 'sync_nudge', {}],
    ['syncPair', (p) => p.syncPair('127.0.0.1', '123456'), 'sync_pair', { address: '127.0.0.1', code: '123456' }],
    ['syncNow default', (p) => p.syncNow(null), 'sync_now', { mode: null, auto: false }],
    ['syncNow auto', (p) => p.syncNow('merge', true), 'sync_now', { mode: 'merge', auto: true }],
    ['syncUnpair', (p) => p.syncUnpair('id1'), 'sync_unpair', { id: 'id1' }],
    ['syncChoose', (p) => p.syncChoose('id1', 'push'), 'sync_choose', { id: 'id1', mode: 'push' }],
    ['syncHold', (p) => p.syncHold(true), 'sync_hold', { on: true }],
    ['syncNetwork', (p) => p.syncNetwork(false), 'sync_network', { ask: false }],
    ['remindersSettings', (p) => p.remindersSettings(), 'reminders_settings', {}],
    ['remindersSave', (p) => p.remindersSave({ lead: 2 }), 'reminders_save', { settings: { lead: 2 } }],
    ['remindersSchedule', (p) => p.remindersSchedule({ items: [1] }), 'reminders_schedule', { plan: '{"items":[1]}' }],
    ['remindersPermission', (p) => p.remindersPermission(true), 'reminders_permission', { ask: true }],
    ['remindersOpenSettings', (p) => p.remindersOpenSettings(), 'reminders_open_settings', {}],
    ['remindersTakeOpen', (p) => p.remindersTakeOpen(), 'reminders_take_open', {}],
  ];
  it.each(cases)('%s', async (_label, run, command, args) => {
    const fake = fakeTransport();
    await run(createDesktopAdapter(fake.transport));
    expect(fake.calls).toEqual([{ command, args }]);
  });

  it('is the desktop kind and answers with the host result', async () => {
    const fake = fakeTransport((command) => (command === 'encryption_key' ? 'AAAAAAAA-BBBBBBBB' : null));
    const p = createDesktopAdapter(fake.transport);
    expect(p.kind).toBe('desktop');
    await expect(p.encryptionKey()).resolves.toBe('AAAAAAAA-BBBBBBBB');
    await expect(p.execute([])).resolves.toBeUndefined();
  });
});

describe('desktop adapter: errors', () => {
  const failing = (reason: unknown) =>
    createDesktopAdapter({
      invoke: async () => {
        throw reason;
      },
      listen: async () => () => {},
      dialog: async () => {
        throw reason;
      },
    });

  it.each([
    ['host text', 'The database is not open.', 'The database is not open.'],
    ['error object', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['anything else', { code: 5 }, 'Unexpected error'],
    ['undefined', undefined, 'Unexpected error'],
  ])('normalises a %s', async (_label, reason, message) => {
    const p = failing(reason);
    for (const op of [() => p.selectRows('x'), () => p.unlock('k'), () => p.syncNow(null), () => p.backupNow('d', 'w', null)]) {
      const err = await op().catch((e: unknown) => e);
      expect(err).toBeInstanceOf(Error);
      expect((err as Error).message).toBe(message);
    }
  });

  it('passes the host failure through for info, listBackups and reminders', async () => {
    const p = failing('The database is unavailable after an earlier error. Restart Trekmoor.');
    for (const op of [() => p.info(), () => p.listBackups(), () => p.remindersSettings(), () => p.remindersSave({}), () => p.remindersSchedule([])]) {
      await expect(op()).rejects.toBe('The database is unavailable after an earlier error. Restart Trekmoor.');
    }
  });

  it('maps the reminder permission answer', async () => {
    for (const [answer, expected] of [
      ['granted', 'granted'],
      ['denied', 'denied'],
      ['asking', 'asking'],
      ['unsupported', 'unsupported'],
      ['prompt', 'unsupported'],
      [null, 'unsupported'],
    ] as const) {
      const fake = fakeTransport(() => answer);
      await expect(createDesktopAdapter(fake.transport).remindersPermission(false)).resolves.toBe(expected);
    }
  });
});

describe('desktop adapter: dialogs', () => {
  it('pickFolder asks for one folder with its title', async () => {
    const fake = fakeTransport();
    fake.answerDialog(async () => '/media/usb');
    await expect(createDesktopAdapter(fake.transport).pickFolder()).resolves.toBe('/media/usb');
    expect(fake.dialogs).toEqual([{ dialog: 'folder', title: 'Choose a second backup folder' }]);
    expect(fake.calls).toEqual([]);
  });

  it('exportBackup saves to the chosen file', async () => {
    const fake = fakeTransport();
    fake.answerDialog(async () => '/home/me/trekmoor.db');
    await expect(createDesktopAdapter(fake.transport).exportBackup('trekmoor-2026-01-02.db')).resolves.toBe(true);
    expect(fake.dialogs).toEqual([
      {
        dialog: 'save',
        title: 'Export a backup',
        defaultName: 'trekmoor-2026-01-02.db',
        filters: [{ name: 'Trekmoor backup', types: ['application/octet-stream'] }],
      },
    ]);
    expect(fake.calls).toEqual([{ command: 'export_backup', args: { uri: '/home/me/trekmoor.db' } }]);
  });

  it('importBackup opens one file and answers the stored name', async () => {
    const fake = fakeTransport(() => 'imported-1.db');
    fake.answerDialog(async () => '/tmp/x.db');
    await expect(createDesktopAdapter(fake.transport).importBackup()).resolves.toBe('imported-1.db');
    expect(fake.dialogs).toEqual([{ dialog: 'open', title: 'Import a backup' }]);
    expect(fake.calls).toEqual([{ command: 'import_backup', args: { uri: '/tmp/x.db' } }]);
  });

  it.each([
    ['nothing chosen', async () => null],
    ['Cancelled error text', async () => Promise.reject('Cancelled')],
    ['cancel in an Error', async () => Promise.reject(new Error('The user CANCELED the dialog'))],
  ])('treats %s as cancelled', async (_label, answer) => {
    const fake = fakeTransport();
    fake.answerDialog(answer);
    const p = createDesktopAdapter(fake.transport);
    await expect(p.exportBackup('a.db')).resolves.toBe(false);
    await expect(p.importBackup()).resolves.toBeNull();
    await expect(p.pickFolder()).resolves.toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it('normalises other dialog failures', async () => {
    const fake = fakeTransport();
    fake.answerDialog(async () => Promise.reject('No display'));
    const p = createDesktopAdapter(fake.transport);
    await expect(p.exportBackup('a.db')).rejects.toThrow('No display');
    await expect(p.pickFolder()).rejects.toBeInstanceOf(Error);
  });

  it('a failed export after the dialog is an error', async () => {
    const fake = fakeTransport();
    fake.transport.invoke = async () => Promise.reject("Couldn't write the file.");
    fake.answerDialog(async () => '/x.db');
    await expect(createDesktopAdapter(fake.transport).exportBackup('a.db')).rejects.toThrow("Couldn't write the file.");
  });
});

describe('desktop adapter: sync events', () => {
  function manualListen() {
    let register: ((off: () => void) => void) | null = null;
    let emit: ((payload: unknown) => void) | null = null;
    const off = vi.fn();
    const transport: Transport = {
      invoke: async () => null,
      dialog: async () => null,
      listen: (channel, handler) => {
        expect(channel).toBe('sync');
        emit = handler;
        return new Promise((resolve) => {
          register = resolve;
        });
      },
    };
    return {
      transport,
      off,
      finishRegistration: async () => {
        register!(off);
        await Promise.resolve();
        await Promise.resolve();
      },
      emit: (payload: unknown) => emit!(payload),
    };
  }

  it('delivers payloads and unsubscribes', async () => {
    const m = manualListen();
    const seen: unknown[] = [];
    const stop = createDesktopAdapter(m.transport).onSync((p) => seen.push(p));
    await m.finishRegistration();
    m.emit({ kind: 'done' });
    stop();
    expect(m.off).toHaveBeenCalledTimes(1);
    m.emit({ kind: 'late' });
    expect(seen).toEqual([{ kind: 'done' }]);
  });

  it('can be cancelled before registration finishes', async () => {
    const m = manualListen();
    const seen: unknown[] = [];
    const stop = createDesktopAdapter(m.transport).onSync((p) => seen.push(p));
    stop();
    expect(m.off).not.toHaveBeenCalled();
    await m.finishRegistration();
    expect(m.off).toHaveBeenCalledTimes(1);
    m.emit({ kind: 'after' });
    expect(seen).toEqual([]);
    stop();
    expect(m.off).toHaveBeenCalledTimes(1);
  });
});
