// The platform adapter the application was started with, for screens that call the host.
import type { Platform } from '../platform';

let current: Platform | null = null;

export function setPlatform(platform: Platform | null): void {
  current = platform;
}

/** The adapter; throws before start-up has loaded it. */
export function platform(): Platform {
  if (!current) throw new Error('The platform is not loaded yet.');
  return current;
}
