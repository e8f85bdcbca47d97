// Preferences: the settings the user chooses, their defaults, the zone choices with offsets,
// and the changes that set them (each one commit with its label).

import type { Change } from './changes';
import { edit, type EditResult } from './edits';
import { label } from './labels';
import { storePickedTown, type TownRecords } from './townStore';
import type { TownOption } from './towns';
import { zoneList, zoneOffsetText } from './time';

/** The preference keys and their defaults. */
export const PREFERENCE_DEFAULTS = {
  home_currency: 'INR',
  number_format: 'IN',
  time_format: '24h',
  home_city: '',
  home_tz: 'Asia/Kolkata',
  theme: 'system',
} as const;

export type PreferenceKey = keyof typeof PREFERENCE_DEFAULTS;

export const PREFERENCE_TEXT = {
  homeCurrency: 'Used for new trips. Each trip keeps the currency it was created with.',
  homeCity:
    'Where your trips start and end, so Trekmoor can spot a missing way to the airport or back home. Without it, a trip that starts and ends in the same town counts that town as home.',
  homeTz: 'Used for plans that don\u2019t have a place yet.',
} as const;

export const NUMBER_FORMATS = [
  ['IN', 'Indian 1,23,456'],
  ['INTL', 'International 123,456'],
] as const;

export const TIME_FORMATS = [
  ['24h', '24-hour 20:30'],
  ['12h', '12-hour 8:30 pm'],
] as const;

/** A zone as offered: its name with blanks for underscores and its current offset in brackets. */
export function zoneChoiceText(tz: string, at: number): string {
  return `${tz.replace(/_/g, ' ')} (${zoneOffsetText(tz, at)})`;
}

/** Every zone, with the one in use kept even when the platform doesn't list it. */
export function zoneChoices(current: string, at: number): { value: string; text: string }[] {
  return zoneList(current === '' ? [] : [current]).map((tz) => ({ value: tz, text: zoneChoiceText(tz, at) }));
}

const LABELS: Record<Exclude<PreferenceKey, 'home_city'>, () => string> = {
  home_currency: label.settings.homeCurrency,
  number_format: label.settings.numberFormat,
  time_format: label.settings.timeFormat,
  home_tz: label.settings.homeZone,
  theme: label.settings.theme,
};

/** What setting a preference needs of the record store. */
export interface SettingStore {
  putSetting(key: string, value: string): Change;
  setting(key: string, fallback: string): string;
}

/** Sets a preference (one change with its label); the same value again makes no edit. */
export function setPreference(store: SettingStore, key: Exclude<PreferenceKey, 'home_city'>, value: string): EditResult | null {
  if (store.setting(key, PREFERENCE_DEFAULTS[key]) === value) return null;
  return edit(LABELS[key](), [store.putSetting(key, value)]);
}

/**
 * Sets the home town from the town picker, creating its `city` record in the same change when
 * it isn't saved yet ("Set your home town to {town}"); null clears it ("Cleared your home town").
 */
export function setHomeTown(store: TownRecords & SettingStore, option: TownOption | null): EditResult | null {
  if (option === null) {
    if (store.setting('home_city', '') === '') return null;
    return edit(label.settings.clearedHomeTown(), [store.putSetting('home_city', '')]);
  }
  const changes: Change[] = [];
  const id = storePickedTown(store, option, changes);
  if (store.setting('home_city', '') === id && changes.length === 0) return null;
  changes.push(store.putSetting('home_city', id));
  return edit(label.settings.homeTown(option.name), changes);
}
