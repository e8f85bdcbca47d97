// The browser end-to-end suite: real host processes and a real browser, one file at a time.
// Run from ui/: npx vitest run --config ../e2e/vitest.config.ts
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defineConfig } from 'vitest/config';

const here = dirname(fileURLToPath(import.meta.url));
const uiModules = join(here, '..', 'ui', 'node_modules');

export default defineConfig({
  root: here,
  resolve: {
    // These files live outside ui/, whose node_modules hold the packages.
    alias: {
      'playwright-core': join(uiModules, 'playwright-core'),
    },
  },
  test: {
    include: ['**/*.e2e.ts'],
    environment: 'node',
    pool: 'forks',
    poolOptions: { forks: { singleFork: true } },
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
