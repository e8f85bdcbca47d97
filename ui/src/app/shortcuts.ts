// Keyboard shortcuts on the window, active only when the data is ready and no modal is open.
import { db } from '../store';
import { modalOpen, shortcuts } from './dialogs';
import { openQuickAdd } from './trips';

/** The shortcuts dialog's rows, in order. */
export const SHORTCUT_ROWS: ReadonlyArray<readonly [keys: string, meaning: string]> = [
  ['N', 'Quick-add an expense or plan'],
  ['Ctrl Z', 'Undo'],
  ['Ctrl Y', 'Redo'],
  ['Left and right arrows', 'Previous or next day (in the day strip)'],
  ['Alt + left or right', 'Move the selected plan a day earlier or later'],
  ['Alt + up or down', 'Move the selected plan before or after the next one'],
  ['Enter', 'Open the selected card or save a form'],
  ['Esc', 'Close a dialog'],
  ['?', 'Show these shortcuts'],
];

// Inputs that take no typing (tick boxes, radio buttons, buttons): the shortcuts stay on there,
// so a tick can be undone with Ctrl+Z right from its box.
const UNTYPED_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image']);

/** True when the key was typed into a text field (input, text area, select or editable element). */
export function inTextField(target: EventTarget | null): boolean {
  const el = target as { closest?: (selector: string) => unknown; isContentEditable?: boolean } | null;
  if (!el || typeof el.closest !== 'function') return false;
  const field = el.closest('input, textarea, select') as { tagName?: string; type?: string } | null;
  if (field) return !(String(field.tagName).toUpperCase() === 'INPUT' && UNTYPED_INPUTS.has(String(field.type).toLowerCase()));
  return el.isContentEditable === true;
}

/** What a key press means to the shell, or null. */
export function shortcutFor(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey' | 'target'>):
  | 'undo'
  | 'redo'
  | 'quickAdd'
  | 'shortcuts'
  | null {
  if (inTextField(e.target)) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && key === 'z' && !e.shiftKey && !e.altKey) return 'undo';
  if ((e.ctrlKey && key === 'y' && !e.altKey) || (mod && e.shiftKey && key === 'z' && !e.altKey)) return 'redo';
  if (key === 'n' && !e.ctrlKey && !e.altKey && !e.metaKey) return 'quickAdd';
  if (e.key === '?' && !e.ctrlKey && !e.metaKey && !e.altKey) return 'shortcuts';
  return null;
}

/** Handles the shell's shortcuts on the window; answers the function that stops it. */
export function startShortcuts(): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!db.status.ready.value || modalOpen.value || e.defaultPrevented) return;
    const what = shortcutFor(e);
    if (!what) return;
    e.preventDefault();
    if (what === 'undo') db.undo();
    else if (what === 'redo') db.redo();
    else if (what === 'quickAdd') openQuickAdd();
    else shortcuts.value = true;
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}
