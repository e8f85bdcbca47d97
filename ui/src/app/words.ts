// The words that differ by platform, in one table. Sentences elsewhere use these.
export const WORDS = {
  /** What this device is called in sentences ("this PC"). */
  device: 'PC',
  /** The other device of a sync. */
  other: 'phone',
  /** The theme choice that follows the operating system. */
  matchSystem: 'Match the system',
} as const;
