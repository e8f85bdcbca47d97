// Backups of the data file. The interface decides when: one 10 seconds after start, then,
// checked every minute, one whenever something was written since the last backup and either no
// backup was made in this run or the last one is at least 30 minutes old.
import { db, messageOf } from '../store';
import type { Platform } from '../platform';
import { isoWeek } from '../domain/time';
import { localDate } from './clock';
import * as toast from './toasts';

export type BackupReason = 'start' | 'timer' | 'manual';

/** What a backup needs from the platform adapter. */
export type BackupPlatform = Pick<Platform, 'backupNow'>;

export const START_DELAY_MS = 10_000;
export const CHECK_EVERY_MS = 60_000;
export const MIN_GAP_MS = 1_800_000;

export { isoWeek };

let running: Promise<boolean> | null = null;

/**
 * Makes a backup now: waits for the write queue, calls the host with today's date, its ISO week
 * and the second backup folder. Answers whether it succeeded. Automatic backups fail silently
 * (the backup screen shows `lastBackupError`); a manual one says how it went.
 */
export function backup(platform: BackupPlatform, reason: BackupReason, at: () => number = Date.now): Promise<boolean> {
  const previous = running ?? Promise.resolve(true);
  const run = previous.then(async () => {
    const s = db.status;
    await db.flush();
    const writes = db.writeCount;
    const day = localDate(at());
    const second = s.android.value ? '' : db.setting('backup_dir2', '').trim();
    try {
      const result = await platform.backupNow(day, isoWeek(day), second === '' ? null : second);
      s.lastBackupAt.value = at();
      if (db.writeCount === writes) db.dirtySinceBackup = false;
      const secondError = result?.second_error ?? null;
      s.lastBackupError.value = secondError;
      if (reason === 'manual') {
        if (secondError) toast.error(secondError);
        toast.info('Backed up.');
      }
      return true;
    } catch (err) {
      const message = messageOf(err);
      s.lastBackupError.value = message;
      if (reason === 'manual') toast.error(`Backup failed: ${message}`);
      return false;
    }
  });
  running = run;
  void run.finally(() => {
    if (running === run) running = null;
  });
  return run;
}

/** True when the minute check should make a backup. */
export function backupDue(dirty: boolean, lastBackupAt: number | null, at: number): boolean {
  return dirty && (lastBackupAt === null || at - lastBackupAt >= MIN_GAP_MS);
}

/** Starts the start-up backup and the minute check; answers the function that stops both. */
export function startBackupTimers(platform: BackupPlatform): () => void {
  const first = setTimeout(() => void backup(platform, 'start'), START_DELAY_MS);
  const check = setInterval(() => {
    if (backupDue(db.dirtySinceBackup, db.status.lastBackupAt.value, Date.now())) void backup(platform, 'timer');
  }, CHECK_EVERY_MS);
  return () => {
    clearTimeout(first);
    clearInterval(check);
  };
}
