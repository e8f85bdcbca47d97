// The frame of every modal dialog: width, focus on open and back on close, Tab kept inside,
// Esc, and the rule that a click on the backdrop (or a back step) closes the dialog only while
// its form is as it was when it opened.
import type { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { registerBack } from '../app/back';
import { openDialogs } from '../app/dialogs';
import { phone } from '../app/layout';
import * as toast from '../app/toasts';
import { Icon } from './icons';
import { useUniqueId } from './ids';

export const UNSAVED_BACKDROP = 'You have unsaved changes. Save them, or use Cancel to close without saving.';
export const UNSAVED_BACK = 'You have unsaved changes. Save them, or tap the X to close without saving.';

export interface DialogProps {
  title: ComponentChildren;
  /** Width in px (default 560), at most the window width less 32 px. */
  width?: number;
  onClose: () => void;
  children?: ComponentChildren;
  /** The buttons at the bottom. */
  footer?: ComponentChildren;
  /** Extra class on the panel. */
  class?: string;
  /** Describes the dialog for screen readers (an element id inside it). */
  describedBy?: string;
  /** What a click on the backdrop says while the form has changed (default: the unsaved-changes sentence). */
  backdropMessage?: string;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
const FIRST_FIELD = 'input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled]), [data-primary]:not([disabled])';

// Open dialogs, oldest first: only the newest answers Esc and Tab.
const stack: symbol[] = [];

function visible(el: Element): boolean {
  if (el.closest('[hidden]')) return false;
  const style = window.getComputedStyle(el);
  return style.display !== 'none' && style.visibility !== 'hidden';
}

/**
 * The state of a dialog's form: every input, select and text area outside view-only blocks
 * (check boxes and radio buttons as checked or not) and every pressed or checked toggle.
 */
export function formSnapshot(root: Element): string {
  const parts: string[] = [];
  for (const el of root.querySelectorAll('input, select, textarea')) {
    if (el.closest('[data-view-only]')) continue;
    if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) parts.push(el.checked ? '1' : '0');
    else if (el instanceof HTMLSelectElement && el.multiple) parts.push([...el.selectedOptions].map((o) => o.value).join('\u0001'));
    else parts.push((el as HTMLInputElement).value);
  }
  for (const el of root.querySelectorAll('[aria-pressed], [aria-checked]')) {
    if (el.matches('input') || el.closest('[data-view-only]')) continue;
    parts.push(`${el.getAttribute('aria-pressed') ?? ''}/${el.getAttribute('aria-checked') ?? ''}`);
  }
  return JSON.stringify(parts);
}

/** Where focus goes when a dialog opens. */
export function initialFocus(panel: HTMLElement): HTMLElement {
  const marked = [...panel.querySelectorAll<HTMLElement>('[data-autofocus], [autofocus]')].find(visible);
  if (marked) return marked;
  const field = [...panel.querySelectorAll<HTMLElement>(FIRST_FIELD)].find(visible);
  return field ?? panel;
}

export function Dialog({ title, width = 560, onClose, children, footer, class: cls, describedBy, backdropMessage }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const snapshot = useRef<string | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const titleId = useUniqueId();
  const full = phone.value && width > 460;

  const unchanged = () => !panel.current || snapshot.current === null || formSnapshot(panel.current) === snapshot.current;

  // Opening: count in, move focus; closing: count out and give focus back.
  useLayoutEffect(() => {
    const me = Symbol('dialog');
    stack.push(me);
    openDialogs.value++;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (panel.current) initialFocus(panel.current).focus();

    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== me || !panel.current) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeRef.current();
      } else if (e.key === 'Tab') {
        const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(visible);
        if (items.length === 0) {
          e.preventDefault();
          panel.current.focus();
          return;
        }
        const first = items[0]!;
        const last = items[items.length - 1]!;
        const active = document.activeElement;
        const inside = active instanceof Node && panel.current.contains(active);
        if (e.shiftKey && (active === first || !inside || active === panel.current)) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && (active === last || !inside)) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey, true);
    const unregister = registerBack(() => {
      if (unchanged()) closeRef.current();
      else toast.info(UNSAVED_BACK, { key: 'unsaved' });
    });
    return () => {
      document.removeEventListener('keydown', onKey, true);
      unregister();
      const i = stack.indexOf(me);
      if (i >= 0) stack.splice(i, 1);
      openDialogs.value--;
      if (before && before.isConnected) before.focus();
    };
  }, []);

  // The form as it stands right after the first render.
  useEffect(() => {
    if (panel.current) snapshot.current = formSnapshot(panel.current);
  }, []);

  const onBackdrop = (e: MouseEvent) => {
    if (e.target !== e.currentTarget) return;
    if (unchanged()) onClose();
    else toast.info(backdropMessage ?? UNSAVED_BACKDROP, { key: 'unsaved' });
  };

  return createPortal(
    <div class={full ? 'dialog-backdrop has-full' : 'dialog-backdrop'} onMouseDown={onBackdrop}>
      <div
        ref={panel}
        class={[full ? 'dialog dialog-full' : 'dialog', cls].filter(Boolean).join(' ')}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        tabIndex={-1}
        style={{ maxWidth: `min(${width}px, calc(100vw - 32px))` }}
      >
        <div class="dialog-header">
          <h2 class="dialog-title" id={titleId}>
            {title}
          </h2>
          <button type="button" class="btn btn-ghost btn-icon" aria-label="Close" title="Close" onClick={() => onClose()}>
            <Icon name="close" />
          </button>
        </div>
        <div class="dialog-body">{children}</div>
        {footer && <div class="dialog-footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
