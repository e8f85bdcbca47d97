// Preferences: home currency, number and time formats, home town, home time zone, the theme
// ("Appearance"), spending categories, and About.
import { useComputed } from '@preact/signals';
import { useMemo, useState } from 'preact/hooks';
import { now } from '../../app/clock';
import { ask } from '../../app/dialogs';
import * as toast from '../../app/toasts';
import { WORDS } from '../../app/words';
import { Button } from '../../components/Button';
import { ColourChoice } from '../../components/ColourChoice';
import { RadioGroup, TextField } from '../../components/Field';
import { ZoneField } from '../../components/DateTime';
import { Form, FormDialog } from '../../components/Form';
import { CurrencyField } from '../../components/MoneyField';
import { TownPicker } from '../../components/TownPicker';
import { addCategory, deleteCategory, renameCategory } from '../../domain/money-edits';
import {
  NUMBER_FORMATS,
  PREFERENCE_DEFAULTS,
  PREFERENCE_TEXT,
  TIME_FORMATS,
  setHomeTown,
  setPreference,
  zoneChoiceText,
  type PreferenceKey,
} from '../../domain/preferences';
import type { CategoryRow } from '../../domain/records';
import { loadedTownList } from '../../domain/townData';
import { cityOption, type TownOption } from '../../domain/towns';
import { zoneList } from '../../domain/time';
import type { EditResult } from '../../domain/edits';
import { db } from '../../store';
import { About } from './About';

/** Commits an edit (one change with its label); a refusal shows its sentence. */
export function commitEdit(result: EditResult | null): boolean {
  if (result === null) return true;
  if (!result.ok) {
    toast.error(result.error);
    return false;
  }
  db.commit(result.label, result.changes, result.announce === undefined ? {} : { announce: result.announce });
  return true;
}

function pref(key: PreferenceKey): string {
  return db.setting(key, PREFERENCE_DEFAULTS[key]);
}

function HomeTown() {
  const cityId = pref('home_city');
  const city = cityId === '' ? undefined : db.get('city', cityId);
  const value: TownOption | null = city && city.deleted_at === null ? cityOption(city, loadedTownList()) : null;
  return (
    <div class="field">
      <label class="field-label" for="pref-home-town">
        Home town
      </label>
      <TownPicker
        id="pref-home-town"
        label="Home town"
        value={value}
        cities={db.all('city')}
        onChange={(option) => commitEdit(setHomeTown(db, option))}
      />
      <p class="field-hint" id="pref-home-town-hint">
        {PREFERENCE_TEXT.homeCity}
      </p>
      {value && (
        <Button size="small" variant="ghost" onClick={() => commitEdit(setHomeTown(db, null))}>
          Clear home town
        </Button>
      )}
    </div>
  );
}

const THEMES = [
  { value: 'system', label: WORDS.matchSystem },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
] as const;

/** The theme choice ("Appearance"). */
export function ThemeChoice() {
  return (
    <section class="card settings-card" aria-labelledby="appearance-heading">
      <h2 class="section-title" id="appearance-heading">
        Appearance
      </h2>
      <RadioGroup
        label="Theme"
        inline
        value={pref('theme')}
        onValue={(v) => commitEdit(setPreference(db, 'theme', v))}
        options={THEMES}
      />
    </section>
  );
}

const CATEGORY_COLOURS = [
  { value: '#0B7A75', name: 'Teal' },
  { value: '#2F6FB2', name: 'Blue' },
  { value: '#7A4DB3', name: 'Purple' },
  { value: '#B2456E', name: 'Rose' },
  { value: '#B5542B', name: 'Rust' },
  { value: '#8A6D1F', name: 'Ochre' },
  { value: '#4D7A2E', name: 'Green' },
  { value: '#5E6470', name: 'Slate' },
] as const;

function CategoryDialog({ category, onClose }: { category: CategoryRow | null; onClose: () => void }) {
  const [name, setName] = useState(category?.name ?? '');
  const [colour, setColour] = useState<string>(category?.color ?? CATEGORY_COLOURS[0].value);
  const [error, setError] = useState<string | null>(null);
  const save = () => {
    const all = db.all('category');
    const result = category ? renameCategory(db, category, name, all) : addCategory(db, name, colour, all);
    if (!result.ok) {
      setError(result.error);
      return false;
    }
    db.commit(result.label, result.changes);
    onClose();
    return true;
  };
  return (
    <FormDialog title={category ? 'Rename category' : 'New category'} submitLabel={category ? 'Save' : 'Add'} onSubmit={save} onClose={onClose} width={460}>
      <TextField label="Name" value={name} onValue={setName} error={error} maxLength={80} autoFocus />
      {!category && <ColourChoice label="Colour" value={colour} onValue={setColour} colours={CATEGORY_COLOURS} />}
    </FormDialog>
  );
}

function Categories() {
  const list = useComputed(() => [...db.live('category')].sort((a, b) => a.sort - b.sort));
  const [editing, setEditing] = useState<CategoryRow | 'new' | null>(null);
  return (
    <section class="card settings-card" aria-labelledby="categories-heading">
      <div class="settings-card-head">
        <h2 class="section-title" id="categories-heading">
          Spending categories
        </h2>
        <Button size="small" icon="plus" onClick={() => setEditing('new')}>
          Add a category
        </Button>
      </div>
      <ul class="settings-list" aria-labelledby="categories-heading">
        {list.value.map((c) => (
          <li key={c.id} class="settings-row">
            <span class="category-swatch" style={{ background: c.color }} aria-hidden="true" />
            <span class="settings-row-main">{c.name}</span>
            <Button size="small" variant="ghost" onClick={() => setEditing(c)} aria-label={`Rename ${c.name}`}>
              Rename
            </Button>
            {c.builtin ? (
              <span class="small muted">Built in</span>
            ) : (
              <Button
                size="small"
                variant="quiet-danger"
                aria-label={`Delete ${c.name}`}
                onClick={() =>
                  ask({
                    title: `Delete ${c.name}?`,
                    body: 'Expenses already in it keep it.',
                    confirmLabel: 'Delete',
                    danger: true,
                    run: () => {
                      commitEdit(deleteCategory(db, c));
                    },
                  })
                }
              >
                Delete
              </Button>
            )}
          </li>
        ))}
      </ul>
      {editing !== null && <CategoryDialog category={editing === 'new' ? null : editing} onClose={() => setEditing(null)} />}
    </section>
  );
}

export function PrefsSection() {
  const at = now.value;
  const homeTz = pref('home_tz');
  const zones = useMemo(() => zoneList(homeTz === '' ? [] : [homeTz]), [homeTz]);
  return (
    <div class="stack">
      <section class="card settings-card" aria-labelledby="prefs-heading">
        <h2 class="section-title" id="prefs-heading">
          Preferences
        </h2>
        <Form onSubmit={() => {}} label="Preferences">
          <CurrencyField
            label="Home currency"
            hint={PREFERENCE_TEXT.homeCurrency}
            value={pref('home_currency')}
            onValue={(code) => commitEdit(setPreference(db, 'home_currency', code))}
          />
          <RadioGroup
            label="Number format"
            value={pref('number_format')}
            onValue={(v) => commitEdit(setPreference(db, 'number_format', v))}
            options={NUMBER_FORMATS.map(([value, label]) => ({ value, label }))}
          />
          <RadioGroup
            label="Time format"
            value={pref('time_format')}
            onValue={(v) => commitEdit(setPreference(db, 'time_format', v))}
            options={TIME_FORMATS.map(([value, label]) => ({ value, label }))}
          />
          <HomeTown />
          <ZoneField
            label="Home time zone"
            hint={PREFERENCE_TEXT.homeTz}
            value={homeTz}
            zones={zones}
            describe={(tz) => zoneChoiceText(tz, at)}
            onValue={(tz) => commitEdit(setPreference(db, 'home_tz', tz))}
          />
        </Form>
      </section>
      <ThemeChoice />
      <Categories />
      <About />
    </div>
  );
}
