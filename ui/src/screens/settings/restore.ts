// Restoring a backup copy: the store's writes first, then the host's restore, then every table
// read again (undo and redo are cleared), the sync notes cleared and the sync information read
// again, since a paired device now waits for the user's choice.
import { signal } from '@preact/signals';
import { platform } from '../../app/platform';
import { clearNotes, refresh, syncInfo } from '../../app/sync';
import * as toast from '../../app/toasts';
import { restoreMayHaveChanged, restoredMessage } from '../../domain/backups';
import { db, messageOf } from '../../store';

/** The backup whose key the user is asked for ("This backup uses another key"), or null. */
export const keyDialogFor = signal<string | null>(null);

/** Bumped after a restore or import, so the backup list asks the host again. */
export const backupsChanged = signal(0);

/**
 * Restores a copy by name, with the key of the device that made it when given. Throws the
 * host's failure (the code "backup-needs-key" when the copy needs another key).
 */
export async function restoreBackup(name: string, backupKey: string | null = null): Promise<void> {
  await db.flush();
  try {
    await platform().restore(name, backupKey);
  } catch (err) {
    // A restore can fail after the data was already replaced (bringing the file back to its
    // working settings, resetting sync); then read the tables again so that no later change
    // is written over data the interface no longer shows. The checks made first change nothing.
    if (restoreMayHaveChanged(messageOf(err))) await db.reload().catch(() => {});
    throw err;
  }
  await db.reload();
  clearNotes();
  await refresh();
  toast.info(restoredMessage((syncInfo.value?.peers.length ?? 0) > 0));
  backupsChanged.value++;
}
