// "Sync with your phone" (PC): pairing a phone with a code, the paired phones with their last
// sync, unpairing, the choice after a restore, trouble the host reports, and the conflicts of
// the last sync with "Undo" to take this PC's value back.
import { useEffect } from 'preact/hooks';
import { now } from '../../app/clock';
import { ask } from '../../app/dialogs';
import { platform } from '../../app/platform';
import { refresh, switchBack, syncInfo, syncNotes } from '../../app/sync';
import * as toast from '../../app/toasts';
import { Button } from '../../components/Button';
import { pairingCodeText, restoredState, secondsText, syncedText, troubleLines } from '../../domain/sync-control';
import type { SyncPeer } from '../../platform/types';
import { db, messageOf } from '../../store';

const SYNC_INTRO =
  'Your trips stay the same on this PC and on your phone. They sync over your own Wi-Fi whenever Trekmoor is open on both (here, minimised is fine), with nothing going through the internet.';
const FIREWALL_NOTE =
  'If this PC runs a firewall, it may need to let Trekmoor use the local network (private networks, and public ones too when your home Wi-Fi is marked public).';

function localZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

async function hostCall(run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (err) {
    toast.error(messageOf(err));
    return false;
  }
}

function RestoredChoice({ peer }: { peer: SyncPeer }) {
  const state = restoredState(peer);
  if (state === 'none') return null;
  const choose = async (mode: 'merge' | 'replace') => {
    if (await hostCall(() => platform().syncChoose(peer.id, mode))) {
      toast.info(mode === 'replace' ? `${peer.name} will match this PC at its next sync.` : `${peer.name} and this PC will merge at the next sync.`);
      await refresh();
    }
  };
  return (
    <div class="sync-restored">
      <p>
        <strong>This PC’s data was restored from a backup, so syncing with {peer.name} is paused.</strong> Otherwise the next sync would bring back from
        the phone what the restore undid.
      </p>
      {state === 'choose' ? (
        <div class="button-row">
          <Button
            onClick={() =>
              ask({
                title: `Make ${peer.name} match this PC?`,
                body: `Everything on ${peer.name} is replaced by what’s on this PC, as restored. The phone saves a copy of its data first, under Backups.`,
                confirmLabel: 'Make it match',
                danger: true,
                run: () => choose('replace'),
              })
            }
          >
            Make {peer.name} match this PC
          </Button>
          <Button onClick={() => void choose('merge')}>Merge both</Button>
        </div>
      ) : (
        <p>
          {peer.next_mode === 'replace' ? `${peer.name} will match this PC at its next sync.` : `${peer.name} and this PC will merge at the next sync.`} Open
          Trekmoor on the phone if it doesn’t happen within a few minutes.
        </p>
      )}
    </div>
  );
}

export function SyncSection() {
  const info = syncInfo.value;
  const pairing = info?.pairing ?? null;
  // Read the information on opening; every second while a code is open.
  useEffect(() => {
    void refresh().then((error) => error && toast.error(error));
  }, []);
  useEffect(() => {
    if (pairing === null) return;
    const timer = setInterval(() => void refresh(), 1000);
    return () => clearInterval(timer);
  }, [pairing === null]);

  const peers = info?.peers ?? [];
  const timeFormat = db.setting('time_format', '24h') === '12h' ? '12h' : '24h';
  const at = now.value;
  const zone = localZone();
  const trouble = troubleLines(info?.trouble, 'phone');

  return (
    <div class="stack">
      <section class="card settings-card" aria-labelledby="sync-heading">
        <h2 class="section-title" id="sync-heading">
          Sync with your phone
        </h2>
        <p>{SYNC_INTRO}</p>
        {peers.length === 0 && <p>No phone is paired yet.</p>}
        {peers.length > 0 && (
          <ul class="settings-list" aria-label="Paired phones">
            {peers.map((p) => (
              <li key={p.id} class="settings-row sync-peer">
                <span class="settings-row-main">
                  <span class="settings-row-title">{p.name}</span>
                  <span class="small muted">{syncedText(p, at, zone, timeFormat)}</span>
                  <RestoredChoice peer={p} />
                </span>
                <Button
                  size="small"
                  variant="quiet-danger"
                  aria-label={`Unpair ${p.name}`}
                  onClick={() =>
                    ask({
                      title: `Unpair ${p.name}?`,
                      body: 'It stops syncing with this PC. Your trips stay on both. To sync again, pair them again.',
                      confirmLabel: 'Unpair',
                      danger: true,
                      run: async () => {
                        if (await hostCall(() => platform().syncUnpair(p.id))) await refresh();
                      },
                    })
                  }
                >
                  Unpair
                </Button>
              </li>
            ))}
          </ul>
        )}
        {pairing === null ? (
          <div class="button-row">
            <Button
              variant={peers.length === 0 ? 'primary' : 'secondary'}
              onClick={async () => {
                if (await hostCall(() => platform().syncStartPairing())) await refresh();
              }}
            >
              {peers.length === 0 ? 'Pair a phone' : 'Pair another phone'}
            </Button>
          </div>
        ) : (
          <div class="sync-pairing" role="group" aria-label="Pairing">
            <p>
              On the phone, open Trekmoor, then Settings, Sync, and choose <strong class="highlight">Find my PC</strong>. Type this code there:
            </p>
            <p class="pairing-code" aria-label={`Code ${pairingCodeText(pairing.code).split('').join(' ')}`}>
              {pairingCodeText(pairing.code)}
            </p>
            <p role="timer" aria-live="off">
              It works for {secondsText(pairing.seconds_left)} more, and only once.
            </p>
            <div class="button-row">
              <Button
                onClick={async () => {
                  if (await hostCall(() => platform().syncStopPairing())) await refresh();
                }}
              >
                Cancel
              </Button>
            </div>
            <p class="small muted">{FIREWALL_NOTE}</p>
          </div>
        )}
      </section>
      {trouble.length > 0 && (
        <section class="card settings-card" aria-labelledby="sync-trouble-heading">
          <h2 class="section-title" id="sync-trouble-heading">
            Sync problems
          </h2>
          {trouble.map((t) => (
            <p key={t}>{t}</p>
          ))}
        </section>
      )}
      <SyncNotesCard />
    </div>
  );
}

/** "Changed on both at the last sync": the conflict notes, each with "Undo" where this device may take its value back. */
export function SyncNotesCard() {
  const notes = syncNotes.value;
  if (notes.length === 0) return null;
  return (
    <section class="card settings-card" aria-labelledby="sync-notes-heading">
      <h2 class="section-title" id="sync-notes-heading">
        Changed on both at the last sync
      </h2>
      <ul class="settings-list" aria-labelledby="sync-notes-heading">
        {notes.map((n, i) => (
          <li key={`${n.table}:${n.id}:${n.column}`} class="settings-row">
            <span class="settings-row-main">{n.text}</span>
            {n.switched ? (
              <span class="small">Switched to the other value</span>
            ) : (
              n.canSwitch && (
                <Button size="small" aria-label={`Undo: ${n.text}`} onClick={() => switchBack(i)}>
                  Undo
                </Button>
              )
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
