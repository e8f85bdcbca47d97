// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stepBack } from '../app/back';
import { openDialogs, type ConfirmRequest } from '../app/dialogs';
import { clearToasts, toasts } from '../app/toasts';
import { Button } from './Button';
import { ConfirmDialog } from './ConfirmDialog';
import { Dialog, UNSAVED_BACK, UNSAVED_BACKDROP } from './Dialog';

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
  clearToasts();
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  clearToasts();
});

function Host({ extra }: { extra?: preact.ComponentChildren }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button id="opener" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <Dialog
          title="Edit trip"
          onClose={() => setOpen(false)}
          footer={
            <>
              <Button onClick={() => setOpen(false)}>Cancel</Button>
              <Button variant="primary">Save changes</Button>
            </>
          }
        >
          <input id="name" defaultValue="Goa" />
          <label>
            <input id="tick" type="checkbox" /> Tick
          </label>
          <div data-view-only>
            <input id="viewonly" defaultValue="x" />
          </div>
          {extra}
        </Dialog>
      )}
    </div>
  );
}

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const key = (k: string, shift = false) =>
  act(() => {
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey: shift, bubbles: true, cancelable: true }));
  });
const backdropPress = () =>
  act(() => {
    $('.dialog-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
  });

async function openHost(extra?: preact.ComponentChildren) {
  act(() => render(<Host extra={extra} />, root));
  $<HTMLButtonElement>('#opener')!.focus();
  act(() => $<HTMLButtonElement>('#opener')!.click());
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe('dialog frame', () => {
  it('counts itself, focuses the first field, and gives focus back on close', async () => {
    await openHost();
    expect(openDialogs.value).toBe(1);
    expect($('[role="dialog"]')!.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement?.id).toBe('name');
    key('Escape');
    expect($('[role="dialog"]')).toBeNull();
    expect(openDialogs.value).toBe(0);
    expect(document.activeElement?.id).toBe('opener');
  });

  it('prefers an element marked for autofocus', async () => {
    await openHost(<button data-autofocus id="marked">Pick</button>);
    expect(document.activeElement?.id).toBe('marked');
  });

  it('keeps Tab and Shift+Tab inside the dialog', async () => {
    await openHost();
    const focusables = [...$('[role="dialog"]')!.querySelectorAll<HTMLElement>('button, input')];
    const last = focusables[focusables.length - 1]!;
    last.focus();
    key('Tab');
    expect(document.activeElement).toBe(focusables[0]);
    key('Tab', true);
    expect(document.activeElement).toBe(last);
  });

  it('closes on a backdrop press while the form is unchanged', async () => {
    await openHost();
    $<HTMLInputElement>('#viewonly')!.value = 'changed in a view-only block';
    backdropPress();
    expect($('[role="dialog"]')).toBeNull();
    expect(toasts.value).toEqual([]);
  });

  it.each([
    ['a typed value', () => ($<HTMLInputElement>('#name')!.value = 'Kerala')],
    ['a ticked box', () => ($<HTMLInputElement>('#tick')!.checked = true)],
  ])('stays open after %s, explains, and Esc still closes', async (_what, edit) => {
    await openHost();
    edit();
    backdropPress();
    expect($('[role="dialog"]')).not.toBeNull();
    expect(toasts.value.map((t) => t.text)).toEqual([UNSAVED_BACKDROP]);
    key('Escape');
    expect($('[role="dialog"]')).toBeNull();
  });

  it('says its own sentence, when given one, after a backdrop press on a changed form', async () => {
    const message = 'Press Enter to add it, or Esc to close without adding.';
    const closed = vi.fn();
    act(() =>
      render(
        <Dialog title="Quick add" onClose={closed} backdropMessage={message}>
          <input id="line" />
        </Dialog>,
        root,
      ),
    );
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    $<HTMLInputElement>('#line')!.value = '450 thb taxi';
    backdropPress();
    expect(closed).not.toHaveBeenCalled();
    expect(toasts.value.map((t) => t.text)).toEqual([message]);
    $<HTMLInputElement>('#line')!.value = '';
    backdropPress();
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it('counts a pressed toggle as a change', async () => {
    function Toggle() {
      const [on, setOn] = useState(false);
      return (
        <button id="toggle" aria-pressed={on} onClick={() => setOn(!on)}>
          Booked
        </button>
      );
    }
    await openHost(<Toggle />);
    act(() => $<HTMLButtonElement>('#toggle')!.click());
    backdropPress();
    expect($('[role="dialog"]')).not.toBeNull();
  });

  it('a back step closes an unchanged dialog and keeps an edited one open', async () => {
    await openHost();
    $<HTMLInputElement>('#name')!.value = 'Kerala';
    act(() => void stepBack());
    expect($('[role="dialog"]')).not.toBeNull();
    expect(toasts.value.map((t) => t.text)).toEqual([UNSAVED_BACK]);
    $<HTMLInputElement>('#name')!.value = 'Goa';
    act(() => void stepBack());
    expect($('[role="dialog"]')).toBeNull();
  });
});

describe('confirmation dialog', () => {
  const request = (danger: boolean, run = vi.fn()): ConfirmRequest => ({
    title: 'Delete this trip?',
    body: '“Goa” and everything in it will move to Recently deleted on the Trips screen. You can restore it for 30 days.',
    confirmLabel: 'Delete trip',
    danger,
    run,
  });

  it.each([
    [true, 'Cancel'],
    [false, 'Delete trip'],
  ])('danger %s: the initial focus is on %s', async (danger, focused) => {
    act(() => render(<ConfirmDialog request={request(danger)} onClose={() => {}} />, root));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(document.activeElement?.textContent).toBe(focused);
    expect(($('[role="dialog"]') as HTMLElement).style.maxWidth).toContain('440px');
  });

  it('runs the action and closes; Cancel only closes', async () => {
    const run = vi.fn();
    const onClose = vi.fn();
    act(() => render(<ConfirmDialog request={request(true, run)} onClose={onClose} />, root));
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.dialog-footer button')];
    act(() => buttons[0]!.click());
    expect(run).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(async () => buttons[1]!.click());
    expect(run).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
