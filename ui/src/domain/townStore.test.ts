import { describe, expect, it } from 'vitest';
import { COLUMNS, type CityRow, type ItemRow, type TableName } from './records';
import type { AppInfo, RowSet, Statement } from '../platform/types';
import { RecordStore, type StoreAdapter } from '../store/store';
import type { Change } from './changes';
import { fillMissingCoordinates, storePickedTown, usedLately } from './townStore';
import { TownList, cityOption, handOption } from './towns';

const NOW = Date.UTC(2026, 2, 10, 12, 0, 0);
const STAMP = '2026-01-01T00:00:00.000Z';

type Row = { id: string } & Record<string, string | number | null>;

/** A host double: rows per table for loading, every written batch recorded. */
class Host implements StoreAdapter {
  batches: Statement[][] = [];
  constructor(private rows: Partial<Record<TableName, Row[]>>) {}
  async info(): Promise<AppInfo> {
    return { data_dir: '/d', db_path: '/d/travel.db', backup_dir: '/d/backups', version: '0', open_error: null, needs_key: false, key_problem: null, encrypted: true, os: 'linux' };
  }
  async selectRows(sql: string): Promise<RowSet> {
    const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
    const columns = [...COLUMNS[table]] as string[];
    return { columns, rows: (this.rows[table] ?? []).map((r) => columns.map((c) => r[c] ?? null)) };
  }
  async execute(statements: Statement[]) {
    this.batches.push(statements);
  }
}

function cityRow(id: string, name: string, fields: Partial<CityRow> = {}): Row {
  return { id, name, country: 'IN', tz: 'Asia/Kolkata', geoname_id: null, created_at: STAMP, updated_at: STAMP, deleted_at: null, lat: null, lon: null, ...fields } as Row;
}

async function storeWith(rows: Partial<Record<TableName, Row[]>>) {
  const host = new Host(rows);
  let n = 0;
  const store = new RecordStore({ now: () => NOW, newId: () => `id-${++n}` });
  await store.init(host);
  host.batches = [];
  return { store, host };
}

const list = new TownList({
  source: 't',
  zones: 'Asia/Kolkata',
  cities: [
    [1273874, 'Kochi', 'IN', 0, 604, 9.94, 76.26],
    [1264733, 'Munnar', 'IN', 0, 38, 10.089, 77.06],
  ],
});

describe('storing a picked town through the record store', () => {
  it('the same list town picked twice for one commit makes one city record', async () => {
    const { store, host } = await storeWith({});
    const changes: Change[] = [];
    const kochi = list.option(list.row(1273874)!);
    const a = storePickedTown(store, kochi, changes);
    const b = storePickedTown(store, kochi, changes);
    expect(b).toBe(a);
    expect(changes).toHaveLength(1);
    store.commit('Added a plan', changes);
    await store.flush();
    expect(store.live('city')).toEqual([
      {
        id: a,
        name: 'Kochi',
        country: 'IN',
        tz: 'Asia/Kolkata',
        geoname_id: 1273874,
        created_at: '2026-03-10T12:00:00.000Z',
        updated_at: '2026-03-10T12:00:00.000Z',
        deleted_at: null,
        lat: 9.94,
        lon: 76.26,
      },
    ]);
    expect(host.batches).toHaveLength(1);
    expect(host.batches[0]![0]!.sql).toMatch(/^INSERT INTO city /);
  });

  it('a saved town adds nothing to the commit', async () => {
    const { store } = await storeWith({ city: [cityRow('c1', 'Kochi', { geoname_id: 1273874 })] });
    const changes: Change[] = [];
    expect(storePickedTown(store, list.option(list.row(1273874)!), changes)).toBe('c1');
    expect(storePickedTown(store, cityOption(store.get('city', 'c1')!), changes)).toBe('c1');
    expect(changes).toEqual([]);
  });

  it('two different towns typed by hand make two records', async () => {
    const { store } = await storeWith({});
    const changes: Change[] = [];
    const a = storePickedTown(store, handOption('Kumarakom', 'IN', 'Asia/Kolkata'), changes);
    const b = storePickedTown(store, handOption('Alleppey', 'IN', 'Asia/Kolkata'), changes);
    expect(a).not.toBe(b);
    expect(changes.map((c) => c.after?.['name'])).toEqual(['Kumarakom', 'Alleppey']);
    expect(changes.every((c) => c.after?.['geoname_id'] === null && c.after?.['lat'] === null)).toBe(true);
  });
});

describe('filling in coordinates', () => {
  it('writes the list coordinates quietly, without an undo entry', async () => {
    const { store, host } = await storeWith({
      city: [cityRow('c1', 'Kochi', { geoname_id: 1273874 }), cityRow('c2', 'By hand'), cityRow('c3', 'Munnar', { geoname_id: 1264733, lat: 10, lon: 77 })],
    });
    expect(fillMissingCoordinates(store, list)).toBe(1);
    await store.flush();
    expect(store.get('city', 'c1')).toMatchObject({ lat: 9.94, lon: 76.26 });
    expect(store.get('city', 'c3')).toMatchObject({ lat: 10, lon: 77 });
    expect(store.status.canUndo.value).toBe(false);
    expect(host.batches).toHaveLength(1);
    expect(fillMissingCoordinates(store, list)).toBe(0);
  });
});

describe('used lately', () => {
  const plan = (id: string, updated: string, city: string | null, from: string | null = null, deleted: string | null = null) =>
    ({ id, updated_at: updated, city_id: city, from_city_id: from, deleted_at: deleted }) as unknown as ItemRow;
  const towns = new Map<string, CityRow>(
    ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'x'].map((id) => [
      id,
      { ...(cityRow(id, id.toUpperCase()) as unknown as CityRow), deleted_at: id === 'x' ? STAMP : null },
    ]),
  );
  const get = (id: string) => towns.get(id);

  it('lists distinct towns of the most recently edited plans first, at most six', () => {
    const items = [
      plan('p1', '2026-01-01T00:00:00.000Z', 'a'),
      plan('p2', '2026-01-05T00:00:00.000Z', 'b', 'a'),
      plan('p3', '2026-01-03T00:00:00.000Z', 'c'),
      plan('p4', '2026-01-09T00:00:00.000Z', 'd', 'e'),
      plan('p5', '2026-01-08T00:00:00.000Z', 'f', 'g'),
      plan('p6', '2026-01-10T00:00:00.000Z', 'd'),
    ];
    expect(usedLately(items, get).map((o) => o.name)).toEqual(['D', 'E', 'F', 'G', 'B', 'A']);
  });

  it('skips deleted plans, deleted towns and plans without towns', () => {
    const items = [
      plan('p1', '2026-01-01T00:00:00.000Z', 'a'),
      plan('p2', '2026-01-05T00:00:00.000Z', 'b', null, STAMP),
      plan('p3', '2026-01-06T00:00:00.000Z', 'x'),
      plan('p4', '2026-01-07T00:00:00.000Z', null),
      plan('p5', '2026-01-08T00:00:00.000Z', 'missing'),
    ];
    expect(usedLately(items, get).map((o) => o.key)).toEqual(['c:a']);
    expect(usedLately([], get)).toEqual([]);
  });
});
