// Builds the reference-data modules into ui/data/generated/ (skipped when up to date).
//
//   npx vite-node scripts/build-data.ts            (npm run data)
//   npx vite-node scripts/build-data.ts -- --force  (or TREKMOOR_DATA_FORCE=1)

import { buildData } from './lib/data';

try {
  const force = process.argv.includes('--force') || process.env['TREKMOOR_DATA_FORCE'] === '1';
  const summary = buildData({ force, log: (l) => console.log(l) });
  const sizes = Object.entries(summary.bytes)
    .map(([f, b]) => `${f} ${(b / 1024).toFixed(0)} KB`)
    .join(', ');
  console.log(
    summary.skipped
      ? `reference data up to date (${sizes}); checked in ${summary.ms.toFixed(0)} ms`
      : `reference data built in ${(summary.ms / 1000).toFixed(1)} s: ${sizes}`,
  );
} catch (e) {
  console.error(`reference data: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
}
