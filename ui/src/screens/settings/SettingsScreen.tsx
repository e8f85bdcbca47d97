// Settings: people and documents, preferences, backups and the key, and sync, as tabs. The
// "Backups and key" tab carries a dot while the encryption key isn't confirmed saved.
import type { SettingsSection } from '../../app/router';
import { go, route } from '../../app/router';
import { syncInfo } from '../../app/sync';
import { keyNotSaved } from '../../domain/backups';
import { db } from '../../store';
import { PeopleSection } from '../people/PeopleSection';
import { NotificationsSection } from '../phone/NotificationsSection';
import { PhoneSyncSection } from '../phone/PhoneSyncSection';
import { BackupSection } from './BackupSection';
import { PrefsSection } from './PrefsSection';
import { SyncSection } from './SyncSection';
import './settings.css';

export const SETTINGS_SECTIONS: ReadonlyArray<readonly [SettingsSection, string]> = [
  ['people', 'People and documents'],
  ['prefs', 'Preferences'],
  ['backup', 'Backups and key'],
  ['sync', 'Sync'],
];

/** The phone kind adds Notifications. */
const PHONE_SECTIONS: ReadonlyArray<readonly [SettingsSection, string]> = [...SETTINGS_SECTIONS, ['reminders', 'Notifications']];

const KEY_DOT = 'Your encryption key isn’t saved yet';

function tabId(section: SettingsSection): string {
  return `settings-tab-${section}`;
}

export function SettingsScreen() {
  const r = route.value;
  const wanted: SettingsSection = r.name === 'settings' && r.section ? r.section : 'people';
  // The phone kind's Notifications section is drawn by the phone's own screens.
  const section: SettingsSection = wanted === 'reminders' && !db.status.android.value ? 'people' : wanted;
  const dot = keyNotSaved(db.status.encrypted.value, db.setting('key_saved', ''));
  const sections = db.status.android.value ? PHONE_SECTIONS : SETTINGS_SECTIONS;
  const move = (e: KeyboardEvent, index: number) => {
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    const to = e.key === 'Home' ? 0 : e.key === 'End' ? sections.length - 1 : step === 0 ? -1 : (index + step + sections.length) % sections.length;
    if (to < 0) return;
    e.preventDefault();
    const next = sections[to]![0];
    go({ name: 'settings', section: next });
    document.getElementById(tabId(next))?.focus();
  };
  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">Settings</h1>
        </div>
      </div>
      <div class="tabs" role="tablist" aria-label="Settings sections">
        {sections.map(([s, text], i) => (
          <button
            key={s}
            id={tabId(s)}
            type="button"
            role="tab"
            class="tab"
            aria-selected={s === section}
            aria-controls="settings-panel"
            tabIndex={s === section ? 0 : -1}
            onClick={() => go({ name: 'settings', section: s })}
            onKeyDown={(e) => move(e, i)}
          >
            {text}
            {s === 'backup' && dot && (
              <span class="tab-dot" title={KEY_DOT} role="img" aria-label={KEY_DOT} />
            )}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="settings-panel" aria-labelledby={tabId(section)} class="settings-panel">
        {section === 'people' && <PeopleSection />}
        {section === 'prefs' && <PrefsSection />}
        {section === 'backup' && <BackupSection />}
        {section === 'sync' && (syncInfo.value?.role === 'client' ? <PhoneSyncSection /> : <SyncSection />)}
        {section === 'reminders' && <NotificationsSection />}
      </div>
    </div>
  );
}
