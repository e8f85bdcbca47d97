// Small builders of records for tests: every field has a plain default, tests name only what
// matters to the case.

import type { CityRow, ItemRow, TripRow } from '../records';

const STAMP = '2026-01-01T00:00:00.000Z';

export function trip(fields: Partial<TripRow> = {}): TripRow {
  return {
    id: 'trip-1',
    name: 'Kerala',
    start_date: '2026-01-05',
    end_date: '2026-01-09',
    home_currency: 'INR',
    main_currency: 'INR',
    color: '#0B7A75',
    notes: '',
    status: 'planned',
    summary_only: 0,
    summary_total_minor: null,
    created_at: STAMP,
    updated_at: STAMP,
    deleted_at: null,
    budget_minor: null,
    wrap_note: '',
    wrapped_at: null,
    kind: 'personal',
    ...fields,
  };
}

export function city(id: string, name: string, country: string, tz: string, lat: number | null = null, lon: number | null = null, fields: Partial<CityRow> = {}): CityRow {
  return {
    id,
    name,
    country,
    tz,
    geoname_id: null,
    created_at: STAMP,
    updated_at: STAMP,
    deleted_at: null,
    lat,
    lon,
    ...fields,
  };
}

let counter = 0;

/**
 * A plan. `start` and `end` are local texts; the zone defaults to Asia/Kolkata for both ends.
 * Time-given flags default to 1.
 */
export function plan(fields: Partial<ItemRow> & Pick<ItemRow, 'type' | 'start_local' | 'end_local'>): ItemRow {
  counter += 1;
  const tz = fields.start_tz ?? 'Asia/Kolkata';
  return {
    id: `p${counter}`,
    trip_id: 'trip-1',
    subtype: '',
    title: fields.title ?? `Plan ${counter}`,
    from_city_id: null,
    city_id: null,
    address: '',
    start_tz: tz,
    end_tz: fields.end_tz ?? tz,
    planned_minor: null,
    planned_currency: null,
    booking_ref: '',
    notes: '',
    status: 'planned',
    unplanned: 0,
    actual_start: null,
    actual_end: null,
    created_at: STAMP,
    updated_at: STAMP,
    deleted_at: null,
    booking_status: 'not_needed',
    cancel_by: null,
    pay_by: null,
    start_time_set: 1,
    end_time_set: 1,
    paid_minor: null,
    paid_by: null,
    stay_verdict: null,
    stay_note: '',
    place_name: '',
    driver_name: '',
    driver_phone: '',
    ...fields,
  };
}
