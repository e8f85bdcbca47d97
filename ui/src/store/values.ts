// What the data file can hold, and how values are compared and bound into SQL.
import type { SqlValue } from '../platform/types';

import type { Stored } from '../domain/changes';

export type { Stored };

/**
 * Normalises one value for storage: null or missing → null, a truth value → 1 or 0, a finite
 * number → itself, text → itself. Anything else cannot be stored and throws.
 */
export function normalise(value: unknown): Stored {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error('Invalid number');
    return value;
  }
  if (typeof value === 'string') return value;
  throw new Error('Only text and numbers can be stored.');
}

/** True when two values are the same once normalised. */
export function sameValue(a: unknown, b: unknown): boolean {
  return normalise(a) === normalise(b);
}

export type { SqlValue };
