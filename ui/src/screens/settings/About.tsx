// About: the product and its version, the privacy statement, where the data lives, the
// credits of the reference data and the licences of the bundled fonts.
import { useEffect, useState } from 'preact/hooks';
import { platform } from '../../app/platform';
import { WORDS } from '../../app/words';
import { REFERENCE_CREDITS } from '../../domain/townData';
import type { AppInfo } from '../../platform/types';
import { db } from '../../store';

/** The fonts built into the interface and their licence. */
export const FONT_CREDITS: readonly string[] = [
  'Inter (rsms.me/inter), under the SIL Open Font License 1.1.',
  'Source Serif 4 (Adobe), under the SIL Open Font License 1.1.',
];

export function privacyText(device: string, other: string): string {
  return `Your trips, travellers and documents stay on your own devices (this ${device}, and your ${other} if you sync them), in an encrypted file, and backups are encrypted too. Trekmoor has no account, no ads and no tracking, and never sends anything over the internet: sync only talks to your own ${other} on your Wi-Fi, encrypted with the key from pairing.`;
}

export function About() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let live = true;
    platform()
      .info()
      .then((i) => live && setInfo(i))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  const readyMs = db.status.readyMs.value;
  const device = db.status.android.value ? 'phone' : WORDS.device;
  const other = db.status.android.value ? 'PC' : WORDS.other;
  return (
    <section class="card settings-card" aria-labelledby="about-heading">
      <h2 class="section-title" id="about-heading">
        About
      </h2>
      <p>
        <strong>Trekmoor</strong> {info ? `version ${info.version}` : ''}
      </p>
      <p>{privacyText(device, other)}</p>
      <p>
        Data folder: <code class="path">{info?.data_dir ?? db.status.dataDir.value}</code>
      </p>
      <h3 class="subsection-title">Reference data</h3>
      <ul class="plain-list">
        {REFERENCE_CREDITS.map((c) => (
          <li key={c}>{c}</li>
        ))}
      </ul>
      <h3 class="subsection-title">Fonts</h3>
      <ul class="plain-list">
        {FONT_CREDITS.map((c) => (
          <li key={c}>{c}</li>
        ))}
      </ul>
      {readyMs !== null && <p class="small muted">This time it was ready {readyMs} ms after the window started loading.</p>}
    </section>
  );
}
