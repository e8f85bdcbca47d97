// Screens that later builds fill in: each shows its title and what it will hold, inside the
// real shell, so navigation and layout can be used and tested now.
import { useState } from 'preact/hooks';
import type { SettingsSection } from '../app/router';
import { go, route } from '../app/router';
import { WORDS } from '../app/words';
import { Icon, type IconName } from '../components/icons';
import { db, label } from '../store';

export function Placeholder({ icon, title, text }: { icon: IconName; title: string; text: string }) {
  return (
    <div class="placeholder">
      <span class="icon-tile" style={{ marginBottom: 'var(--space-3)' }}>
        <Icon name={icon} size={22} />
      </span>
      <h2>{title}</h2>
      <p>{text}</p>
      <p class="small" style={{ marginTop: 'var(--space-2)' }}>
        Not available in this build yet.
      </p>
    </div>
  );
}

export function StatsScreen() {
  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">Your travels</h1>
          <p>Every trip you have taken, in figures and on the map.</p>
        </div>
      </div>
      <Placeholder icon="chart" title="Your travels" text="Countries, places, nights away and spending across all your trips." />
    </div>
  );
}

export function TemplatesScreen() {
  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">Templates</h1>
          <p>Checklists you can add to any trip.</p>
        </div>
      </div>
      <Placeholder icon="list" title="Checklist templates" text="Packing and to-do lists to start every trip from." />
    </div>
  );
}

export const SETTINGS_SECTIONS: ReadonlyArray<readonly [SettingsSection, string]> = [
  ['people', 'People and documents'],
  ['prefs', 'Preferences'],
  ['backup', 'Backups and key'],
  ['sync', 'Sync'],
];

const THEMES = [
  ['system', WORDS.matchSystem],
  ['light', 'Light'],
  ['dark', 'Dark'],
] as const;

/** The theme choice ("Appearance"). */
export function ThemeChoice() {
  const current = db.setting('theme', 'system');
  const [name] = useState(() => `theme-${Math.random().toString(36).slice(2)}`);
  return (
    <fieldset class="card" style={{ padding: 'var(--space-5)', border: '1px solid var(--border)' }}>
      <legend class="section-title" style={{ padding: '0 var(--space-1)' }}>
        Appearance
      </legend>
      <div style={{ display: 'flex', gap: 'var(--space-4)', flexWrap: 'wrap' }}>
        {THEMES.map(([value, text]) => (
          <label key={value} style={{ display: 'inline-flex', alignItems: 'center', gap: 'var(--space-2)', cursor: 'pointer' }}>
            <input
              type="radio"
              name={name}
              value={value}
              checked={current === value}
              onChange={() => db.commit(label.settings.theme(), [db.putSetting('theme', value)])}
            />
            {text}
          </label>
        ))}
      </div>
    </fieldset>
  );
}

export function SettingsScreen() {
  const r = route.value;
  const section: SettingsSection = r.name === 'settings' && r.section ? r.section : 'people';
  const title = SETTINGS_SECTIONS.find(([s]) => s === section)?.[1] ?? 'Settings';
  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">Settings</h1>
        </div>
      </div>
      <div class="tabs" role="tablist" aria-label="Settings sections">
        {SETTINGS_SECTIONS.map(([s, text]) => (
          <button
            key={s}
            type="button"
            role="tab"
            class="tab"
            aria-selected={s === section}
            onClick={() => go({ name: 'settings', section: s })}
          >
            {text}
          </button>
        ))}
      </div>
      <div role="tabpanel" class="stack">
        {section === 'prefs' && <ThemeChoice />}
        <Placeholder icon="gear" title={title} text="The settings of this section." />
      </div>
    </div>
  );
}
