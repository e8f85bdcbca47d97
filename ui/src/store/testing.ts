// A record store loaded with given records, for tests of the rules that build changes through it:
// a pinned clock, ids "id-1", "id-2", … in the order they are asked for, and writes that go nowhere.
import { NOW_ISO } from '../domain/planningFixtures';
import { COLUMNS, type RowOf, type TableName } from '../domain/records';
import { RecordStore } from './store';

type Rows = Partial<{ [T in TableName]: readonly RowOf[T][] }>;

/**
 * A record store holding the given rows, with a pinned clock and ids "id-1", "id-2", … in the
 * order they are asked for. Writes go nowhere.
 */
export async function loadedStore(rows: Rows): Promise<RecordStore> {
  let n = 0;
  const store = new RecordStore({ now: () => Date.parse(NOW_ISO), newId: () => `id-${++n}`, sinceLoad: () => 0 });
  await store.init({
    info: async () => ({
      data_dir: '/d', db_path: '/d/travel.db', backup_dir: '/d/backups', version: 't', open_error: null, needs_key: false,
      key_problem: null, encrypted: true, os: 'linux',
    }),
    selectRows: async (sql: string) => {
      const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
      const columns = [...COLUMNS[table]] as string[];
      const list = (rows[table] ?? []) as unknown as readonly Record<string, unknown>[];
      return { columns, rows: list.map((r) => columns.map((c) => (r[c] ?? null) as string | number | null)) };
    },
    execute: async () => {},
  });
  return store;
}
