// The records of the data file as the interface sees them: one interface per record table,
// with its columns in table order. Dates are 'YYYY-MM-DD', local times 'YYYY-MM-DDTHH:MM'
// with an IANA zone beside them, timestamps UTC ISO text with milliseconds, money in whole
// minor units with an ISO 4217 code, truth values 0 and 1.

export type Id = string;
export type Flag = 0 | 1;

export interface Stamped {
  id: Id;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

export interface SettingRow extends Stamped {
  value: string;
}

export type PersonKind = 'adult' | 'child' | 'infant';
export interface PersonRow extends Stamped {
  name: string;
  kind: PersonKind;
  weight: number;
  sort: number;
  birth_date: string | null;
}

export type TripStatus = 'draft' | 'planned' | 'closed';
export type TripKind = 'personal' | 'family' | 'friends' | 'work' | 'other';
export interface TripRow extends Stamped {
  name: string;
  start_date: string;
  end_date: string;
  home_currency: string;
  main_currency: string;
  color: string;
  notes: string;
  status: TripStatus;
  summary_only: Flag;
  summary_total_minor: number | null;
  budget_minor: number | null;
  wrap_note: string;
  wrapped_at: string | null;
  kind: TripKind;
}

export interface TripTravellerRow extends Stamped {
  trip_id: Id;
  person_id: Id;
  weight: number;
}

export interface CityRow extends Stamped {
  name: string;
  country: string;
  tz: string;
  geoname_id: number | null;
  lat: number | null;
  lon: number | null;
}

export type ItemType = 'flight' | 'transfer' | 'stay' | 'activity' | 'food' | 'free';
export type ItemStatus = 'planned' | 'done' | 'skipped';
export type BookingStatus = 'to_book' | 'booked' | 'not_needed';
export type StayVerdict = 'again' | 'maybe' | 'not_again';
export interface ItemRow extends Stamped {
  trip_id: Id;
  type: ItemType;
  subtype: string;
  title: string;
  from_city_id: Id | null;
  city_id: Id | null;
  address: string;
  start_local: string;
  start_tz: string;
  end_local: string;
  end_tz: string;
  planned_minor: number | null;
  planned_currency: string | null;
  booking_ref: string;
  notes: string;
  status: ItemStatus;
  unplanned: Flag;
  actual_start: string | null;
  actual_end: string | null;
  booking_status: BookingStatus;
  cancel_by: string | null;
  pay_by: string | null;
  start_time_set: Flag;
  end_time_set: Flag;
  paid_minor: number | null;
  paid_by: Id | null;
  stay_verdict: StayVerdict | null;
  stay_note: string;
  place_name: string;
  driver_name: string;
  driver_phone: string;
}

export interface CategoryRow extends Stamped {
  name: string;
  icon: string;
  color: string;
  sort: number;
  builtin: Flag;
}

export interface BudgetRow extends Stamped {
  trip_id: Id;
  category_id: Id;
  amount_minor: number;
}

export interface RateRow extends Stamped {
  trip_id: Id;
  currency: string;
  rate: string;
}

export type ForexForm = 'cash' | 'forex_card';
export interface ForexRow extends Stamped {
  trip_id: Id;
  date: string;
  currency: string;
  foreign_minor: number;
  home_minor: number;
  form: ForexForm;
  note: string;
}

export type PayMethod = 'cash' | 'card' | 'upi' | 'forex_card';
export interface ExpenseRow extends Stamped {
  trip_id: Id;
  date: string;
  amount_minor: number;
  currency: string;
  home_minor: number | null;
  category_id: Id;
  item_id: Id | null;
  method: PayMethod;
  for_whom: string | null; // JSON array of person ids, or null for everyone
  note: string;
  paid_by: Id | null;
}

export interface TemplateRow extends Stamped {
  name: string;
  sort: number;
}

export interface TemplateItemRow extends Stamped {
  template_id: Id;
  grp: string;
  text: string;
  qty: number;
  person_id: Id | null;
  due_days: number | null;
  sort: number;
}

export interface ChecklistItemRow extends Stamped {
  trip_id: Id;
  list_name: string;
  template_id: Id | null;
  grp: string;
  text: string;
  qty: number;
  person_id: Id | null;
  due_days: number | null;
  done: Flag;
  sort: number;
  bag: string;
  weight_g: number | null;
}

export interface TripPlaceRow extends Stamped {
  trip_id: Id;
  city_id: Id;
  sort: number;
}

export type DocumentKind = 'passport' | 'visa' | 'id' | 'licence' | 'insurance' | 'other';
export interface DocumentRow extends Stamped {
  person_id: Id;
  kind: DocumentKind;
  name: string;
  country: string;
  expires: string | null;
  notes: string;
}

export interface RowOf {
  setting: SettingRow;
  person: PersonRow;
  document: DocumentRow;
  category: CategoryRow;
  city: CityRow;
  template: TemplateRow;
  template_item: TemplateItemRow;
  trip: TripRow;
  trip_traveller: TripTravellerRow;
  item: ItemRow;
  budget: BudgetRow;
  rate: RateRow;
  forex: ForexRow;
  expense: ExpenseRow;
  checklist_item: ChecklistItemRow;
  trip_place: TripPlaceRow;
}

export type TableName = keyof RowOf;
export type AnyRow = RowOf[TableName];

// The sixteen record tables in the order sync applies them (parents before children).
export const TABLES: readonly TableName[] = [
  'setting', 'person', 'document', 'category', 'city', 'template', 'template_item', 'trip',
  'trip_traveller', 'item', 'budget', 'rate', 'forex', 'expense', 'checklist_item', 'trip_place',
];

const STAMPS = ['created_at', 'updated_at', 'deleted_at'] as const;

// Every table's columns in their order in the data file (timestamps close the first version's
// columns; later columns follow them).
export const COLUMNS: { readonly [T in TableName]: readonly (keyof RowOf[T] & string)[] } = {
  setting: ['id', 'value', ...STAMPS],
  person: ['id', 'name', 'kind', 'weight', 'sort', ...STAMPS, 'birth_date'],
  document: ['id', 'person_id', 'kind', 'name', 'country', 'expires', 'notes', ...STAMPS],
  category: ['id', 'name', 'icon', 'color', 'sort', 'builtin', ...STAMPS],
  city: ['id', 'name', 'country', 'tz', 'geoname_id', ...STAMPS, 'lat', 'lon'],
  template: ['id', 'name', 'sort', ...STAMPS],
  template_item: ['id', 'template_id', 'grp', 'text', 'qty', 'person_id', 'due_days', 'sort', ...STAMPS],
  trip: [
    'id', 'name', 'start_date', 'end_date', 'home_currency', 'main_currency', 'color', 'notes', 'status',
    'summary_only', 'summary_total_minor', ...STAMPS, 'budget_minor', 'wrap_note', 'wrapped_at', 'kind',
  ],
  trip_traveller: ['id', 'trip_id', 'person_id', 'weight', ...STAMPS],
  item: [
    'id', 'trip_id', 'type', 'subtype', 'title', 'from_city_id', 'city_id', 'address', 'start_local',
    'start_tz', 'end_local', 'end_tz', 'planned_minor', 'planned_currency', 'booking_ref', 'notes', 'status',
    'unplanned', 'actual_start', 'actual_end', ...STAMPS, 'booking_status', 'cancel_by', 'pay_by',
    'start_time_set', 'end_time_set', 'paid_minor', 'paid_by', 'stay_verdict', 'stay_note', 'place_name',
    'driver_name', 'driver_phone',
  ],
  budget: ['id', 'trip_id', 'category_id', 'amount_minor', ...STAMPS],
  rate: ['id', 'trip_id', 'currency', 'rate', ...STAMPS],
  forex: ['id', 'trip_id', 'date', 'currency', 'foreign_minor', 'home_minor', 'form', 'note', ...STAMPS],
  expense: [
    'id', 'trip_id', 'date', 'amount_minor', 'currency', 'home_minor', 'category_id', 'item_id', 'method',
    'for_whom', 'note', ...STAMPS, 'paid_by',
  ],
  checklist_item: [
    'id', 'trip_id', 'list_name', 'template_id', 'grp', 'text', 'qty', 'person_id', 'due_days', 'done',
    'sort', ...STAMPS, 'bag', 'weight_g',
  ],
  trip_place: ['id', 'trip_id', 'city_id', 'sort', ...STAMPS],
};

export const isLive = (row: Stamped): boolean => row.deleted_at === null;
