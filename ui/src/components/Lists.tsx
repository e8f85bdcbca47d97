// Lists. `SimpleList` draws short lists: one row per item with its content and its actions.
// `WindowedList` is for lists that can grow to hundreds or thousands of rows: rows have one
// height and only those in view (plus a few around them) are in the page, inside a scrolling
// box of a given height, or in the page's own scroll when `height` is left out.
//
//   <SimpleList label="Travellers" items={people} rowKey={(p) => p.id} empty="No one yet."
//               row={(p) => p.name} actions={(p) => [{ label: 'Remove', run: () => … }]} />
//   <WindowedList label="Expenses" items={rows} rowHeight={56} height={480}
//                 rowKey={(r) => r.id} row={(r) => <ExpenseRow expense={r} />} />
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Button } from './Button';
import type { IconName } from './icons';

export interface RowAction {
  label: string;
  icon?: IconName;
  /** Draws only the icon; the label names it for screen readers. */
  iconOnly?: boolean;
  danger?: boolean;
  disabled?: boolean;
  run: () => void;
}

export interface SimpleListProps<T> {
  /** The list's accessible name. */
  label: string;
  items: readonly T[];
  rowKey: (item: T) => string;
  row: (item: T, index: number) => ComponentChildren;
  actions?: (item: T, index: number) => readonly RowAction[];
  /** Shown instead of the list when it is empty. */
  empty?: ComponentChildren;
  class?: string;
}

function Actions({ actions }: { actions: readonly RowAction[] }) {
  if (actions.length === 0) return null;
  return (
    <span class="list-actions">
      {actions.map((a) => (
        <Button
          key={a.label}
          size="small"
          variant={a.danger ? 'quiet-danger' : 'ghost'}
          icon={a.icon}
          iconOnly={a.iconOnly}
          label={a.label}
          title={a.iconOnly ? a.label : undefined}
          disabled={a.disabled}
          onClick={a.run}
        >
          {a.iconOnly ? undefined : a.label}
        </Button>
      ))}
    </span>
  );
}

export function SimpleList<T>({ label, items, rowKey, row, actions, empty, class: cls }: SimpleListProps<T>) {
  if (items.length === 0) return empty ? <div class="list-empty">{empty}</div> : null;
  return (
    <ul class={cls ? `list ${cls}` : 'list'} aria-label={label}>
      {items.map((item, i) => (
        <li class="list-row" key={rowKey(item)}>
          <div class="list-main">{row(item, i)}</div>
          {actions && <Actions actions={actions(item, i)} />}
        </li>
      ))}
    </ul>
  );
}

/** The rows to draw: those overlapping the view from `scrollTop` for `viewHeight`, plus `overscan` each side. */
export function windowRange(count: number, rowHeight: number, scrollTop: number, viewHeight: number, overscan = 4): { first: number; last: number } {
  if (count <= 0 || rowHeight <= 0) return { first: 0, last: -1 };
  // A negative top means the list starts below the top of the view.
  const bottom = scrollTop + Math.max(0, viewHeight);
  const last = Math.min(count - 1, Math.ceil(bottom / rowHeight) - 1 + overscan);
  // Scrolled past the end (the list shrank): draw the last screenful.
  const top = Math.min(Math.max(0, scrollTop), Math.max(0, count * rowHeight - viewHeight));
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  return { first, last: Math.max(first - 1, last) };
}

export interface WindowedListProps<T> {
  label: string;
  items: readonly T[];
  rowKey: (item: T) => string;
  row: (item: T, index: number) => ComponentChildren;
  /** Every row's height in px. */
  rowHeight: number;
  /** The scrolling box's height in px; without it the list follows the page's scroll. */
  height?: number;
  /** Rows drawn beyond each edge of the view (default 6). */
  overscan?: number;
  empty?: ComponentChildren;
  class?: string;
}

export function WindowedList<T>(props: WindowedListProps<T>) {
  const { label, items, rowKey, row, rowHeight, height, overscan = 6, empty, class: cls } = props;
  const box = useRef<HTMLDivElement>(null);
  // In its own box the view starts at the top. In the page's scroll, where the list sits is
  // unknown until it is laid out: no row is drawn before that (rows drawn on a guess would
  // be laid out and then thrown away when the list is below the fold).
  const [view, setView] = useState<{ top: number; height: number } | null>(height !== undefined ? { top: 0, height } : null);

  // Reads where the view is: inside the box, or where the list sits in the window. The list
  // draws again only when that changes which rows are in view.
  const measure = () => {
    const el = box.current;
    if (!el) return;
    const next = height !== undefined ? { top: el.scrollTop, height } : { top: -el.getBoundingClientRect().top, height: window.innerHeight };
    setView((v) => {
      if (v === null) return next;
      const a = windowRange(items.length, rowHeight, v.top, v.height, overscan);
      const b = windowRange(items.length, rowHeight, next.top, next.height, overscan);
      return a.first === b.first && a.last === b.last ? v : next;
    });
  };

  useLayoutEffect(measure, [height, items.length]);
  useEffect(() => {
    if (height !== undefined) return;
    const onMove = () => measure();
    window.addEventListener('scroll', onMove, { passive: true, capture: true });
    window.addEventListener('resize', onMove);
    return () => {
      window.removeEventListener('scroll', onMove, { capture: true });
      window.removeEventListener('resize', onMove);
    };
  }, [height]);

  if (items.length === 0) return empty ? <div class="list-empty">{empty}</div> : null;
  const { first, last } = view ? windowRange(items.length, rowHeight, view.top, view.height, overscan) : { first: 0, last: -1 };
  const shown: ComponentChildren[] = [];
  for (let i = first; i <= last; i++) {
    const item = items[i]!;
    shown.push(
      <li
        key={rowKey(item)}
        class="list-row windowed-row"
        style={{ top: `${i * rowHeight}px`, height: `${rowHeight}px` }}
        aria-setsize={items.length}
        aria-posinset={i + 1}
      >
        {row(item, i)}
      </li>,
    );
  }
  return (
    <div
      ref={box}
      class={cls ? `windowed ${cls}` : 'windowed'}
      role={height !== undefined ? 'region' : undefined}
      aria-label={height !== undefined ? label : undefined}
      tabIndex={height !== undefined ? 0 : undefined}
      style={height !== undefined ? { height: `${height}px`, overflowY: 'auto' } : undefined}
      onScroll={height !== undefined ? measure : undefined}
    >
      <ul class="list windowed-list" aria-label={label} style={{ height: `${items.length * rowHeight}px` }}>
        {shown}
      </ul>
    </div>
  );
}
