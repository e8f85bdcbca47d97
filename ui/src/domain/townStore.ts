// Towns and the record store: storing a picked town as part of a commit, the towns used
// lately, and the background fill-in of missing coordinates.

import type { Change } from './changes';
import type { ChangeMaker } from './edits';
import type { CityRow, ItemRow } from './records';
import { isLive } from './records';
import { loadTownList } from './townData';
import { cityOption, missingCoordinates, resolvePickedTown, type TownList, type TownOption } from './towns';

/** What the town operations need of the record store (the store itself satisfies it). */
export interface TownRecords extends ChangeMaker {
  all(table: 'city'): readonly CityRow[];
  nowIso(): string;
  /** Applies changes without an undo entry. */
  quiet(changes: readonly Change[]): void;
}

/** The `city` records a list of changes creates (puts of records that did not exist before). */
function createdCities(changes: readonly Change[]): CityRow[] {
  const out: CityRow[] = [];
  for (const c of changes) {
    if (c.table === 'city' && c.before === null && c.after !== null) out.push(c.after as unknown as CityRow);
  }
  return out;
}

/**
 * Returns the `city` id for a picked town, adding a put of a new `city` record to `changes`
 * when the town is not saved yet (see resolvePickedTown for the order of the rules). Picking
 * the same town twice for one commit adds one record.
 */
export function storePickedTown(store: TownRecords, option: TownOption, changes: Change[]): string {
  const picked = resolvePickedTown(option, store.all('city'), createdCities(changes), {
    newId: () => store.newId(),
    now: store.nowIso(),
  });
  if (picked.created) changes.push(store.put('city', picked.created));
  return picked.cityId;
}

/**
 * "Used lately": up to `limit` distinct live towns of live plans, the plans most recently
 * edited first (each plan's own town, then the town it leaves from).
 */
export function usedLately(
  items: readonly ItemRow[],
  cities: (id: string) => CityRow | undefined,
  list?: TownList | null,
  limit = 6,
): TownOption[] {
  const plans = items.filter(isLive).sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
  const seen = new Set<string>();
  const out: TownOption[] = [];
  for (const p of plans) {
    for (const id of [p.city_id, p.from_city_id]) {
      if (id == null || seen.has(id)) continue;
      seen.add(id);
      const c = cities(id);
      if (!c || !isLive(c)) continue;
      out.push(cityOption(c, list));
      if (out.length >= limit) return out;
    }
  }
  return out;
}

/**
 * Gives saved towns that have a geoname id but no coordinates the list's coordinates, as a
 * quiet change (no undo entry). Returns how many towns were filled in.
 */
export function fillMissingCoordinates(store: TownRecords, list: TownList): number {
  const filled = missingCoordinates(list, store.all('city'), store.nowIso());
  if (filled.length > 0) store.quiet(filled.map((c) => store.patch('city', c.id, { lat: c.lat, lon: c.lon })));
  return filled.length;
}

/**
 * The start-up fill-in: loads the town list only when some saved town needs coordinates, then
 * fills them in quietly. Failures are ignored (the next start tries again).
 */
export async function fillCoordinatesInBackground(store: TownRecords): Promise<number> {
  const needed = store.all('city').some((c) => isLive(c) && c.geoname_id != null && (c.lat == null || c.lon == null));
  if (!needed) return 0;
  try {
    return fillMissingCoordinates(store, await loadTownList());
  } catch {
    return 0;
  }
}
