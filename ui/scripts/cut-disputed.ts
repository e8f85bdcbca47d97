// Cuts the committed disputed-areas subset (ui/data/sources/) from the Natural Earth original.
//
//   npx vite-node scripts/cut-disputed.ts -- PATH/TO/ne_10m_admin_0_disputed_areas.json
//
// The original must be the recorded file (its SHA-256 is checked). Prints the SHA-256 and size
// of both files for SOURCES.md; the map build refuses a subset whose SHA-256 it does not know.

import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { UI_DIR } from './lib/data';
import {
  cutIndiaView,
  DISPUTED_ORIGINAL_SHA256,
  DISPUTED_SUBSET_FILE,
  DISPUTED_SUBSET_SHA256,
  sha256Hex,
} from './lib/disputed';

try {
  const path = process.argv.slice(2).find((a) => a !== '--');
  if (!path) throw new Error('give the path of the original ne_10m_admin_0_disputed_areas.json');
  const original = readFileSync(path);
  const originalSha = sha256Hex(original);
  if (originalSha !== DISPUTED_ORIGINAL_SHA256) {
    throw new Error(`${path} is not the recorded Natural Earth file (SHA-256 ${originalSha})`);
  }
  const subset = cutIndiaView(original.toString('utf8'));
  const dir = join(UI_DIR, 'data', 'sources');
  mkdirSync(dir, { recursive: true });
  const target = join(dir, DISPUTED_SUBSET_FILE);
  const tmp = `${target}.${process.pid}.tmp`;
  writeFileSync(tmp, subset);
  renameSync(tmp, target);
  const subsetSha = sha256Hex(subset);
  console.log(`original ${originalSha} (${original.length} bytes)`);
  console.log(`subset   ${subsetSha} (${Buffer.byteLength(subset)} bytes) -> ${target}`);
  if (subsetSha !== DISPUTED_SUBSET_SHA256) {
    console.log('the subset differs from the one the map build expects: update DISPUTED_SUBSET_SHA256 and SOURCES.md');
  }
} catch (e) {
  console.error(`cut-disputed: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
}
