// The SQL the record store sends to the host. Every statement names its columns explicitly,
// in table order, and uses positional `?` parameters.
import type { Change, Rec } from '../domain/changes';
import { COLUMNS, type TableName } from '../domain/records';
import type { Statement } from '../platform/types';
import { normalise, type Stored } from './values';

export type { Change, Rec } from '../domain/changes';

export type Direction = 'do' | 'undo';

/** The columns of a table joined for SELECT and INSERT. */
export function columnList(table: TableName): string {
  return COLUMNS[table].join(', ');
}

/** The query that loads one whole table, deleted records included. */
export function selectSql(table: TableName): string {
  return `SELECT ${columnList(table)} FROM ${table}`;
}

/** A record with exactly the table's columns, every value normalised (throws on bad values). */
export function normaliseRecord(table: TableName, record: Readonly<Record<string, unknown>>): Rec {
  const out: Record<string, Stored> = {};
  for (const column of COLUMNS[table]) out[column] = normalise(record[column]);
  return out;
}

/**
 * The statement that writes one change in one direction: "do" makes the after state true,
 * "undo" the before state. A null target deletes the row; otherwise an upsert whose SET list
 * names only the columns whose value differs from the other state (all of them when the other
 * state is null), or DO NOTHING when none differs.
 */
export function changeStatement(change: Change, direction: Direction): Statement {
  const target = direction === 'do' ? change.after : change.before;
  const other = direction === 'do' ? change.before : change.after;
  const { table } = change;
  if (target === null) {
    const id = (other ?? {})['id'];
    return { sql: `DELETE FROM ${table} WHERE id = ?`, params: [normalise(id)] };
  }
  const columns = COLUMNS[table];
  const params = columns.map((c) => normalise(target[c]));
  const changed = columns.filter(
    (c, i) => c !== 'id' && (other === null || normalise(other[c]) !== params[i]),
  );
  const tail =
    changed.length === 0
      ? 'DO NOTHING'
      : `DO UPDATE SET ${changed.map((c) => `${c} = excluded.${c}`).join(', ')}`;
  const sql =
    `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')}) ` +
    `ON CONFLICT(id) ${tail}`;
  return { sql, params };
}

/** The statements of a list of changes: in order to do them, in reverse order to undo them. */
export function entryStatements(changes: readonly Change[], direction: Direction): Statement[] {
  const ordered = direction === 'do' ? changes : [...changes].reverse();
  return ordered.map((c) => changeStatement(c, direction));
}

// Tables that hang off a trip, in the order the start-up purge clears them.
const TRIP_CHILDREN = ['checklist_item', 'expense', 'forex', 'rate', 'budget', 'trip_traveller', 'trip_place'] as const;
const OLD_TRIPS = 'SELECT id FROM trip WHERE deleted_at IS NOT NULL AND deleted_at < ?';
const OLD = 'deleted_at IS NOT NULL AND deleted_at < ?';

/**
 * The start-up purge of records deleted before `cutoff` (ISO text): trips with everything in
 * them, then plans, then other deleted rows, then templates. Deleted people, categories, towns
 * and settings stay, because older records keep pointing at them.
 */
export function purgeStatements(cutoff: string): Statement[] {
  const sqls: string[] = [
    ...TRIP_CHILDREN.map((t) => `DELETE FROM ${t} WHERE trip_id IN (${OLD_TRIPS})`),
    // An expense of another trip may point at a plan of a purged trip: unlink it first, or
    // removing the plan would break the expense's reference and the whole purge would fail.
    `UPDATE expense SET item_id = NULL WHERE item_id IN (SELECT id FROM item WHERE trip_id IN (${OLD_TRIPS}))`,
    `UPDATE expense SET item_id = NULL WHERE item_id IN (SELECT id FROM item WHERE ${OLD})`,
    `DELETE FROM item WHERE trip_id IN (${OLD_TRIPS})`,
    `DELETE FROM item WHERE ${OLD}`,
    `DELETE FROM trip WHERE ${OLD}`,
    ...[...TRIP_CHILDREN, 'template_item', 'document'].map((t) => `DELETE FROM ${t} WHERE ${OLD}`),
    `UPDATE checklist_item SET template_id = NULL WHERE template_id IN (SELECT id FROM template WHERE ${OLD})`,
    `DELETE FROM template_item WHERE template_id IN (SELECT id FROM template WHERE ${OLD})`,
    `DELETE FROM template WHERE ${OLD}`,
  ];
  return sqls.map((sql) => ({ sql, params: [cutoff] }));
}

/** Tables whose rows belong to a trip, in the order one trip is purged (plans last). */
export const TRIP_ROW_TABLES = [
  'expense', 'checklist_item', 'forex', 'rate', 'budget', 'trip_traveller', 'trip_place', 'item',
] as const satisfies readonly TableName[];

/** The statements that remove one trip and every row in it for good. */
export function purgeTripStatements(tripId: string): Statement[] {
  return [
    { sql: 'UPDATE expense SET item_id = NULL WHERE item_id IN (SELECT id FROM item WHERE trip_id = ?)', params: [tripId] },
    ...TRIP_ROW_TABLES.map((t) => ({ sql: `DELETE FROM ${t} WHERE trip_id = ?`, params: [tripId] })),
    { sql: 'DELETE FROM trip WHERE id = ?', params: [tripId] },
  ];
}
