// The town picker: a search field over the saved towns and the town list, with keyboard
// control, "Used lately" in the narrow layout, and adding a place by hand. Once a town is
// chosen it shows the town, its country and current UTC offset, with "Change".

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useId } from 'preact/hooks';
import type { CityRow } from '../domain/records';
import { loadTownList, loadedTownList } from '../domain/townData';
import { TownList, countryName, handOption, searchTowns, utcOffsetText, type TownOption } from '../domain/towns';
import './TownPicker.css';
import { useUniqueId } from './ids';

export const NARROW_QUERY = '(max-width: 839px)';

export interface TownPickerProps {
  /** The chosen town, or null. */
  value: TownOption | null;
  onChange: (option: TownOption) => void;
  /** Saved towns (`city` records; deleted ones are skipped). */
  cities: readonly CityRow[];
  /** Towns of recently edited plans, shown on an empty query in the narrow layout. */
  usedLately?: readonly TownOption[];
  /** Narrow layout; by default follows the window width. */
  narrow?: boolean;
  /** Accessible name of the search field. */
  label?: string;
  /** Id for the search field (so a label outside can point at it). */
  id?: string;
  autoFocus?: boolean;
  /** Loads the town list (tests and the gallery pass their own). */
  loadList?: () => Promise<TownList>;
  /** The clock for the UTC offset shown with the chosen town. */
  now?: () => Date;
}

type Row =
  | { kind: 'town'; option: TownOption }
  | { kind: 'add'; name: string };

function useNarrow(explicit: boolean | undefined): boolean {
  const query = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(NARROW_QUERY) : null;
  const [matches, setMatches] = useState(query?.matches ?? false);
  useEffect(() => {
    if (explicit !== undefined || !query) return;
    const update = () => setMatches(query.matches);
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, [explicit]);
  return explicit ?? matches;
}

export function TownPicker(props: TownPickerProps) {
  const { value, onChange, cities, usedLately = [], label = 'Town', autoFocus, now = () => new Date() } = props;
  const loadList = props.loadList ?? loadTownList;
  const narrow = useNarrow(props.narrow);
  const baseId = useUniqueId();
  const inputId = props.id ?? `${baseId}-search`;
  const listboxId = `${baseId}-results`;

  const [mode, setMode] = useState<'chosen' | 'search' | 'add'>(value ? 'chosen' : 'search');
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [list, setList] = useState<TownList | null>(props.loadList ? null : loadedTownList());
  const [loadFailed, setLoadFailed] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const wantFocus = useRef(false);

  // A new value from outside shows it.
  useEffect(() => {
    if (value) setMode('chosen');
  }, [value?.key]);

  const ensureList = () => {
    if (list || loadFailed) return;
    loadList().then(
      (l) => setList(l),
      () => setLoadFailed(true),
    );
  };

  useEffect(() => {
    if (mode !== 'chosen') ensureList();
    if (mode === 'search' && wantFocus.current) {
      wantFocus.current = false;
      input.current?.focus();
    }
  }, [mode]);

  const results = useMemo(() => searchTowns(list, query, cities), [list, query, cities]);
  const trimmed = query.trim();
  const showLately = narrow && trimmed === '' && usedLately.length > 0;
  const rows: Row[] = showLately
    ? usedLately.slice(0, 6).map((option) => ({ kind: 'town', option }))
    : trimmed === ''
      ? []
      : [...results.map((option): Row => ({ kind: 'town', option })), { kind: 'add', name: trimmed }];
  const loading = !list && !loadFailed && trimmed !== '';
  const expanded = open && (rows.length > 0 || loading);
  const activeIndex = Math.min(active, Math.max(0, rows.length - 1));

  const pick = (option: TownOption) => {
    onChange(option);
    setQuery('');
    setOpen(false);
    setMode('chosen');
  };

  const choose = (row: Row) => {
    if (row.kind === 'town') pick(row.option);
    else setMode('add');
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!open) {
        setOpen(true);
        return;
      }
      if (rows.length === 0) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((activeIndex + step + rows.length) % rows.length);
    } else if (e.key === 'Enter') {
      if (expanded && rows[activeIndex]) {
        e.preventDefault();
        choose(rows[activeIndex]!);
      }
    } else if (e.key === 'Escape') {
      if (expanded) {
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
      } else if (value) {
        e.preventDefault();
        e.stopPropagation();
        setQuery('');
        setMode('chosen');
      }
    }
  };

  const onFocusOut = (e: FocusEvent) => {
    const next = e.relatedTarget as Node | null;
    if (!next || !root.current?.contains(next)) setOpen(false);
  };

  if (mode === 'chosen' && value) {
    const offset = utcOffsetText(value.tz, now());
    return (
      <div class="town-picker town-chosen" ref={root}>
        <div class="town-chosen-text">
          <span class="town-chosen-name">{value.name}</span>
          <span class="town-chosen-meta">
            {[countryName(value.country), offset].filter(Boolean).join(' · ')}
          </span>
        </div>
        <button
          type="button"
          class="btn btn-small btn-ghost"
          onClick={() => {
            wantFocus.current = true;
            setQuery('');
            setMode('search');
            setOpen(true);
          }}
        >
          Change
        </button>
      </div>
    );
  }

  if (mode === 'add') {
    return (
      <AddPlace
        initialName={trimmed}
        list={list}
        loadFailed={loadFailed}
        onUse={pick}
        onCancel={() => {
          wantFocus.current = true;
          setMode('search');
          setOpen(true);
        }}
      />
    );
  }

  return (
    <div class="town-picker" ref={root} onFocusOut={onFocusOut}>
      <input
        ref={input}
        id={inputId}
        class="input town-search"
        type="text"
        role="combobox"
        autoComplete="off"
        spellcheck={false}
        placeholder="Search for a city"
        aria-label={props.id ? undefined : label}
        aria-autocomplete="list"
        aria-expanded={expanded}
        aria-controls={listboxId}
        aria-activedescendant={expanded && rows.length > 0 ? `${listboxId}-${activeIndex}` : undefined}
        autoFocus={autoFocus}
        value={query}
        onInput={(e) => {
          setQuery((e.target as HTMLInputElement).value);
          setActive(0);
          setOpen(true);
          ensureList();
        }}
        onFocus={() => {
          setOpen(true);
          ensureList();
        }}
        onKeyDown={onKeyDown}
      />
      {expanded && (
        <div class="town-popup">
          {showLately && <div class="town-popup-heading">Used lately</div>}
          <ul class="town-results" role="listbox" id={listboxId} aria-label={showLately ? 'Used lately' : 'Places'}>
            {rows.map((row, i) => (
              <li
                key={row.kind === 'town' ? row.option.key : 'add'}
                id={`${listboxId}-${i}`}
                role="option"
                aria-selected={i === activeIndex}
                class={`town-result${i === activeIndex ? ' active' : ''}${row.kind === 'add' ? ' town-add' : ''}`}
                onMouseDown={(e) => e.preventDefault()}
                onMouseMove={() => i !== activeIndex && setActive(i)}
                onClick={() => choose(row)}
              >
                {row.kind === 'town' ? (
                  <>
                    <span class="town-result-name">{row.option.name}</span>
                    <span class="town-result-meta">
                      {countryName(row.option.country)}
                      {row.option.cityId ? ' · saved' : ''}
                    </span>
                  </>
                ) : (
                  <span class="town-result-name">Add “{row.name}” by hand</span>
                )}
              </li>
            ))}
          </ul>
          {loading && (
            <div class="town-popup-status" role="status">
              Loading places…
            </div>
          )}
        </div>
      )}
    </div>
  );
}

interface AddPlaceProps {
  initialName: string;
  list: TownList | null;
  loadFailed: boolean;
  onUse: (option: TownOption) => void;
  onCancel: () => void;
}

/** Every zone name known: the list's and the platform's. */
function allZones(list: TownList | null): string[] {
  const zones = new Set<string>(list?.zones ?? []);
  const supported = (Intl as unknown as { supportedValuesOf?: (k: string) => string[] }).supportedValuesOf;
  if (supported) for (const z of supported('timeZone')) zones.add(z);
  zones.add('UTC');
  return [...zones].sort();
}

const zoneLabel = (tz: string) => tz.replace(/_/g, ' ');

/** Adding a place by hand: its name, country and time zone. */
function AddPlace({ initialName, list, loadFailed, onUse, onCancel }: AddPlaceProps) {
  const id = useUniqueId();
  const [name, setName] = useState(initialName);
  const [country, setCountry] = useState('');
  const [tz, setTz] = useState('');
  const countries = useMemo(
    () =>
      (list?.countries() ?? [])
        .map((code) => ({ code, name: countryName(code) }))
        .sort((a, b) => a.name.localeCompare(b.name, 'en')),
    [list],
  );
  const countryZones = useMemo(() => (list && country ? list.zonesOf(country) : []), [list, country]);
  const otherZones = useMemo(() => {
    const own = new Set(countryZones);
    return allZones(list).filter((z) => !own.has(z));
  }, [list, countryZones]);

  const pickCountry = (code: string) => {
    setCountry(code);
    const first = list && code ? list.zonesOf(code)[0] : undefined;
    setTz(first ?? '');
  };

  const ready = name.trim() !== '' && country !== '' && tz !== '';
  const use = () => {
    if (ready) onUse(handOption(name, country, tz));
  };

  // A group rather than a form of its own: the picker usually sits inside a dialog's form.
  return (
    <div
      class="town-picker town-add-form"
      role="group"
      aria-label="Add a place by hand"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onCancel();
        } else if (e.key === 'Enter' && (e.target as HTMLElement).tagName === 'INPUT') {
          // Enter in the name field uses the place (and never submits an enclosing form).
          e.preventDefault();
          use();
        }
      }}
    >
      <div class="field">
        <label class="field-label" for={`${id}-name`}>
          Place name
        </label>
        <input
          id={`${id}-name`}
          class="input"
          type="text"
          value={name}
          autoFocus
          onInput={(e) => setName((e.target as HTMLInputElement).value)}
        />
      </div>
      <div class="field">
        <label class="field-label" for={`${id}-country`}>
          Country
        </label>
        <select
          id={`${id}-country`}
          class="input"
          value={country}
          disabled={!list && !loadFailed}
          onChange={(e) => pickCountry((e.target as HTMLSelectElement).value)}
        >
          <option value="">{!list && !loadFailed ? 'Loading places…' : 'Choose a country'}</option>
          {countries.map((c) => (
            <option key={c.code} value={c.code}>
              {c.name}
            </option>
          ))}
        </select>
      </div>
      <div class="field">
        <label class="field-label" for={`${id}-tz`}>
          Time zone
        </label>
        <select
          id={`${id}-tz`}
          class="input"
          value={tz}
          disabled={country === ''}
          onChange={(e) => setTz((e.target as HTMLSelectElement).value)}
        >
          {country === '' && <option value="" />}
          {countryZones.length > 0 && (
            <optgroup label={countryName(country)}>
              {countryZones.map((z) => (
                <option key={z} value={z}>
                  {zoneLabel(z)}
                </option>
              ))}
            </optgroup>
          )}
          {country !== '' && (
            <optgroup label="Other time zones">
              {otherZones.map((z) => (
                <option key={z} value={z}>
                  {zoneLabel(z)}
                </option>
              ))}
            </optgroup>
          )}
        </select>
      </div>
      <div class="town-add-actions">
        <button type="button" class="btn btn-ghost" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" class="btn btn-primary" disabled={!ready} onClick={use}>
          Use this place
        </button>
      </div>
    </div>
  );
}
