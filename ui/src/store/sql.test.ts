import { describe, expect, it } from 'vitest';
import { uuid7, isoAt } from './ids';
import { changeStatement, entryStatements, purgeStatements, purgeTripStatements, selectSql } from './sql';
import { normalise } from './values';

const SETTING_INSERT =
  'INSERT INTO setting (id, value, created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(id)';

const setting = (value: string, updated = '2026-01-02T00:00:00.000Z', deleted: string | null = null) => ({
  id: 'theme',
  value,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: updated,
  deleted_at: deleted,
});

describe('value normalisation', () => {
  it.each([
    [null, null],
    [undefined, null],
    [true, 1],
    [false, 0],
    [0, 0],
    [-2.5, -2.5],
    ['', ''],
    ['1', '1'],
  ])('stores %j as %j', (value, stored) => {
    expect(normalise(value)).toBe(stored);
  });

  it.each([
    [Number.NaN, 'Invalid number'],
    [Number.POSITIVE_INFINITY, 'Invalid number'],
    [Number.NEGATIVE_INFINITY, 'Invalid number'],
    [[1], 'Only text and numbers can be stored.'],
    [{ a: 1 }, 'Only text and numbers can be stored.'],
    [10n, 'Only text and numbers can be stored.'],
  ])('refuses %s', (value, message) => {
    expect(() => normalise(value)).toThrow(message);
  });
});

describe('statements of one change', () => {
  it('inserts a new record naming every column but id in the SET list', () => {
    const after = setting('dark');
    expect(changeStatement({ table: 'setting', before: null, after }, 'do')).toEqual({
      sql:
        `${SETTING_INSERT} DO UPDATE SET value = excluded.value, created_at = excluded.created_at, ` +
        'updated_at = excluded.updated_at, deleted_at = excluded.deleted_at',
      params: ['theme', 'dark', '2026-01-01T00:00:00.000Z', '2026-01-02T00:00:00.000Z', null],
    });
  });

  it('names only the changed columns of an edit', () => {
    const before = setting('light', '2026-01-02T00:00:00.000Z');
    const after = setting('dark', '2026-01-03T00:00:00.000Z');
    expect(changeStatement({ table: 'setting', before, after }, 'do').sql).toBe(
      `${SETTING_INSERT} DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
    );
  });

  it('ends in DO NOTHING when no column differs', () => {
    const same = setting('dark');
    expect(changeStatement({ table: 'setting', before: same, after: { ...same } }, 'do')).toEqual({
      sql: `${SETTING_INSERT} DO NOTHING`,
      params: ['theme', 'dark', '2026-01-01T00:00:00.000Z', '2026-01-02T00:00:00.000Z', null],
    });
  });

  it('compares normalised values: true equals 1, a missing column equals null', () => {
    const before = { ...setting('x'), deleted_at: null };
    const after = { ...setting('x') } as Record<string, unknown>;
    delete after['deleted_at'];
    expect(changeStatement({ table: 'setting', before, after: after as never }, 'do').sql).toMatch(/DO NOTHING$/);
    const a = { id: 'c', name: 'X', icon: 'i', color: '#000000', sort: 1, builtin: 1, created_at: 'c', updated_at: 'u', deleted_at: null };
    const b = { ...a, builtin: true } as never;
    expect(changeStatement({ table: 'category', before: a, after: b }, 'do').sql).toMatch(/DO NOTHING$/);
  });

  it('deletes the row when the target is null, in either direction', () => {
    const row = setting('dark');
    expect(changeStatement({ table: 'setting', before: row, after: null }, 'do')).toEqual({
      sql: 'DELETE FROM setting WHERE id = ?',
      params: ['theme'],
    });
    expect(changeStatement({ table: 'setting', before: null, after: row }, 'undo')).toEqual({
      sql: 'DELETE FROM setting WHERE id = ?',
      params: ['theme'],
    });
  });

  it('writes the before state when undoing an edit, naming the same columns', () => {
    const before = setting('light', '2026-01-02T00:00:00.000Z');
    const after = setting('dark', '2026-01-03T00:00:00.000Z', '2026-01-03T00:00:00.000Z');
    expect(changeStatement({ table: 'setting', before, after }, 'undo')).toEqual({
      sql:
        `${SETTING_INSERT} DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at, ` +
        'deleted_at = excluded.deleted_at',
      params: ['theme', 'light', '2026-01-01T00:00:00.000Z', '2026-01-02T00:00:00.000Z', null],
    });
  });

  it('undoes the changes of an entry in reverse order', () => {
    const a = { ...setting('1'), id: 'a' };
    const b = { ...setting('2'), id: 'b' };
    const changes = [
      { table: 'setting' as const, before: null, after: a },
      { table: 'setting' as const, before: null, after: b },
    ];
    expect(entryStatements(changes, 'do').map((s) => s.params?.[0])).toEqual(['a', 'b']);
    expect(entryStatements(changes, 'undo')).toEqual([
      { sql: 'DELETE FROM setting WHERE id = ?', params: ['b'] },
      { sql: 'DELETE FROM setting WHERE id = ?', params: ['a'] },
    ]);
  });

  it('refuses a value that cannot be stored', () => {
    const bad = { ...setting('x'), value: { nested: true } } as never;
    expect(() => changeStatement({ table: 'setting', before: null, after: bad }, 'do')).toThrow(
      'Only text and numbers can be stored.',
    );
  });

  it('loads each table with its columns in table order', () => {
    expect(selectSql('trip_place')).toBe(
      'SELECT id, trip_id, city_id, sort, created_at, updated_at, deleted_at FROM trip_place',
    );
    expect(selectSql('person')).toBe(
      'SELECT id, name, kind, weight, sort, created_at, updated_at, deleted_at, birth_date FROM person',
    );
  });
});

describe('purge statements', () => {
  it('purges records deleted before the cut-off, in order, each bound to the cut-off', () => {
    const c = '2026-01-01T00:00:00.000Z';
    const old = 'SELECT id FROM trip WHERE deleted_at IS NOT NULL AND deleted_at < ?';
    const expected = [
      `DELETE FROM checklist_item WHERE trip_id IN (${old})`,
      `DELETE FROM expense WHERE trip_id IN (${old})`,
      `DELETE FROM forex WHERE trip_id IN (${old})`,
      `DELETE FROM rate WHERE trip_id IN (${old})`,
      `DELETE FROM budget WHERE trip_id IN (${old})`,
      `DELETE FROM trip_traveller WHERE trip_id IN (${old})`,
      `DELETE FROM trip_place WHERE trip_id IN (${old})`,
      `UPDATE expense SET item_id = NULL WHERE item_id IN (SELECT id FROM item WHERE trip_id IN (${old}))`,
      'UPDATE expense SET item_id = NULL WHERE item_id IN (SELECT id FROM item WHERE deleted_at IS NOT NULL AND deleted_at < ?)',
      `DELETE FROM item WHERE trip_id IN (${old})`,
      'DELETE FROM item WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM trip WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM checklist_item WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM expense WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM forex WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM rate WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM budget WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM trip_traveller WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM trip_place WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM template_item WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'DELETE FROM document WHERE deleted_at IS NOT NULL AND deleted_at < ?',
      'UPDATE checklist_item SET template_id = NULL WHERE template_id IN (SELECT id FROM template WHERE deleted_at IS NOT NULL AND deleted_at < ?)',
      'DELETE FROM template_item WHERE template_id IN (SELECT id FROM template WHERE deleted_at IS NOT NULL AND deleted_at < ?)',
      'DELETE FROM template WHERE deleted_at IS NOT NULL AND deleted_at < ?',
    ];
    const got = purgeStatements(c);
    expect(got.map((s) => s.sql)).toEqual(expected);
    for (const s of got) {
      expect(s.params).toEqual([c]);
      expect(s.sql.split('?').length - 1).toBe(1);
    }
  });

  it('purges one trip: unlink expenses, then its rows, then the trip', () => {
    expect(purgeTripStatements('t1')).toEqual([
      { sql: 'UPDATE expense SET item_id = NULL WHERE item_id IN (SELECT id FROM item WHERE trip_id = ?)', params: ['t1'] },
      { sql: 'DELETE FROM expense WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM checklist_item WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM forex WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM rate WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM budget WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM trip_traveller WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM trip_place WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM item WHERE trip_id = ?', params: ['t1'] },
      { sql: 'DELETE FROM trip WHERE id = ?', params: ['t1'] },
    ]);
  });
});

describe('identifiers and timestamps', () => {
  it('makes a version 7 UUID from the time and 16 random bytes', () => {
    // 0x0193_0000_0001 ms; random bytes all 0xff: version nibble 7, variant bits 10.
    const ms = 0x019300000001;
    expect(uuid7(ms, new Uint8Array(16).fill(0xff))).toBe('01930000-0001-7fff-bfff-ffffffffffff');
    expect(uuid7(ms, new Uint8Array(16))).toBe('01930000-0001-7000-8000-000000000000');
  });

  it('makes distinct, well-formed ids with the real random source', () => {
    const ids = new Set(Array.from({ length: 200 }, () => uuid7(1_767_225_600_000)));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^019b76da-a800-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('writes timestamps as UTC ISO text with milliseconds', () => {
    expect(isoAt(Date.UTC(2026, 0, 1))).toBe('2026-01-01T00:00:00.000Z');
    expect(isoAt(Date.UTC(2026, 1, 28, 23, 59, 59, 7))).toBe('2026-02-28T23:59:59.007Z');
  });
});
