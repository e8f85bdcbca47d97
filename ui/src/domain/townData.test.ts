import { describe, expect, it } from 'vitest';
import { sharedLoad } from './townData';

describe('loading a reference module', () => {
  it('concurrent callers share one load, and later ones get the kept result', async () => {
    let calls = 0;
    let finish!: (v: string) => void;
    const seen: string[] = [];
    const m = sharedLoad(
      () => {
        calls++;
        return new Promise<string>((resolve) => (finish = resolve));
      },
      (v) => seen.push(v),
    );
    expect(m.peek()).toBeNull();
    const a = m.get();
    const b = m.get();
    expect(calls).toBe(1);
    finish('list');
    expect(await a).toBe('list');
    expect(await b).toBe('list');
    expect(await m.get()).toBe('list');
    expect(calls).toBe(1);
    expect(m.peek()).toBe('list');
    expect(seen).toEqual(['list']);
  });

  it('a failed load is tried again by the next caller', async () => {
    let calls = 0;
    const m = sharedLoad(async () => {
      calls++;
      if (calls === 1) throw new Error('not yet');
      return 42;
    });
    await expect(m.get()).rejects.toThrow('not yet');
    expect(m.peek()).toBeNull();
    expect(await m.get()).toBe(42);
    expect(calls).toBe(2);
  });
});
