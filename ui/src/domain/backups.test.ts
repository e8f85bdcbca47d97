import { describe, expect, it } from 'vitest';
import { backupLabel, exportName, keyNotSaved, restoreMayHaveChanged, restoredMessage, sizeText } from './backups';

describe('backup copies as listed', () => {
  it.each([
    ['trekmoor-daily-2026-03-14.db', 'Daily, 2026-03-14'],
    ['trekmoor-weekly-2026-W11.db', 'Weekly, 2026 week 11'],
    ['trekmoor-weekly-2026-W53.db', 'Weekly, 2026 week 53'],
    ['trekmoor-imported-001773480000.db', 'Imported'],
    ['trekmoor-presync-001773480000123.db', 'Before a sync'],
    ['trekmoor-prerestore-001773480000.db', 'Before a restore'],
    ['travel-old.db', 'travel-old.db'],
  ])('%s reads %s', (name, text) => {
    expect(backupLabel(name)).toBe(text);
  });

  it.each([
    [0, '1 KB'],
    [300, '1 KB'],
    [4096, '4 KB'],
    [1_048_576, '1024 KB'],
    [1_048_577, '1.0 MB'],
    [5_452_595, '5.2 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('names an export by the day', () => {
    expect(exportName('2026-03-14')).toBe('trekmoor-backup-2026-03-14.db');
  });
});

describe('restore and key', () => {
  it.each([
    [false, 'Restored. Your data now matches the backup.'],
    [true, 'Restored. Your data now matches the backup. Syncing is paused until you choose how to go on, in Settings, Sync.'],
  ])('paired %s: %s', (paired, text) => {
    expect(restoredMessage(paired)).toBe(text);
  });

  it.each<[boolean, string, boolean]>([
    [true, '', true],
    [true, '0', true],
    [true, '1', false],
    [false, '', false],
  ])('encrypted %s with key_saved “%s” shows the dot: %s', (encrypted, saved, dot) => {
    expect(keyNotSaved(encrypted, saved)).toBe(dot);
  });
});

describe('a failed restore', () => {
  it.each<[string, boolean]>([
    ['backup-needs-key', false],
    ['That backup file no longer exists.', false],
    ["That key doesn't open this backup. Check the key; if it's right, the file may be damaged.", false],
    ['The backup could not be read: disk I/O error', false],
    ['The backup was made by a different version of Trekmoor and cannot be restored here.', false],
    ['Restoring failed: database is locked', true],
    ['Could not switch the database to WAL mode (got delete).', true],
    ['no such table: sync_peer', true],
  ])('“%s” may have changed the data: %s', (message, changed) => {
    expect(restoreMayHaveChanged(message)).toBe(changed);
  });
});
