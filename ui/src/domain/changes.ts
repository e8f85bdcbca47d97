// Record changes: what one user action does to the stored records. A change holds the state of
// one record before and after the action; the record store applies, undoes and writes them.
import type { TableName } from './records';

/** A value as it is bound into SQL and kept in memory: text, a finite number or null. */
export type Stored = string | number | null;

/** A record as the store holds it: column name → stored value. */
export type Rec = Readonly<Record<string, Stored>>;

/** One change of one record: before and after, either of which may be null. */
export interface Change {
  readonly table: TableName;
  readonly before: Rec | null;
  readonly after: Rec | null;
}
