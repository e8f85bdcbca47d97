// What the backup screen shows of the backup copies, and the sentences of backups, restores,
// export and import and of the encryption key.

/** A backup copy's label from its file name ("Daily, 2026-03-14", "Weekly, 2026 week 11", …). */
export function backupLabel(name: string): string {
  let m = /^trekmoor-daily-(.+)\.db$/.exec(name);
  if (m) return `Daily, ${m[1]}`;
  m = /^trekmoor-weekly-(\d{4})-W(\d{2})\.db$/.exec(name);
  if (m) return `Weekly, ${m[1]} week ${m[2]}`;
  if (name.startsWith('trekmoor-imported-')) return 'Imported';
  if (name.startsWith('trekmoor-presync-')) return 'Before a sync';
  if (name.startsWith('trekmoor-prerestore-')) return 'Before a restore';
  return name;
}

const MB = 1_048_576;

/** A file size: megabytes with one decimal above 1 048 576 bytes, else whole kilobytes (at least 1). */
export function sizeText(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b > MB) return `${(b / MB).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(b / 1024))} KB`;
}

/** The default file name of an exported backup. */
export function exportName(today: string): string {
  return `trekmoor-backup-${today}.db`;
}

/** The host's answer when a backup needs a key other than this device's. */
export const NEEDS_KEY = 'backup-needs-key';

export const BACKUP_TEXT = {
  backupFailed: (message: string) => `Backup failed: ${message}`,
  restoreFailed: (message: string) => `Restore failed: ${message}`,
  restoreTitle: 'Restore this backup?',
  restoreBody: (name: string) =>
    `Your data will be replaced with the copy in ${name}. A copy of your current data is saved first, so you can switch back.`,
  restored: 'Restored. Your data now matches the backup.',
  restoredPaired:
    'Restored. Your data now matches the backup. Syncing is paused until you choose how to go on, in Settings, Sync.',
  keyTitle: 'This backup uses another key',
  keyField: 'Key for this backup',
  keyExplain:
    'It was made on another PC. Enter that PC’s key (in its Settings, under Encryption key). Your restored data will then be saved with this PC’s key.',
  enterKey: 'Enter the key.',
  exported: (device: string) => `Exported. The copy is encrypted with this ${device}’s key.`,
  exportFailed: (message: string) => `Export failed: ${message}`,
  importFailed: (message: string) => `Import failed: ${message}`,
  keyCopied: 'Key copied. Paste it into your password manager, then copy something else so it isn’t left on the clipboard.',
  copyFailed: 'Couldn’t copy. Select the key and press Ctrl+C instead.',
} as const;

/** The message after a successful restore: longer when a device is paired (syncing waits for a choice). */
export function restoredMessage(paired: boolean): string {
  return paired ? BACKUP_TEXT.restoredPaired : BACKUP_TEXT.restored;
}

/** The "Backups and key" tab carries a dot while the data file is encrypted and the key isn't confirmed saved. */
export function keyNotSaved(encrypted: boolean, keySaved: string): boolean {
  return encrypted && keySaved !== '1';
}

// The host's restore failures that come from its checks, before anything in the data changed.
const CHECK_FAILURES = [
  'backup-needs-key',
  'Backups are unavailable. Restart Trekmoor.',
  'The database is unavailable after an earlier error. Restart Trekmoor.',
  'The data file is locked.',
  'The database is not open.',
  "That isn't a Trekmoor key. A key has 64 letters and digits (0–9 and A–F), shown in 8 groups of 8.",
  'That is not a Trekmoor backup file.',
  'That backup file no longer exists.',
  'The backup file is empty, so it was not restored.',
  'The backup file is damaged, so it was not restored.',
  "That key doesn't open this backup. Check the key; if it's right, the file may be damaged.",
  'The backup was made by a different version of Trekmoor and cannot be restored here.',
];

/**
 * True when a failed restore may have changed the live data (a failure after the copy began),
 * so the interface must read its tables again; false for the failures of the checks made first.
 */
export function restoreMayHaveChanged(message: string): boolean {
  return !CHECK_FAILURES.includes(message) && !message.startsWith('The backup could not be read: ');
}
