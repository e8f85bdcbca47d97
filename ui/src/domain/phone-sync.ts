// The phone's side of pairing and syncing with the PC: its texts, reading the typed code, which
// part of the screen shows, what happens right after pairing, what a chosen first sync says
// when it worked, the trouble lines, and waiting for the network permission.
import type { SyncMode } from './sync-control';
import { troubleLines } from './sync-control';

export const PHONE_SYNC_TEXT = {
  heading: 'Sync with your PC',
  intro:
    'Your trips stay the same on this phone and your PC. They sync over your own Wi-Fi whenever Trekmoor is open on both, with nothing going through the internet. Away from home, the phone keeps its changes and syncs when you’re back.',
  stepPc: 'On your PC, open Trekmoor, then Settings, Sync, and choose',
  stepPcButton: 'Pair a phone',
  stepPhone: 'Here, with the phone on the same Wi-Fi, choose',
  stepPhoneButton: 'Find my PC',
  stepPhoneEnd: ' and type the code the PC shows.',
  find: 'Find my PC',
  looking: 'Looking…',
  noPermission:
    'Trekmoor needs the “Nearby devices” permission to reach your PC. Allow it in Android’s Settings, Apps, Trekmoor, Permissions.',
  noneFound:
    'No PC found. Check that the phone is on the same Wi-Fi as the PC, Trekmoor is open there, and the PC’s firewall lets Trekmoor through (on the PC, Settings, Sync says how). Guest or hotel Wi-Fi often keeps devices apart: turn on the phone’s hotspot and join it from the laptop instead.',
  pcsFound: 'PCs found',
  codeLabel: (pc: string) => `The code shown on ${pc}`,
  badCode: 'Type the 6 numbers shown on the PC.',
  pair: 'Pair',
  pairing: 'Pairing…',
  notSynced: 'Paired, not synced yet',
  firstLead: 'This phone already has trips of its own.',
  firstQuestion: 'How should the first sync treat them?',
  merge: 'Merge both',
  mergeWhy: 'Keeps everything from the phone and the PC.',
  replace: 'Start the phone fresh from the PC',
  replaceWhy: 'The phone takes the PC’s data and drops its own.',
  replaceTitle: 'Start the phone fresh from the PC?',
  replaceBody:
    'The trips and everything else on this phone are replaced by what’s on the PC. A copy of the phone’s data is saved first, under Backups.',
  replaceConfirm: 'Start fresh',
  push: 'Make the PC match this phone',
  pushWhy: 'The PC takes this phone’s data and drops its own (after restoring a backup here, say).',
  pushTitle: 'Make the PC match this phone?',
  pushBody:
    'The trips and everything else on the PC are replaced by what’s on this phone. The PC saves a copy of its data first, under Backups.',
  pushConfirm: 'Make the PC match',
  restoredLead: 'This phone’s data was restored from a backup, so syncing is paused.',
  restoredWhy: 'Otherwise the next sync would bring back from the PC what the restore undid.',
  restoredPushWhy: 'The PC takes this phone’s data, as restored.',
  restoredMergeWhy: 'Keeps everything from both. What the restore undid comes back if it’s still on the PC.',
  syncNow: 'Sync now',
  syncing: 'Syncing…',
  unpair: 'Unpair',
  unpairTitle: (pc: string) => `Unpair ${pc}?`,
  unpairBody: 'This phone stops syncing with it. Your trips stay on both. To sync again, pair them again.',
  cantReach: 'Can’t reach your PC.',
  cantReachLong:
    'Can’t reach your PC. Check that both are on the same Wi-Fi, Trekmoor is open on the PC, and the PC’s firewall lets Trekmoor through (on the PC, Settings, Sync says how).',
  notesHeading: 'Changed on both at the last sync',
} as const;

/** The typed code with every blank dropped, or the sentence when six digits do not remain. */
export function readPairingCode(typed: string): { ok: true; code: string } | { ok: false; error: string } {
  const code = typed.replace(/\s+/gu, '');
  return /^[0-9]{6}$/.test(code) ? { ok: true, code } : { ok: false, error: PHONE_SYNC_TEXT.badCode };
}

export interface PhonePeer {
  name: string;
  synced: boolean;
  restored: boolean;
}

/** Which part of the screen shows: not paired, a first-sync choice, the after-restore choice, or the paired PC. */
export type PhoneSyncView = 'unpaired' | 'first' | 'restored' | 'paired';

export function phoneSyncView(peers: readonly PhonePeer[]): PhoneSyncView {
  const pc = peers[0];
  if (!pc) return 'unpaired';
  if (pc.restored) return 'restored';
  if (!pc.synced) return 'first';
  return 'paired';
}

/** After pairing: a phone that holds no trip, person or document at all (deleted ones counted) starts fresh from the PC at once. */
export function replaceRightAfterPairing(held: { trips: number; people: number; documents: number }): boolean {
  return held.trips === 0 && held.people === 0 && held.documents === 0;
}

/** The name to use for the PC: the one pairing answered, else the paired PC's, else "your PC". */
export function pcName(fromPairing: string | null | undefined, peers: readonly Pick<PhonePeer, 'name'>[]): string {
  const a = fromPairing?.trim();
  if (a) return a;
  const b = peers[0]?.name.trim();
  return b ? b : 'your PC';
}

/** What a sync with a chosen mode says when it worked. */
export function chosenSyncDone(mode: SyncMode, pc: string): string {
  switch (mode) {
    case 'merge':
      return `Synced with ${pc}. Both now have all your trips.`;
    case 'replace':
      return `Synced with ${pc}. This phone now has your trips.`;
    case 'push':
      return `Synced with ${pc}. The PC now matches this phone.`;
  }
}

/** The trouble lines of the phone: "Can’t reach your PC." is explained; the clock warning names the PC. */
export function phoneTroubleLines(trouble: { error?: unknown; clock_off_min?: unknown } | null | undefined): string[] {
  return troubleLines(trouble, 'PC').map((line) => (line === PHONE_SYNC_TEXT.cantReach ? PHONE_SYNC_TEXT.cantReachLong : line));
}

/** How waiting for the network permission reaches the host and the clock. */
export interface NetworkAsk {
  /** `sync_network`: whether the permission is there; with `ask` the system is asked. */
  network(ask: boolean): Promise<boolean>;
  wait(ms: number): Promise<void>;
  /** True once the window lost the focus and has it back (the user answered the system's question). */
  focusCameBack(): boolean;
}

export const NETWORK_POLL_MS = 500;
export const NETWORK_TRIES = 120;

/** Makes sure of the network permission before a search: asks once, then looks again every 500 ms for at most 120 tries. */
export async function ensureNetwork(io: NetworkAsk): Promise<boolean> {
  if (await io.network(false)) return true;
  await io.network(true);
  for (let i = 0; i < NETWORK_TRIES; i++) {
    await io.wait(NETWORK_POLL_MS);
    if (await io.network(false)) return true;
    if (io.focusCameBack()) return false;
  }
  return false;
}

/** A PC found by the search, read from the host's answer (entries without an address are left out). */
export interface FoundPcView {
  id: string;
  name: string;
  address: string;
}

export function readFoundPcs(found: readonly Record<string, unknown>[]): FoundPcView[] {
  const out: FoundPcView[] = [];
  for (const f of found) {
    const address = typeof f['address'] === 'string' ? f['address'] : '';
    if (address === '') continue;
    const id = typeof f['id'] === 'string' ? f['id'] : address;
    const name = typeof f['name'] === 'string' && f['name'].trim() !== '' ? f['name'] : address;
    out.push({ id, name, address });
  }
  return out;
}
