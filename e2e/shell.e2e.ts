// The browser shell against the real host: the page loads, reaches the host through the
// platform adapter, carries the security policy, and nothing runs without the token.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext } from 'playwright-core';

import { launchBrowser, startServe, type ServedApp } from './harness';

describe('browser shell', () => {
  let app: ServedApp;
  let browser: BrowserContext;

  beforeAll(async () => {
    app = await startServe();
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await app?.stop();
  });

  it('loads the page, which calls app_info through the adapter', async () => {
    const page = await browser.newPage();
    const infoAnswer = page.waitForResponse((r) => new URL(r.url()).pathname === '/ipc/app_info');
    const response = await page.goto(app.url);
    expect(response?.status()).toBe(200);
    await expect(page.title()).resolves.toBe('Trekmoor');
    const info = await infoAnswer;
    expect(info.status()).toBe(200);
    expect(info.request().method()).toBe('POST');
    // The interface drew something into its mount element.
    await page.locator('#app > *').first().waitFor();
    await page.close();
  });

  it('answers app_info with its members in order', async () => {
    const page = await browser.newPage();
    await page.goto(app.url);
    const info = await page.evaluate(async () => {
      const res = await fetch('/ipc/app_info', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
      return { status: res.status, text: await res.text() };
    });
    expect(info.status).toBe(200);
    const body = JSON.parse(info.text) as Record<string, unknown>;
    expect(Object.keys(body)).toEqual([
      'data_dir',
      'db_path',
      'backup_dir',
      'version',
      'open_error',
      'needs_key',
      'key_problem',
      'encrypted',
      'os',
    ]);
    expect(body.data_dir).toBe(app.dataDir);
    expect(body.db_path).toBe(`${app.dataDir}/travel.db`);
    expect(body.backup_dir).toBe(`${app.dataDir}/backups`);
    expect(body.version).toBe('0.1.0');
    expect(body.os).toBe('linux');
    await page.close();
  });

  it('serves the page with the content security policy', async () => {
    const res = await fetch(app.url);
    expect(res.status).toBe(200);
    const csp = res.headers.get('content-security-policy') ?? '';
    for (const part of [
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "connect-src 'self' ipc:",
      "object-src 'none'",
      "frame-src 'none'",
      "worker-src 'none'",
      "form-action 'none'",
    ]) {
      expect(csp).toContain(part);
    }
    const cookie = res.headers.get('set-cookie') ?? '';
    expect(cookie).toContain(`trekmoor_token=${app.token}`);
    expect(cookie).toContain('HttpOnly');
    expect(cookie).toContain('SameSite=Strict');
  });

  it('refuses requests without the token and runs nothing', async () => {
    const page = await fetch(`${app.origin}/`);
    expect(page.status).toBe(403);
    const save = await fetch(`${app.origin}/ipc/reminders_save`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ settings: { on: true } }),
    });
    expect(save.status).toBe(403);
    // The command did not run: nothing was stored.
    const read = await app.call('reminders_settings');
    expect(read).toEqual({ status: 200, body: null });
  });

  it('keeps the token cookie away from scripts and refuses a foreign origin', async () => {
    const page = await browser.newPage();
    await page.goto(app.url);
    await expect(page.evaluate(() => document.cookie)).resolves.toBe('');
    await page.close();
    const res = await fetch(`${app.origin}/ipc/app_info`, {
      method: 'POST',
      headers: { 'X-Trekmoor-Token': app.token, Origin: 'http://evil.example' },
      body: '{}',
    });
    expect(res.status).toBe(403);
  });

  it('answers 422 with the error text', async () => {
    const res = await app.call('reminders_save', { settings: [1, 2] });
    expect(res).toEqual({ status: 422, body: "Those aren't reminder settings." });
  });
});
