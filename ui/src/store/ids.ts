// Record identifiers and timestamps.

/** Fills `bytes` with random bytes from the platform's cryptographic source. */
export function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  globalThis.crypto.getRandomValues(bytes);
  return bytes;
}

/**
 * A version 7 UUID: 16 random bytes whose first 6 are the time in milliseconds (big-endian),
 * with the version nibble 7 and the variant bits 10, as lower-case 8-4-4-4-12 hexadecimal.
 */
export function uuid7(ms: number = Date.now(), random: Uint8Array = randomBytes(16)): string {
  if (random.length < 16) throw new Error('A UUID needs 16 random bytes.');
  const b = Uint8Array.from(random.subarray(0, 16));
  let t = Math.floor(ms);
  for (let i = 5; i >= 0; i--) {
    b[i] = t % 256;
    t = Math.floor(t / 256);
  }
  b[6] = (b[6]! & 0x0f) | 0x70;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** UTC ISO 8601 text with milliseconds, "2026-01-01T00:00:00.000Z". */
export function isoAt(ms: number): string {
  return new Date(ms).toISOString();
}

/** The day count of 30 days in milliseconds: how long deleted records are kept. */
export const KEEP_DELETED_MS = 30 * 86_400_000;
