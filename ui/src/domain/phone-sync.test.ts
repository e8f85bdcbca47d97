import { describe, expect, it } from 'vitest';
import {
  NETWORK_TRIES,
  PHONE_SYNC_TEXT,
  chosenSyncDone,
  ensureNetwork,
  pcName,
  phoneSyncView,
  phoneTroubleLines,
  readFoundPcs,
  readPairingCode,
  replaceRightAfterPairing,
} from './phone-sync';

describe('readPairingCode', () => {
  it.each<[string, string | null]>([
    ['482913', '482913'],
    ['482 913', '482913'],
    [' 48 29 13\t', '482913'],
    ['482-913', null],
    ['48291', null],
    ['4829135', null],
    ['48291a', null],
    ['٤٨٢٩١٣', null], // other digits than 0–9 are not the PC's code
    ['', null],
  ])('%j', (typed, code) => {
    expect(readPairingCode(typed)).toEqual(code === null ? { ok: false, error: 'Type the 6 numbers shown on the PC.' } : { ok: true, code });
  });
});

describe('phoneSyncView', () => {
  const pc = { name: 'Study PC', synced: true, restored: false };
  it.each<[string, Parameters<typeof phoneSyncView>[0], ReturnType<typeof phoneSyncView>]>([
    ['no peer', [], 'unpaired'],
    ['never synced', [{ ...pc, synced: false }], 'first'],
    ['restored (also before the first sync)', [{ ...pc, synced: false, restored: true }], 'restored'],
    ['synced', [pc], 'paired'],
    ['the PC is the first peer', [pc, { ...pc, synced: false }], 'paired'],
  ])('%s', (_, peers, view) => expect(phoneSyncView(peers)).toBe(view));
});

describe('after pairing', () => {
  it.each<[{ trips: number; people: number; documents: number }, boolean]>([
    [{ trips: 0, people: 0, documents: 0 }, true],
    [{ trips: 1, people: 0, documents: 0 }, false], // one deleted trip counts too
    [{ trips: 0, people: 1, documents: 0 }, false],
    [{ trips: 0, people: 0, documents: 1 }, false],
  ])('%j starts fresh: %s', (held, fresh) => expect(replaceRightAfterPairing(held)).toBe(fresh));

  it.each<[string | null, string[], string]>([
    ['Study PC', ['Other'], 'Study PC'],
    [' ', ['Desk'], 'Desk'],
    [null, [], 'your PC'],
  ])('names the PC %j', (paired, peers, name) => expect(pcName(paired, peers.map((n) => ({ name: n })))).toBe(name));

  it.each([
    ['merge', 'Synced with Desk. Both now have all your trips.'],
    ['replace', 'Synced with Desk. This phone now has your trips.'],
    ['push', 'Synced with Desk. The PC now matches this phone.'],
  ] as const)('says what a %s sync did', (mode, text) => expect(chosenSyncDone(mode, 'Desk')).toBe(text));
});

describe('phoneTroubleLines', () => {
  it('explains an unreachable PC and names the PC in the clock warning', () => {
    expect(phoneTroubleLines({ error: 'Can’t reach your PC.', clock_off_min: -7 })).toEqual([
      PHONE_SYNC_TEXT.cantReachLong,
      'The PC’s clock is 7 minutes behind this one. Syncs still work, but when the same thing is changed on both, the later change is judged by the clocks: set both to the right time.',
    ]);
  });
  it('shows other errors as they are, and nothing for an empty trouble', () => {
    expect(phoneTroubleLines({ error: 'The PC is busy.', clock_off_min: null })).toEqual(['The PC is busy.']);
    expect(phoneTroubleLines({ error: null, clock_off_min: null })).toEqual([]);
    expect(phoneTroubleLines(null)).toEqual([]);
  });
});

describe('ensureNetwork', () => {
  function io(answers: boolean[], focusBackAfter = Infinity) {
    const calls: boolean[] = [];
    let waited = 0;
    let reads = 0;
    return {
      calls,
      waited: () => waited,
      network: async (ask: boolean) => {
        calls.push(ask);
        return answers[Math.min(reads++, answers.length - 1)]!;
      },
      wait: async (ms: number) => {
        waited += ms;
      },
      focusCameBack: () => waited >= focusBackAfter,
    };
  }
  it('goes on at once when the permission is there', async () => {
    const x = io([true]);
    expect(await ensureNetwork(x)).toBe(true);
    expect(x.calls).toEqual([false]);
  });
  it('asks, then looks again every 500 ms until it is given', async () => {
    const x = io([false, false, false, false, true]);
    expect(await ensureNetwork(x)).toBe(true);
    expect(x.calls).toEqual([false, true, false, false, true].map((_, i) => i === 1));
    expect(x.waited()).toBe(1500);
  });
  it('gives up after 120 tries', async () => {
    const x = io([false]);
    expect(await ensureNetwork(x)).toBe(false);
    expect(x.calls).toHaveLength(2 + NETWORK_TRIES);
    expect(x.waited()).toBe(NETWORK_TRIES * 500);
  });
  it('gives up early once the user came back from the system’s question without allowing it', async () => {
    const x = io([false], 2000);
    expect(await ensureNetwork(x)).toBe(false);
    expect(x.waited()).toBe(2000);
  });
});

describe('readFoundPcs', () => {
  it('keeps PCs with an address, naming them by address when they have no name', () => {
    expect(
      readFoundPcs([
        { id: 'a1', name: 'Study PC', address: '127.0.0.1:47815', pairing: true },
        { id: 'b2', name: ' ', address: '127.0.0.1:50000', pairing: false },
        { id: 'c3', name: 'No address' },
      ]),
    ).toEqual([
      { id: 'a1', name: 'Study PC', address: '127.0.0.1:47815' },
      { id: 'b2', name: '127.0.0.1:50000', address: '127.0.0.1:50000' },
    ]);
  });
});
