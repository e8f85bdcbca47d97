// The interface is served from the executable alone: a copy of the binary, started from an
// unrelated folder, serves every file of the interface's build output byte for byte, with a
// content type by extension and the security policy.
import { copyFileSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { repoRoot, startServe, tempDir, trekmoorBinary, type ServedApp } from './harness';

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

const dist = join(repoRoot, 'ui', 'dist');
const types: Record<string, string> = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  woff2: 'font/woff2',
  json: 'application/json',
  svg: 'image/svg+xml',
};

describe('embedded interface', () => {
  let app: ServedApp;
  let elsewhere: string;

  beforeAll(async () => {
    elsewhere = tempDir('bin');
    const copy = join(elsewhere, 'trekmoor');
    copyFileSync(trekmoorBinary(), copy);
    app = await startServe({ binary: copy, cwd: elsewhere });
  });

  afterAll(async () => {
    await app?.stop();
    rmSync(elsewhere, { recursive: true, force: true });
  });

  it('serves every built file byte for byte with its content type', async () => {
    const files = filesUnder(dist);
    expect(files.some((f) => f.endsWith('index.html'))).toBe(true);
    for (const file of files) {
      const path = `/${relative(dist, file).split('\\').join('/')}`;
      const res = await fetch(`${app.origin}${path}`, { headers: { 'X-Trekmoor-Token': app.token } });
      expect(res.status, path).toBe(200);
      const body = Buffer.from(await res.arrayBuffer());
      expect(body.equals(readFileSync(file)), path).toBe(true);
      const ext = path.slice(path.lastIndexOf('.') + 1);
      if (types[ext]) expect(res.headers.get('content-type'), path).toBe(types[ext]);
      expect(res.headers.get('content-security-policy'), path).toContain("script-src 'self'");
    }
  });

  it('answers 404 for files that were not built', async () => {
    const res = await fetch(`${app.origin}/assets/not-built.js`, { headers: { 'X-Trekmoor-Token': app.token } });
    expect(res.status).toBe(404);
  });
});
