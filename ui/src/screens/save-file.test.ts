// What the screens say after saving a file (the trip's calendar from Share, the expenses CSV
// from the money tab), through the real adapter over a window bridge that answers as the host.
import { afterEach, describe, expect, it } from 'vitest';
import { setPlatform } from '../app/platform';
import { clearToasts, toasts } from '../app/toasts';
import { CALENDAR_TEXT } from '../domain/calendar';
import { createDesktopAdapter, type SaveFile } from '../platform';
import { recordingTransport } from '../platform/testing';
import { saveExpensesCsv } from './money/files';
import { saveFile } from './save-file';

/** Installs an adapter whose window host answers file_save_text with `answer`; records the calls. */
function windowHost(answer: () => Promise<unknown>) {
  const { transport, calls } = recordingTransport(answer);
  setPlatform(createDesktopAdapter(transport, 'window'));
  return calls;
}

afterEach(() => {
  clearToasts();
  setPlatform(null);
});

const said = () => toasts.value.map((t) => [t.kind, t.text]);

const FAILURE = "Couldn't save the file in /media/usb: Read-only file system.";

describe('what the screens say after saving', () => {
  const screens: [string, (name: string) => Promise<boolean>, (name: string) => string, string][] = [
    [
      'the calendar',
      (name) => saveFile({ defaultName: name, mime: 'text/calendar', text: 'BEGIN:VCALENDAR' }, CALENDAR_TEXT.saved),
      (name) => `Saved ${name}. Open it with your calendar to add the trip.`,
      'text/calendar',
    ],
    ['the expenses', (name) => saveExpensesCsv(name, 'Date,Cost\r\n'), (name) => `Saved ${name}.`, 'text/csv;charset=utf-8'],
  ];

  describe.each(screens)('%s', (_what, save, savedText, mime) => {
    it('names the file the user chose once it is saved', async () => {
      const calls = windowHost(async () => ({ saved: true, name: 'Our trip 2026.file' }));
      await expect(save('Kerala.file')).resolves.toBe(true);
      expect(said()).toEqual([['info', savedText('Our trip 2026.file')]]);
      expect(calls).toHaveLength(1);
      const args = calls[0]!.args as unknown as SaveFile;
      expect([calls[0]!.command, args.defaultName, args.mime]).toEqual(['file_save_text', 'Kerala.file', mime]);
    });

    it('says nothing when the save dialog was cancelled', async () => {
      windowHost(async () => ({ saved: false }));
      await expect(save('Kerala.file')).resolves.toBe(false);
      expect(said()).toEqual([]);
    });

    it('shows the host’s sentence when the file could not be written', async () => {
      windowHost(() => Promise.reject(FAILURE));
      await expect(save('Kerala.file')).resolves.toBe(false);
      expect(said()).toEqual([['error', FAILURE]]);
    });
  });
});
