// @vitest-environment happy-dom
// Saving a file the interface made: the window's host asks with its save dialog and writes the
// file; the browser shell takes it as a download. Which path is taken depends on the carrier.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createDesktopAdapter, loadPlatform } from './adapter';
import { recordingTransport } from './testing';

const FILE = { defaultName: 'Kerala.ics', mime: 'text/calendar', text: 'BEGIN:VCALENDAR\r\nSUMMARY:Café “Fort”\r\n' };


/** Watches anchors clicked for downloads: their file name, and the blob behind their address. */
function watchDownloads() {
  const clicked: { download: string; href: string; inPage: boolean }[] = [];
  const blobs = new Map<string, Blob>();
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${++n}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ download: this.download, href: this.getAttribute('href') ?? '', inPage: this.isConnected });
  });
  return { clicked, blobs, revoke };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as { webkit?: unknown }).webkit;
});

describe('saving a file in the window', () => {
  it('asks the host with file_save_text and clicks no download', async () => {
    const downloads = watchDownloads();
    const fake = recordingTransport(async () => ({ saved: true, name: 'Kerala trip.ics' }));
    const outcome = await createDesktopAdapter(fake.transport, 'window').saveText(FILE);
    expect(outcome).toEqual({ saved: true, name: 'Kerala trip.ics' });
    expect(fake.calls).toEqual([{ command: 'file_save_text', args: FILE }]);
    expect(downloads.clicked).toEqual([]);
  });

  it.each([
    ['saved under the chosen name', { saved: true, name: 'Mine.ics' }, { saved: true, name: 'Mine.ics' }],
    ['saved, the name left out', { saved: true }, { saved: true, name: 'Kerala.ics' }],
    ['cancelled', { saved: false }, { saved: false }],
  ])('answers %s', async (_what, answer, outcome) => {
    const fake = recordingTransport(async () => answer);
    await expect(createDesktopAdapter(fake.transport, 'window').saveText(FILE)).resolves.toEqual(outcome);
  });

  it.each([
    ['the host’s sentence', () => Promise.reject("Couldn't save Kerala.ics in /mnt/usb: Permission denied."), "Couldn't save Kerala.ics in /mnt/usb: Permission denied."],
    ['an answer it does not know', async () => ({ saved: 'maybe' }), 'Unexpected error'],
    ['no answer', async () => null, 'Unexpected error'],
  ])('fails with %s', async (_what, answer, message) => {
    const fake = recordingTransport(answer);
    const saving = createDesktopAdapter(fake.transport, 'window').saveText(FILE);
    await expect(saving).rejects.toBeInstanceOf(Error);
    await expect(saving).rejects.toThrow(message);
  });
});

describe('saving a file in the browser shell', () => {
  it.each([
    ['by default', undefined],
    ['when told so', 'browser' as const],
  ])('hands it to the browser as a download %s', async (_when, carrier) => {
    const downloads = watchDownloads();
    const fake = recordingTransport(async () => null);
    const outcome = await createDesktopAdapter(fake.transport, carrier).saveText(FILE);

    expect(outcome).toEqual({ saved: true, name: 'Kerala.ics' });
    expect(fake.calls).toEqual([]);
    expect(downloads.clicked).toEqual([{ download: 'Kerala.ics', href: 'blob:test/1', inPage: true }]);
    const blob = downloads.blobs.get('blob:test/1')!;
    expect(blob.type).toBe('text/calendar');
    expect(await blob.text()).toBe(FILE.text);
    // The link is gone from the page, and its address is let go once the download has its copy.
    expect(document.querySelectorAll('a[download]')).toHaveLength(0);
    expect(downloads.revoke).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(downloads.revoke).toHaveBeenCalledWith('blob:test/1');
  });
});

describe('the adapter the page starts with', () => {
  it('inside the window saves through the window bridge', async () => {
    const downloads = watchDownloads();
    const postMessage = vi.fn(async (_message: unknown) => JSON.stringify({ saved: true, name: 'Kerala.ics' }));
    (globalThis as { webkit?: unknown }).webkit = { messageHandlers: { trekmoor: { postMessage } } };

    await expect(loadPlatform().saveText(FILE)).resolves.toEqual({ saved: true, name: 'Kerala.ics' });
    expect(postMessage).toHaveBeenCalledWith({ kind: 'call', command: 'file_save_text', args: FILE });
    expect(downloads.clicked).toEqual([]);
  });

  it('in a browser downloads without calling the host', async () => {
    const downloads = watchDownloads();
    const fetch = vi.spyOn(globalThis, 'fetch');
    await expect(loadPlatform().saveText(FILE)).resolves.toEqual({ saved: true, name: 'Kerala.ics' });
    expect(fetch).not.toHaveBeenCalled();
    expect(downloads.clicked.map((c) => c.download)).toEqual(['Kerala.ics']);
  });
});
