// The part of Natural Earth's 1:10m disputed-areas layer that the world map uses: the areas
// drawn as part of India. The layer is not served by any package registry, so this subset is
// kept in ui/data/sources/ and cut again from the original by scripts/cut-disputed.ts.

import { createHash } from 'node:crypto';
import { INDIA_VIEW_AREAS } from './worldmap';

/** Natural Earth 4.0.0 ne_10m_admin_0_disputed_areas.json (GeoJSON), as listed in SOURCES.md. */
export const DISPUTED_ORIGINAL_FILE = 'ne_10m_admin_0_disputed_areas.json';
export const DISPUTED_ORIGINAL_SHA256 = '462d995d96b4b20901224b877cdb44266521d4b93a7c9259619c557e04a0d7f9';

/** The committed subset, under ui/data/sources/. */
export const DISPUTED_SUBSET_FILE = 'ne_10m_admin_0_disputed_areas_india_view.json';
export const DISPUTED_SUBSET_SHA256 = 'c7c65ef0134bf85190c2e57026e416b7f75cc5157e8a8f7d848ea41f5eaff25f';

/** Properties kept on each feature: the code the map build selects by, and a readable name. */
export const KEPT_PROPERTIES = ['BRK_A3', 'BRK_NAME'] as const;

export function sha256Hex(data: Buffer | string): string {
  return createHash('sha256').update(data).digest('hex');
}

interface SourceFeature {
  type?: unknown;
  properties?: Record<string, unknown> | null;
  geometry?: unknown;
}

/**
 * Cuts the India-view features out of the disputed-areas GeoJSON text: the features keep their
 * order in the original and their geometry value for value; properties shrink to KEPT_PROPERTIES.
 * The result is a GeoJSON FeatureCollection with one feature per line, ending in a newline.
 */
export function cutIndiaView(originalText: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(originalText);
  } catch (e) {
    throw new Error(`disputed areas: not JSON (${e instanceof Error ? e.message : String(e)})`);
  }
  const features = (parsed as { type?: unknown; features?: unknown }).features;
  if ((parsed as { type?: unknown }).type !== 'FeatureCollection' || !Array.isArray(features)) {
    throw new Error('disputed areas: not a GeoJSON FeatureCollection');
  }
  const kept: SourceFeature[] = [];
  const seen = new Set<string>();
  for (const f of features as SourceFeature[]) {
    const code = String(f.properties?.['BRK_A3'] ?? '');
    if (!INDIA_VIEW_AREAS.includes(code)) continue;
    if (seen.has(code)) throw new Error(`disputed areas: ${code} appears more than once`);
    if (f.geometry == null) throw new Error(`disputed areas: ${code} has no geometry`);
    seen.add(code);
    kept.push(f);
  }
  const missing = INDIA_VIEW_AREAS.filter((c) => !seen.has(c));
  if (missing.length > 0) throw new Error(`disputed areas: no feature for ${missing.join(', ')}`);

  const lines = kept.map((f) => {
    const properties: Record<string, unknown> = {};
    for (const p of KEPT_PROPERTIES) properties[p] = f.properties?.[p] ?? null;
    return JSON.stringify({ type: 'Feature', properties, geometry: f.geometry });
  });
  return `{"type":"FeatureCollection","features":[\n${lines.join(',\n')}\n]}\n`;
}
