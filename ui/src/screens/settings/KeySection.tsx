// The encryption key: what it protects, showing and copying it, and confirming it is kept
// somewhere outside this device.
import { useState } from 'preact/hooks';
import { platform } from '../../app/platform';
import * as toast from '../../app/toasts';
import { WORDS } from '../../app/words';
import { Button } from '../../components/Button';
import { BACKUP_TEXT } from '../../domain/backups';
import { label } from '../../domain/labels';
import { db, messageOf } from '../../store';

/** Who keeps the key locked on this platform, in the sentence about opening without a password. */
const KEY_KEEPER = 'This user account keeps the key locked to your sign-in on this PC, so Trekmoor opens without a password.';

export function KeySection({ dataDir }: { dataDir: string }) {
  const [key, setKey] = useState<string | null>(null);
  const saved = db.setting('key_saved', '') === '1';

  const show = async () => {
    try {
      setKey(await platform().encryptionKey());
    } catch (err) {
      toast.error(messageOf(err));
    }
  };
  const copy = async () => {
    if (key === null) return;
    try {
      await navigator.clipboard.writeText(key);
      toast.info(BACKUP_TEXT.keyCopied);
    } catch {
      toast.error(BACKUP_TEXT.copyFailed);
    }
  };

  if (!db.status.encrypted.value) {
    return (
      <section class="card settings-card" aria-labelledby="key-heading">
        <h2 class="section-title" id="key-heading">
          Encryption key
        </h2>
        <p>Encryption isn’t on for this data file.</p>
      </section>
    );
  }
  return (
    <section class="card settings-card" aria-labelledby="key-heading">
      <h2 class="section-title" id="key-heading">
        Encryption key
      </h2>
      <p>
        Your trips and backups, including the copy in your second backup folder, are encrypted. Anyone who copies the files can’t read them without
        this key. {KEY_KEEPER}
      </p>
      <p>
        <strong>Save this key somewhere outside this {WORDS.device}</strong>, such as a password manager, or print it and keep it at home. You need it to
        open your data or a backup on another {WORDS.device}, for example after replacing this laptop. Treat it like a password: with the key and a copy
        of your files, anyone can read them.
      </p>
      {key === null ? (
        <div class="button-row">
          <Button icon="lock" onClick={() => void show()}>
            Show key
          </Button>
        </div>
      ) : (
        <div class="key-box">
          <span class="small muted">Your key</span>
          <code class="key-text">{key}</code>
          <div class="button-row">
            <Button icon="copy" onClick={() => void copy()}>
              Copy
            </Button>
            <Button variant="ghost" onClick={() => setKey(null)}>
              Hide
            </Button>
          </div>
        </div>
      )}
      {saved ? (
        <p role="status">
          You’ve confirmed the key is saved.{' '}
          <Button size="small" variant="ghost" onClick={() => db.commit(label.settings.keyNotSaved(), [db.putSetting('key_saved', '')])}>
            Undo
          </Button>
        </p>
      ) : (
        <div class="button-row">
          <Button
            variant="primary"
            disabled={key === null}
            title={key === null ? 'Show the key first' : undefined}
            onClick={() => db.commit(label.settings.keySaved(), [db.putSetting('key_saved', '1')])}
          >
            I’ve saved my key
          </Button>
        </div>
      )}
      <h3 class="subsection-title">Moving to a new {WORDS.device}</h3>
      <p class="small">
        Copy the data folder <code class="path">{dataDir}</code> with its data file (travel.db), key file (travel.key) and backups folder to the new{' '}
        {WORDS.device}. There Trekmoor asks for the key once. You can also put a single backup into the new {WORDS.device}’s backups folder and restore
        it from the list above; Trekmoor then asks for the key it was made with.
      </p>
    </section>
  );
}
