// "Backups and key": the backup copies and "Back up now", restoring a copy (with the key of
// another PC when it needs one), the second backup folder on a PC, export and import on a
// phone, and the encryption key.
import { useEffect, useState } from 'preact/hooks';
import { backup } from '../../app/backup';
import { localDate, today } from '../../app/clock';
import { reminderController } from '../../app/reminders';
import { ask } from '../../app/dialogs';
import { platform } from '../../app/platform';
import * as toast from '../../app/toasts';
import { Button } from '../../components/Button';
import { TextField } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import { BACKUP_TEXT, NEEDS_KEY, backupLabel, exportName, sizeText } from '../../domain/backups';
import { label } from '../../domain/labels';
import { dateText, machineClockText } from '../../domain/time';
import type { AppInfo, BackupEntry } from '../../platform/types';
import { db, messageOf } from '../../store';
import { KeySection } from './KeySection';
import { backupsChanged, keyDialogFor, restoreBackup } from './restore';

const INTRO =
  'Trekmoor saves every change straight away. It also keeps a copy each day (the last 7 days and 4 weeks), taken a few seconds after it starts and every 30 minutes while you work.';

function when(ms: number): string {
  return `${dateText(localDate(ms))}, ${machineClockText(ms, db.setting('time_format', '24h'))}`;
}

/** Asks, then restores a copy; a copy made with another key opens the key dialog. */
export function askRestore(name: string): void {
  ask({
    title: BACKUP_TEXT.restoreTitle,
    body: BACKUP_TEXT.restoreBody(name),
    confirmLabel: 'Restore',
    danger: true,
    run: async () => {
      try {
        await restoreBackup(name);
      } catch (err) {
        const message = messageOf(err);
        if (message === NEEDS_KEY) keyDialogFor.value = name;
        else toast.error(BACKUP_TEXT.restoreFailed(message));
      }
    },
  });
}

function KeyDialog({ name, onClose }: { name: string; onClose: () => void }) {
  const [key, setKey] = useState('');
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    if (key.trim() === '') {
      setError(BACKUP_TEXT.enterKey);
      return false;
    }
    try {
      await restoreBackup(name, key);
      onClose();
      return true;
    } catch (err) {
      setError(messageOf(err));
      return false;
    }
  };
  return (
    <FormDialog title={BACKUP_TEXT.keyTitle} submitLabel="Restore" onSubmit={submit} onClose={onClose} width={520} describedBy="backup-key-explain">
      <p id="backup-key-explain">{BACKUP_TEXT.keyExplain}</p>
      <TextField
        label={BACKUP_TEXT.keyField}
        value={key}
        onValue={(v) => {
          setKey(v);
          setError(null);
        }}
        error={error}
        autoComplete="off"
        spellcheck={false}
        placeholder="64 letters and digits, in 8 groups of 8"
        autoFocus
      />
    </FormDialog>
  );
}

function SecondFolder() {
  const folder = db.setting('backup_dir2', '').trim();
  const choose = async () => {
    let path: string | null;
    try {
      path = await platform().pickFolder();
    } catch (err) {
      toast.error(messageOf(err));
      return;
    }
    if (path === null || path.trim() === '') return;
    db.commit(label.settings.setSecondFolder(), [db.putSetting('backup_dir2', path.trim())]);
    await backup(platform(), 'manual');
    backupsChanged.value++;
  };
  return (
    <section class="card settings-card" aria-labelledby="second-folder-heading">
      <h2 class="section-title" id="second-folder-heading">
        Second backup folder
      </h2>
      <p>A folder inside OneDrive or Google Drive keeps a copy off this laptop.</p>
      <p>{folder === '' ? 'Not set' : <code class="path">{folder}</code>}</p>
      <div class="button-row">
        <Button onClick={() => void choose()}>Choose folder</Button>
        {folder !== '' && (
          <Button
            variant="ghost"
            onClick={() => {
              db.commit(label.settings.clearedSecondFolder(), [db.putSetting('backup_dir2', '')]);
              backupsChanged.value++;
            }}
          >
            Stop using it
          </Button>
        )}
      </div>
    </section>
  );
}

function ExportImport() {
  const exportIt = async () => {
    try {
      await db.flush();
      if (await platform().exportBackup(exportName(today.value))) {
        toast.info(BACKUP_TEXT.exported('phone'));
        void reminderController.peek()?.recordExport();
      }
    } catch (err) {
      toast.error(BACKUP_TEXT.exportFailed(messageOf(err)));
    }
  };
  // A tapped "Back up now" in a note asks for an export as soon as this section shows.
  const pending = reminderController.value?.exportPending.value ?? false;
  useEffect(() => {
    const controller = reminderController.peek();
    if (!pending || !controller) return;
    controller.exportPending.value = false;
    void exportIt();
  }, [pending]);
  const importIt = async () => {
    let name: string | null;
    try {
      name = await platform().importBackup();
    } catch (err) {
      toast.error(BACKUP_TEXT.importFailed(messageOf(err)));
      return;
    }
    if (name === null) return;
    backupsChanged.value++;
    askRestore(name);
  };
  return (
    <section class="card settings-card" aria-labelledby="export-heading">
      <h2 class="section-title" id="export-heading">
        Keep a copy off this phone
      </h2>
      <div class="button-row">
        <Button onClick={() => void exportIt()}>Export a backup</Button>
        <Button onClick={() => void importIt()}>Import a backup</Button>
      </div>
      <p class="small">Export saves a copy where you choose, such as Google Drive. Import brings in a backup, from this phone or your PC, and restores it.</p>
    </section>
  );
}

export function BackupSection() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [list, setList] = useState<readonly BackupEntry[] | null>(null);
  const [busy, setBusy] = useState(false);
  const changed = backupsChanged.value;
  useEffect(() => {
    let live = true;
    const host = platform();
    host.info().then(
      (i) => live && setInfo(i),
      (err: unknown) => toast.error(messageOf(err)),
    );
    host.listBackups().then(
      (l) => live && setList(l),
      (err: unknown) => toast.error(messageOf(err)),
    );
    return () => {
      live = false;
    };
  }, [changed]);

  const backUpNow = async () => {
    setBusy(true);
    try {
      await backup(platform(), 'manual');
    } finally {
      setBusy(false);
      backupsChanged.value++;
    }
  };

  const s = db.status;
  const last = s.lastBackupAt.value;
  const phoneKind = s.android.value;
  const keyFor = keyDialogFor.value;
  return (
    <div class="stack">
      <section class="card settings-card" aria-labelledby="backups-heading">
        <h2 class="section-title" id="backups-heading">
          Backups
        </h2>
        <p>{INTRO}</p>
        <div class="button-row">
          <Button variant="primary" disabled={busy} onClick={() => void backUpNow()}>
            Back up now
          </Button>
          <span role="status">
            {last === null ? 'No backup yet in this session.' : `Last backup at ${machineClockText(last, db.setting('time_format', '24h'))}.`}
          </span>
        </div>
        {s.lastBackupError.value && (
          <p class="form-error" role="alert">
            {s.lastBackupError.value}
          </p>
        )}
        {list !== null && list.length > 0 && (
          <ul class="settings-list" aria-label="Backup copies">
            {list.map((b) => (
              <li key={b.name} class="settings-row">
                <span class="settings-row-main">
                  <span class="settings-row-title">{backupLabel(b.name)}</span>
                  <span class="small muted">
                    {when(b.modified_ms)} · {sizeText(b.size)}
                  </span>
                </span>
                <Button size="small" aria-label={`Restore ${backupLabel(b.name)}`} onClick={() => askRestore(b.name)}>
                  Restore
                </Button>
              </li>
            ))}
          </ul>
        )}
        {list !== null && list.length === 0 && <p class="muted">No backup copies yet.</p>}
        {info && (
          <p class="small">
            Your data file: <code class="path">{info.db_path}</code>
          </p>
        )}
      </section>
      {phoneKind ? <ExportImport /> : <SecondFolder />}
      <KeySection dataDir={info?.data_dir ?? s.dataDir.value} />
      {keyFor !== null && <KeyDialog name={keyFor} onClose={() => (keyDialogFor.value = null)} />}
    </div>
  );
}
