// A menu button with its pop-up list: arrow keys move, Esc or a click outside closes, and the
// phone's back button closes it first.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { registerBack } from '../app/back';
import { Icon, type IconName } from './icons';
import { useUniqueId } from './ids';

export interface MenuEntry {
  label: string;
  icon?: IconName;
  danger?: boolean;
  run: () => void;
}

export interface MenuProps {
  /** The button's accessible name and tooltip. */
  label: string;
  /** The button's content (default: the vertical dots). */
  button?: ComponentChildren;
  /** Entries; a null draws a separator. */
  items: ReadonlyArray<MenuEntry | null>;
  /** Draws the button as a text button (its content should then read as the label). */
  textButton?: boolean;
  /** Marks one entry as the current choice (a menu of choices such as a kind). */
  current?: string;
}

export function Menu({ label, button, items, textButton, current }: MenuProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const id = useUniqueId();

  const close = (refocus = true) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const first = anchor.current?.querySelector<HTMLElement>('[role="menuitem"], [role="menuitemradio"]');
    first?.focus();
    const onDown = (e: MouseEvent) => {
      if (anchor.current && e.target instanceof Node && !anchor.current.contains(e.target)) close(false);
    };
    document.addEventListener('mousedown', onDown);
    const unregister = registerBack(() => close());
    return () => {
      document.removeEventListener('mousedown', onDown);
      unregister();
    };
  }, [open]);

  const onKey = (e: KeyboardEvent) => {
    if (!open || !anchor.current) return;
    const entries = [...anchor.current.querySelectorAll<HTMLElement>('[role="menuitem"], [role="menuitemradio"]')];
    const at = entries.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      entries[(at + step + entries.length) % entries.length]?.focus();
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      (e.key === 'Home' ? entries[0] : entries[entries.length - 1])?.focus();
    } else if (e.key === 'Tab') {
      close(false);
    }
  };

  return (
    <div class="menu-anchor" ref={anchor} onKeyDown={onKey}>
      <button
        ref={trigger}
        type="button"
        class={textButton ? 'btn btn-ghost' : 'btn btn-ghost btn-icon'}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        aria-label={label}
        title={label}
        onClick={() => setOpen(!open)}
      >
        {button ?? <Icon name="more" />}
      </button>
      {open && (
        <div class="menu" role="menu" id={id} aria-label={label}>
          {items.map((item, i) =>
            item === null ? (
              <div key={`sep-${i}`} class="menu-sep" role="separator" />
            ) : (
              <button
                key={item.label}
                type="button"
                role={current === undefined ? 'menuitem' : 'menuitemradio'}
                aria-checked={current === undefined ? undefined : item.label === current}
                tabIndex={-1}
                class={item.danger ? 'menu-item danger' : 'menu-item'}
                onClick={() => {
                  close(false);
                  item.run();
                }}
              >
                {item.icon && <Icon name={item.icon} size={18} />}
                {item.label}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}
