// The wide layout: the navigation rail and the top bar around the route's screen.
import { useEffect, useRef } from 'preact/hooks';
import { Icon, type IconName } from '../components/icons';
import { DialogHost } from '../screens/DialogHost';
import { RouteScreen, routeTitle } from '../screens';
import { machineClockText } from '../domain/time';
import { db } from '../store';
import { shortcuts } from './dialogs';
import { go, route, screenKey, type Route } from './router';
import { openQuickAdd } from './trips';

export const SHELL_TEXT = {
  main: 'Main',
  shortcuts: 'Keyboard shortcuts (?)',
  saving: 'Saving…',
  saved: 'Saved',
  lastBackup: (time: string) => `Last backup ${time}`,
  quickAdd: 'Quick add',
  quickAddTitle: 'Quick add: note an expense or a plan in one line, without a form (N)',
  undo: 'Undo',
  redo: 'Redo',
  undoTitle: (label: string) => `Undo: ${label} (Ctrl+Z)`,
  redoTitle: (label: string) => `Redo: ${label} (Ctrl+Y)`,
  nothingToUndo: 'Nothing to undo',
  nothingToRedo: 'Nothing to redo',
} as const;

const NAV: ReadonlyArray<{ name: Route['name']; text: string; icon: IconName }> = [
  { name: 'trips', text: 'Trips', icon: 'suitcase' },
  { name: 'stats', text: 'Stats', icon: 'chart' },
  { name: 'templates', text: 'Templates', icon: 'list' },
  { name: 'settings', text: 'Settings', icon: 'gear' },
];

/** True when a rail entry is the current page (Trips also while a trip is open). */
export function isCurrent(entry: Route['name'], current: Route['name']): boolean {
  return entry === current || (entry === 'trips' && current === 'trip');
}

/** "Saving…" while writes are in flight, else "Saved", with the last backup's time as tooltip. */
export function SaveState() {
  const s = db.status;
  const saving = s.saving.value > 0;
  const at = s.lastBackupAt.value;
  const title = at === null ? undefined : SHELL_TEXT.lastBackup(machineClockText(at, db.setting('time_format', '24h')));
  return (
    <div class={saving ? 'save-state saving' : 'save-state'} title={title} data-testid="save-state">
      <span class="save-dot" aria-hidden="true" />
      {saving ? SHELL_TEXT.saving : SHELL_TEXT.saved}
    </div>
  );
}

/** Undo and Redo with their tooltips. */
export function UndoRedo({ compact = false }: { compact?: boolean }) {
  const s = db.status;
  const undoTitle = s.canUndo.value ? SHELL_TEXT.undoTitle(s.undoLabel.value) : SHELL_TEXT.nothingToUndo;
  const redoTitle = s.canRedo.value ? SHELL_TEXT.redoTitle(s.redoLabel.value) : SHELL_TEXT.nothingToRedo;
  return (
    <>
      <button
        type="button"
        class={compact ? 'btn btn-ghost btn-icon' : 'btn btn-ghost'}
        title={undoTitle}
        aria-label={SHELL_TEXT.undo}
        aria-description={undoTitle}
        disabled={!s.canUndo.value}
        onClick={() => db.undo()}
      >
        <Icon name="undo" size={18} />
        {!compact && SHELL_TEXT.undo}
      </button>
      <button
        type="button"
        class={compact ? 'btn btn-ghost btn-icon' : 'btn btn-ghost'}
        title={redoTitle}
        aria-label={SHELL_TEXT.redo}
        aria-description={redoTitle}
        disabled={!s.canRedo.value}
        onClick={() => db.redo()}
      >
        <Icon name="redo" size={18} />
        {!compact && SHELL_TEXT.redo}
      </button>
    </>
  );
}

export function Brand() {
  return (
    <div class="brand">
      <span class="brand-mark" aria-hidden="true">
        <Icon name="pin" size={20} />
      </span>
      Trekmoor
    </div>
  );
}

export function WideShell() {
  const r = route.value;
  // A new screen starts at its top, not where the page was scrolled on the last one.
  const key = screenKey(r);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    window.scrollTo(0, 0);
  }, [key]);
  return (
    <div class="shell">
      <aside class="rail">
        <Brand />
        <nav class="rail-nav" aria-label={SHELL_TEXT.main}>
          <ul>
            {NAV.map((n) => (
              <li key={n.name}>
                <button
                  type="button"
                  class="rail-link"
                  aria-current={isCurrent(n.name, r.name) ? 'page' : undefined}
                  onClick={() => go({ name: n.name } as Route)}
                >
                  <Icon name={n.icon} />
                  {n.text}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div class="rail-foot">
          <button type="button" class="rail-link" title={SHELL_TEXT.shortcuts} onClick={() => (shortcuts.value = true)}>
            <Icon name="keyboard" />
            Keyboard shortcuts
          </button>
          <SaveState />
        </div>
      </aside>
      <div class="main">
        <header class="topbar">
          <div class="topbar-title">
            {r.name === 'trip' && (
              <nav aria-label="Breadcrumb" class="crumbs">
                <button type="button" class="crumb-link" onClick={() => go({ name: 'trips' })}>
                  Trips
                </button>
                <span aria-hidden="true" class="crumb-sep">
                  /
                </span>
                <span aria-current="page">{routeTitle(r)}</span>
              </nav>
            )}
          </div>
          <button type="button" class="btn btn-primary" title={SHELL_TEXT.quickAddTitle} onClick={openQuickAdd}>
            <Icon name="bolt" size={18} />
            {SHELL_TEXT.quickAdd}
          </button>
          <div class="topbar-group">
            <UndoRedo />
          </div>
        </header>
        <main class="content" id="main">
          <RouteScreen route={r} />
        </main>
      </div>
      <DialogHost />
    </div>
  );
}
