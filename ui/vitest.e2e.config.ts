// The browser end-to-end suite (../e2e/*.e2e.ts): real host processes and a real browser, one
// file at a time. Run from ui/: npx vitest run --config vitest.e2e.config.ts (npm run e2e).
// The config lives here, beside node_modules; the test files live in ../e2e.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { defineConfig } from 'vitest/config';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, 'node_modules');

export default defineConfig({
  root: join(here, '..', 'e2e'),
  resolve: {
    // The test files are outside ui/, so bare imports are pointed at ui/node_modules.
    alias: [
      { find: /^playwright-core$/, replacement: join(modules, 'playwright-core', 'index.mjs') },
      { find: /^@axe-core\/playwright$/, replacement: join(modules, '@axe-core', 'playwright', 'dist', 'index.mjs') },
      { find: /^vitest$/, replacement: join(modules, 'vitest', 'dist', 'index.js') },
    ],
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
