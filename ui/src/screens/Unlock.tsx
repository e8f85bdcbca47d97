// The unlock screen: shown while the data file needs its key typed in.
import { useEffect, useRef, useState } from 'preact/hooks';
import { WORDS } from '../app/words';
import { Button } from '../components/Button';
import { TextField } from '../components/Field';
import { Icon } from '../components/icons';
import { messageOf } from '../store';

export const UNLOCK_TEXT = {
  heading: 'Enter your encryption key',
  intro: `Your trips are encrypted. Trekmoor can’t unlock them on this ${WORDS.device} by itself, usually because they were copied from another ${WORDS.device}.`,
  label: 'Encryption key',
  placeholder: '64 letters and digits, in 8 groups of 8',
  hint: `On your old ${WORDS.device} it’s in Settings, under Encryption key. Spaces, dashes and capital letters don’t matter.`,
  unlock: 'Unlock',
  unlocking: 'Unlocking…',
  empty: 'Enter your key.',
  after: (dataDir: string) =>
    `After this, Trekmoor remembers the key for this ${WORDS.device} and opens by itself. Without the key, the data can’t be opened. Nothing has been changed: your files are still in ${dataDir}.`,
} as const;

export interface UnlockProps {
  /** The host's explanation of why the key is needed (may be empty). */
  problem: string;
  dataDir: string;
  /** Sends the key to the host; rejects with the host's message. */
  unlock: (key: string) => Promise<void>;
  /** Runs once the key was accepted (start-up runs again). */
  onUnlocked: () => void | Promise<void>;
}

export function UnlockScreen({ problem, dataDir, unlock, onUnlocked }: UnlockProps) {
  const [key, setKey] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const form = useRef<HTMLFormElement>(null);

  useEffect(() => {
    form.current?.querySelector('input')?.focus();
  }, []);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    if (key.trim() === '') {
      setError(UNLOCK_TEXT.empty);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await unlock(key);
    } catch (err) {
      setError(messageOf(err));
      setBusy(false);
      return;
    }
    await onUnlocked();
  };

  return (
    <main class="state">
      <section class="card state-panel" aria-labelledby="unlock-title">
        <span class="icon-tile">
          <Icon name="lock" size={26} />
        </span>
        <h1 id="unlock-title">{UNLOCK_TEXT.heading}</h1>
        <p>{UNLOCK_TEXT.intro}</p>
        {problem && <p class="note">{problem}</p>}
        <form ref={form} class="unlock-form" onSubmit={(e) => void submit(e)} noValidate>
          <TextField
            label={UNLOCK_TEXT.label}
            placeholder={UNLOCK_TEXT.placeholder}
            hint={UNLOCK_TEXT.hint}
            error={error}
            value={key}
            autoComplete="off"
            spellcheck={false}
            onInput={(e) => setKey((e.currentTarget as HTMLInputElement).value)}
          />
          <div>
            <Button type="submit" variant="primary" disabled={busy} icon="lock">
              {busy ? UNLOCK_TEXT.unlocking : UNLOCK_TEXT.unlock}
            </Button>
          </div>
        </form>
        <p class="muted small" style={{ marginTop: 'var(--space-5)' }}>
          {UNLOCK_TEXT.after(dataDir)}
        </p>
      </section>
    </main>
  );
}
