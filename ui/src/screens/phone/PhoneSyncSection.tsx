// "Sync with your PC" (phone kind): finding the PC, typing the code it shows, the first-sync
// and after-restore choices, syncing by hand, unpairing, trouble and the last sync's conflicts.
// The rules and texts are in domain/phone-sync; syncs run through the sync controller.
import { useEffect, useRef, useState } from 'preact/hooks';
import { now } from '../../app/clock';
import { ask } from '../../app/dialogs';
import { platform } from '../../app/platform';
import { refresh, run, syncInfo, syncRunning } from '../../app/sync';
import * as toast from '../../app/toasts';
import { Button } from '../../components/Button';
import { TextField } from '../../components/Field';
import { Form } from '../../components/Form';
import {
  PHONE_SYNC_TEXT as T,
  chosenSyncDone,
  ensureNetwork,
  pcName,
  phoneSyncView,
  phoneTroubleLines,
  readFoundPcs,
  readPairingCode,
  replaceRightAfterPairing,
  type FoundPcView,
} from '../../domain/phone-sync';
import { syncedText, type SyncMode } from '../../domain/sync-control';
import { db, messageOf } from '../../store';
import { SyncNotesCard } from '../settings/SyncSection';

function localZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

/** Watches the window's focus: true once it was lost and came back since `reset`. */
function focusWatch(): { reset(): void; cameBack(): boolean; stop(): void } {
  let lost = false;
  let back = false;
  const onBlur = () => (lost = true);
  const onFocus = () => {
    if (lost) back = true;
  };
  window.addEventListener('blur', onBlur);
  window.addEventListener('focus', onFocus);
  return {
    reset: () => {
      lost = false;
      back = false;
    },
    cameBack: () => back,
    stop: () => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    },
  };
}

/** Runs a sync with a chosen mode and says what it did when it worked. */
async function chosenSync(mode: SyncMode, pairedName: string | null): Promise<void> {
  const outcome = await run(mode, true);
  if (outcome) toast.info(chosenSyncDone(mode, pcName(pairedName, syncInfo.value?.peers ?? [])));
}

function askReplace(pairedName: string | null): void {
  ask({ title: T.replaceTitle, body: T.replaceBody, confirmLabel: T.replaceConfirm, danger: true, run: () => chosenSync('replace', pairedName) });
}

function askPush(pairedName: string | null): void {
  ask({ title: T.pushTitle, body: T.pushBody, confirmLabel: T.pushConfirm, danger: true, run: () => chosenSync('push', pairedName) });
}

function Choice({ label, why, disabled, onChoose }: { label: string; why: string; disabled: boolean; onChoose: () => void }) {
  return (
    <div class="phone-choice">
      <Button onClick={onChoose} disabled={disabled}>
        {label}
      </Button>
      <p class="small muted">{why}</p>
    </div>
  );
}

function Search({ onPaired }: { onPaired: (name: string | null) => void }) {
  const [searching, setSearching] = useState(false);
  const [found, setFound] = useState<FoundPcView[] | null>(null);
  const [selected, setSelected] = useState<FoundPcView | null>(null);
  const [code, setCode] = useState('');
  const [codeError, setCodeError] = useState<string | null>(null);
  const [pairing, setPairing] = useState(false);
  const [permissionError, setPermissionError] = useState<string | null>(null);
  const focus = useRef<ReturnType<typeof focusWatch> | null>(null);
  useEffect(() => {
    focus.current = focusWatch();
    return () => focus.current?.stop();
  }, []);

  const find = async () => {
    setSearching(true);
    setPermissionError(null);
    try {
      focus.current?.reset();
      const allowed = await ensureNetwork({
        network: (a) => platform().syncNetwork(a).catch(() => false),
        wait: (ms) => new Promise((done) => setTimeout(done, ms)),
        focusCameBack: () => focus.current?.cameBack() ?? false,
      });
      if (!allowed) {
        setPermissionError(T.noPermission);
        return;
      }
      setSelected(null);
      setCode('');
      setCodeError(null);
      let list: FoundPcView[] = [];
      try {
        list = readFoundPcs((await platform().syncFind()) as Record<string, unknown>[]);
      } catch (err) {
        toast.error(messageOf(err));
      }
      setFound(list);
      if (list.length === 1) setSelected(list[0]!);
    } finally {
      setSearching(false);
    }
  };

  const pair = async (): Promise<boolean> => {
    if (!selected) return false;
    const read = readPairingCode(code);
    if (!read.ok) {
      setCodeError(read.error);
      return false;
    }
    setCodeError(null);
    setPairing(true);
    try {
      const answer = await platform().syncPair(selected.address, read.code);
      setFound(null);
      setSelected(null);
      setCode('');
      onPaired(typeof answer === 'string' ? answer : null);
      return true;
    } catch (err) {
      setCodeError(messageOf(err));
      return false;
    } finally {
      setPairing(false);
    }
  };

  return (
    <>
      <ol class="phone-steps">
        <li>
          {T.stepPc} <strong>{T.stepPcButton}</strong>.
        </li>
        <li>
          {T.stepPhone} <strong>{T.stepPhoneButton}</strong>
          {T.stepPhoneEnd}
        </li>
      </ol>
      <div class="button-row">
        <Button variant="primary" onClick={() => void find()} disabled={searching}>
          {searching ? T.looking : T.find}
        </Button>
      </div>
      {permissionError && (
        <p class="field-error" role="alert">
          {permissionError}
        </p>
      )}
      {found !== null && found.length === 0 && <p role="status">{T.noneFound}</p>}
      {found !== null && found.length > 1 && (
        <fieldset class="phone-pcs">
          <legend class="field-label">{T.pcsFound}</legend>
          {found.map((pc) => (
            <label key={pc.id} class="radio-row">
              <input type="radio" name="phone-pc" checked={selected?.id === pc.id} onChange={() => setSelected(pc)} />
              {pc.name}
            </label>
          ))}
        </fieldset>
      )}
      {selected && (
        <Form onSubmit={pair}>
          <TextField
            label={T.codeLabel(selected.name)}
            value={code}
            onValue={setCode}
            error={codeError}
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={7}
          />
          <div class="button-row">
            <Button type="submit" variant="primary" disabled={pairing}>
              {pairing ? T.pairing : T.pair}
            </Button>
          </div>
        </Form>
      )}
    </>
  );
}

export function PhoneSyncSection() {
  const info = syncInfo.value;
  const peers = info?.peers ?? [];
  const view = phoneSyncView(peers);
  const running = syncRunning.value;
  const [pairedName, setPairedName] = useState<string | null>(null);
  useEffect(() => {
    void refresh().then((error) => error && toast.error(error));
  }, []);

  const afterPairing = async (name: string | null) => {
    setPairedName(name);
    await refresh();
    const held = { trips: db.all('trip').length, people: db.all('person').length, documents: db.all('document').length };
    if (replaceRightAfterPairing(held)) await chosenSync('replace', name);
  };

  const pc = peers[0];
  const name = pcName(pairedName, peers);
  const timeFormat = db.setting('time_format', '24h') === '12h' ? '12h' : '24h';
  const trouble = phoneTroubleLines(info?.trouble);

  return (
    <div class="stack">
      <section class="card settings-card" aria-labelledby="phone-sync-heading">
        <h2 class="section-title" id="phone-sync-heading">
          {T.heading}
        </h2>
        <p>{T.intro}</p>
        {view === 'unpaired' && <Search onPaired={(n) => void afterPairing(n)} />}
        {pc && (
          <div class="settings-row">
            <span class="settings-row-main">
              <span class="settings-row-title">{pc.name}</span>
              <span class="small muted">{pc.synced ? syncedText(pc, now.value, localZone(), timeFormat) : T.notSynced}</span>
            </span>
          </div>
        )}
        {view === 'first' && (
          <div class="stack" role="group" aria-label={T.firstQuestion}>
            <p>
              <strong>{T.firstLead}</strong> {T.firstQuestion}
            </p>
            <Choice label={T.merge} why={T.mergeWhy} disabled={running} onChoose={() => void chosenSync('merge', pairedName)} />
            <Choice label={T.replace} why={T.replaceWhy} disabled={running} onChoose={() => askReplace(pairedName)} />
            <Choice label={T.push} why={T.pushWhy} disabled={running} onChoose={() => askPush(pairedName)} />
          </div>
        )}
        {view === 'restored' && (
          <div class="stack" role="group" aria-label={T.restoredLead}>
            <p>
              <strong>{T.restoredLead}</strong> {T.restoredWhy}
            </p>
            <Choice label={T.push} why={T.restoredPushWhy} disabled={running} onChoose={() => askPush(pairedName)} />
            <Choice label={T.merge} why={T.restoredMergeWhy} disabled={running} onChoose={() => void chosenSync('merge', pairedName)} />
          </div>
        )}
        {view === 'paired' && pc && (
          <div class="button-row">
            <Button variant="primary" disabled={running} onClick={() => void run(null, true)}>
              {running ? T.syncing : T.syncNow}
            </Button>
            <Button
              variant="quiet-danger"
              onClick={() =>
                ask({
                  title: T.unpairTitle(name),
                  body: T.unpairBody,
                  confirmLabel: T.unpair,
                  danger: true,
                  run: async () => {
                    try {
                      await platform().syncUnpair(pc.id);
                    } catch (err) {
                      toast.error(messageOf(err));
                    }
                    await refresh();
                  },
                })
              }
            >
              {T.unpair}
            </Button>
          </div>
        )}
      </section>
      {trouble.length > 0 && (
        <section class="card settings-card" aria-label="Sync problems">
          {trouble.map((t) => (
            <p key={t}>{t}</p>
          ))}
        </section>
      )}
      <SyncNotesCard />
    </div>
  );
}
