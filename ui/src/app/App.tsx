// The application root: starts everything when it mounts and chooses what the main area shows:
// the unlock screen, the fatal screen, "Opening…", or the wide or narrow shell.
import { useEffect } from 'preact/hooks';
import { Toasts } from '../components/Toasts';
import type { Platform } from '../platform';
import { FatalScreen, BusyScreen } from '../screens/StateScreens';
import { UnlockScreen } from '../screens/Unlock';
import { db } from '../store';
import { exposeBack } from './back';
import { startClock } from './clock';
import { phone, startLayout } from './layout';
import { NarrowShell } from './NarrowShell';
import { platform } from './platform';
import { startShortcuts } from './shortcuts';
import { startApp, stopApp } from './startup';
import { startTheme } from './theme';
import { WideShell } from './WideShell';

/** Files dragged onto the window must not make the web view open them. */
function blockFileDrops(): () => void {
  const block = (e: DragEvent) => e.preventDefault();
  window.addEventListener('dragover', block);
  window.addEventListener('drop', block);
  return () => {
    window.removeEventListener('dragover', block);
    window.removeEventListener('drop', block);
  };
}

export interface AppProps {
  /** Loads the platform adapter (a failure shows the fatal screen). */
  load: () => Platform | Promise<Platform>;
}

export function App({ load }: AppProps) {
  useEffect(() => {
    const stops = [blockFileDrops(), startClock(), startLayout(), startTheme(), startShortcuts(), exposeBack()];
    void startApp(load);
    return () => {
      for (const stop of stops) stop();
      stopApp();
    };
  }, []);

  return (
    <>
      <MainArea />
      <Toasts />
    </>
  );
}

/** What the main area shows, in order: locked, fatal, opening, then the shell. */
export function MainArea() {
  const s = db.status;
  if (s.locked.value !== null) {
    return (
      <UnlockScreen
        problem={s.locked.value}
        dataDir={s.dataDir.value}
        unlock={(key) => platform().unlock(key)}
        onUnlocked={() => startApp(() => platform())}
      />
    );
  }
  if (s.fatal.value !== null) return <FatalScreen message={s.fatal.value} />;
  if (!s.ready.value) return <BusyScreen />;
  return phone.value ? <NarrowShell /> : <WideShell />;
}
