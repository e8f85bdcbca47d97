// The record store of this application and what screens need to use it.
import { RecordStore } from './store';

/** The one record store of the running application. */
export const db = new RecordStore();

export { RecordStore, messageOf, startEarly, startupPhases, type CommitOptions, type Entry, type Notifier, type StoreAdapter, type StoreStatus } from './store';
export type { Change, Rec } from './sql';
export { label, announce, storeText } from './labels';
export { uuid7, isoAt, KEEP_DELETED_MS } from './ids';
export { normalise } from './values';
