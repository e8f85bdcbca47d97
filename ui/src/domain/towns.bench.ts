// Town search over the full list, one keystroke at a time, and the first load of the list.
//   npx vitest bench --run src/domain/towns.bench.ts
// Besides vitest's own table, prints the median of each case (target: under 8 ms a keystroke).

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import { OUT_DIR, buildData } from '../../scripts/lib/data';
import type { CityRow } from './records';
import { TownList, searchTowns, type TownListData } from './towns';

buildData();
const text = readFileSync(join(OUT_DIR, 'towns.json'), 'utf8');
const list = new TownList(JSON.parse(text) as TownListData);

// A household's saved towns: a few dozen.
const saved: CityRow[] = Array.from({ length: 40 }, (_, i) => ({
  id: `c${i}`,
  name: ['Kochi', 'Munnar', 'Alleppey', 'Goa', 'Pune', 'Zürich', 'Paris', 'Bangkok'][i % 8]! + (i >= 8 ? ` ${i}` : ''),
  country: 'IN',
  tz: 'Asia/Kolkata',
  geoname_id: null,
  created_at: '',
  updated_at: '',
  deleted_at: null,
  lat: null,
  lon: null,
}));

// Keystrokes of typing three names, plus a query that matches nothing.
const QUERIES = ['k', 'ko', 'koc', 'koch', 'kochi', 's', 'sa', 'san', 'san f', 'zu', 'zur', 'zuri', 'xqz'];

// Median wall time, and CPU time per run (the process's own, so it holds up when other work
// shares the machine).
const medians: [string, number, number][] = [];
function measure(run: () => void, times = 41): [number, number] {
  const t: number[] = [];
  const cpu = process.cpuUsage();
  for (let i = 0; i < times; i++) {
    const s = performance.now();
    run();
    t.push(performance.now() - s);
  }
  const used = process.cpuUsage(cpu);
  t.sort((a, b) => a - b);
  return [t[Math.floor(t.length / 2)]!, (used.user + used.system) / 1000 / times];
}

describe('town search, one keystroke', () => {
  for (const q of QUERIES) {
    bench(`"${q}"`, () => {
      searchTowns(list, q, saved);
    });
  }
});

describe('first load of the town list', () => {
  bench('parse and prepare (JSON.parse + normalised names)', () => {
    new TownList(JSON.parse(text) as TownListData);
  }, { iterations: 5, time: 0 });
});

afterAll(() => {
  for (const q of QUERIES) medians.push([`search "${q}"`, ...measure(() => searchTowns(list, q, saved))]);
  medians.push(['first load (parse + prepare)', ...measure(() => new TownList(JSON.parse(text) as TownListData), 5)]);
  const fresh = () => new TownList(JSON.parse(text) as TownListData);
  const lists = Array.from({ length: 5 }, fresh);
  medians.push(['first lookup by geoname id (builds the map)', ...measure(() => lists.pop()!.row(1273874), 5)]);
  const width = Math.max(...medians.map(([n]) => n.length));
  console.log(`\n${list.rows.length} towns, ${saved.length} saved: median wall time, CPU time per run`);
  for (const [n, wall, cpu] of medians) console.log(`  ${n.padEnd(width)}  ${wall.toFixed(2).padStart(7)} ms  ${cpu.toFixed(2).padStart(7)} ms`);
});
