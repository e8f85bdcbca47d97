// @vitest-environment happy-dom
// The calendar dialog of Share in the window: what it says and whether it closes after the host
// saved the file, the user cancelled the save dialog, or the file could not be written.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPlatform } from '../../app/platform';
import { clearToasts, toasts } from '../../app/toasts';
import { COLUMNS, type TableName } from '../../domain/records';
import { trip } from '../../domain/testing/fixtures';
import { createDesktopAdapter } from '../../platform';
import { recordingTransport } from '../../platform/testing';
import { db } from '../../store';
import { ShareDialog } from './ShareDialog';

let root: HTMLElement;

const rows: Partial<Record<TableName, readonly object[]>> = { trip: [trip({ id: 'trip-1', name: 'Kerala' })] };

beforeEach(async () => {
  root = document.createElement('div');
  document.body.appendChild(root);
  clearToasts();
  await act(async () => {
    await db.init({
      info: async () => ({
        data_dir: '/d', db_path: '/d/travel.db', backup_dir: '/d/backups', version: 't', open_error: null,
        needs_key: false, key_problem: null, encrypted: true, os: 'linux',
      }),
      selectRows: async (sql: string) => {
        const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
        const columns = [...COLUMNS[table]] as string[];
        const list = (rows[table] ?? []) as readonly Record<string, unknown>[];
        return { columns, rows: list.map((r) => columns.map((c) => (r[c] ?? null) as string | number | null)) };
      },
      execute: async () => {},
    });
  });
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  clearToasts();
  setPlatform(null);
});

/** The window's host answering file_save_text; the calls it received. */
function windowHost(answer: () => Promise<unknown>) {
  const { transport, calls } = recordingTransport(answer);
  setPlatform(createDesktopAdapter(transport, 'window'));
  return calls;
}

function saveButton(): HTMLButtonElement {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Save calendar file'));
  if (!button) throw new Error('no Save calendar file button');
  return button;
}

describe('saving the trip’s calendar in the window', () => {
  const FAILURE = "Couldn't save Kerala.ics in /media/usb: Read-only file system.";
  it.each([
    [
      'saved under the chosen name: says so and closes',
      async () => ({ saved: true, name: 'Kerala with Asha.ics' }),
      [['info', 'Saved Kerala with Asha.ics. Open it with your calendar to add the trip.']],
      true,
    ],
    ['cancelled: says nothing and stays open', async () => ({ saved: false }), [], false],
    ['not written: shows the host’s sentence and stays open', () => Promise.reject(FAILURE), [['error', FAILURE]], false],
  ])('%s', async (_what, answer, said, closed) => {
    const calls = windowHost(answer);
    const onClose = vi.fn();
    act(() => render(<ShareDialog request={{ tripId: 'trip-1', calendar: true }} onClose={onClose} />, root));

    await act(async () => {
      saveButton().click();
      await new Promise((r) => setTimeout(r, 0));
    });

    expect(calls.map((c) => [c.command, c.args['defaultName'], c.args['mime']])).toEqual([['file_save_text', 'Kerala.ics', 'text/calendar']]);
    expect(String(calls[0]!.args['text'])).toMatch(/^BEGIN:VCALENDAR\r\n/);
    expect(toasts.value.map((t) => [t.kind, t.text])).toEqual(said);
    expect(onClose).toHaveBeenCalledTimes(closed ? 1 : 0);
    if (!closed) expect(saveButton().disabled).toBe(false);
  });
});
