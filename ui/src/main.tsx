// Entry point of the interface: loads the platform adapter, asks the host what state its data
// file is in, and shows the busy screen while the rest starts.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import { loadPlatform, type AppInfo, type Platform } from './platform';

function Boot({ platform }: { platform: Platform }) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    platform.info().then(setInfo, (err: unknown) => {
      setError(typeof err === 'string' ? err : err instanceof Error ? err.message : 'Unexpected error');
    });
  }, [platform]);

  return (
    <main class="busy-screen" data-host-version={info?.version} data-host-error={error ?? undefined}>
      <h1>Trekmoor</h1>
      <p role="status">Opening…</p>
    </main>
  );
}

function start(): void {
  const mount = document.getElementById('app');
  if (!mount) return;
  // Files dropped on the window would otherwise replace the page.
  for (const type of ['dragover', 'drop'] as const) {
    window.addEventListener(type, (event) => event.preventDefault());
  }
  render(<Boot platform={loadPlatform()} />, mount);
}

start();
