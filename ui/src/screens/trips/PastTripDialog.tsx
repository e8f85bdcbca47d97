// "Add a past trip" / "Edit past trip": a trip kept only as a summary (name, dates, places and
// roughly what it cost), so it counts in the lifetime figures.
import { saveEdit } from '../../app/edits';
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { TextArea, TextField } from '../../components/Field';
import { FormDialog, type FieldErrors } from '../../components/Form';
import { DateField } from '../../components/DateTime';
import { SimpleList } from '../../components/Lists';
import { AmountField } from '../../components/MoneyField';
import { TownPicker } from '../../components/TownPicker';
import type { Change } from '../../domain/changes';
import { amountFieldText, DEFAULT_HOME_CURRENCY } from '../../domain/money';
import type { TripRow } from '../../domain/records';
import { addPlace, PAST_TRIP_TEXT, pastTripForm, savePastTrip, type PastTripForm } from '../../domain/trip-edits';
import { loadedTownList } from '../../domain/townData';
import { storePickedTown } from '../../domain/townStore';
import { cityOption, countryName, type TownOption } from '../../domain/towns';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import './trips.css';
import { useUniqueId } from '../../components/ids';

export const PAST_DIALOG_TEXT = {
  addTitle: 'Add a past trip',
  editTitle: 'Edit past trip',
  add: 'Add past trip',
  save: 'Save changes',
  name: 'Name',
  notes: 'Notes',
  remove: (name: string) => `Remove ${name}`,
} as const;

function placesOf(trip: TripRow): TownOption[] {
  const list = loadedTownList();
  return db
    .all('trip_place')
    .filter((p) => p.trip_id === trip.id && p.deleted_at === null)
    .sort((a, b) => a.sort - b.sort)
    .map((p) => db.get('city', p.city_id))
    .filter((c) => c !== undefined)
    .map((c) => cityOption(c!, list));
}

export function PastTripDialog({ request, onClose }: SlotDialogProps) {
  const tripId = typeof request['tripId'] === 'string' ? request['tripId'] : null;
  const trip = tripId ? db.get('trip', tripId) : undefined;
  const currency = trip?.home_currency || db.setting('home_currency', DEFAULT_HOME_CURRENCY);
  const [form, setForm] = useState<PastTripForm>(() => pastTripForm(trip, trip ? amountFieldText(trip.summary_total_minor, currency) : ''));
  const [places, setPlaces] = useState<TownOption[]>(() => (trip ? placesOf(trip) : []));
  const [errors, setErrors] = useState<FieldErrors>({});
  const placesId = useUniqueId();
  const set = (fields: Partial<PastTripForm>) => setForm((f) => ({ ...f, ...fields }));

  const submit = () => {
    if (trip && trip.deleted_at !== null) return false;
    const changes: Change[] = [];
    const result = savePastTrip(db, {
      trip: trip ?? null,
      form,
      today: today.value,
      homeCurrency: currency,
      tripsEver: db.all('trip').length,
      // Towns picked from the list are stored with the trip, in the same commit.
      cityIds: places.map((p) => storePickedTown(db, p, changes)),
      places: db.all('trip_place'),
      before: changes,
    });
    if (!saveEdit(result, setErrors)) return false;
    onClose();
  };

  return (
    <FormDialog
      title={trip ? PAST_DIALOG_TEXT.editTitle : PAST_DIALOG_TEXT.addTitle}
      submitLabel={trip ? PAST_DIALOG_TEXT.save : PAST_DIALOG_TEXT.add}
      width={580}
      onSubmit={submit}
      onClose={onClose}
    >
      <p class="dialog-intro">{PAST_TRIP_TEXT.intro}</p>
      <TextField
        label={PAST_DIALOG_TEXT.name}
        value={form.name}
        onValue={(name) => set({ name })}
        placeholder={PAST_TRIP_TEXT.namePlaceholder}
        error={errors['name']}
        data-autofocus
      />
      <div class="form-row">
        <DateField label={PAST_TRIP_TEXT.firstDay} value={form.start} max={today.value} onValue={(start) => set({ start })} error={errors['start']} />
        <DateField label={PAST_TRIP_TEXT.lastDay} value={form.end} min={form.start || undefined} onValue={(end) => set({ end })} error={errors['end']} />
      </div>
      <div class="field" role="group" aria-labelledby={`${placesId}-label`}>
        <label class="field-label" id={`${placesId}-label`} for={`${placesId}-search`}>
          {PAST_TRIP_TEXT.places}
        </label>
        <SimpleList
          label={PAST_TRIP_TEXT.places}
          class="place-list"
          items={places}
          rowKey={(p) => p.key}
          row={(p) => (
            <span>
              {p.name}
              {p.country && <span class="muted small"> · {countryName(p.country)}</span>}
            </span>
          )}
          actions={(p) => [
            {
              label: PAST_DIALOG_TEXT.remove(p.name),
              icon: 'close',
              iconOnly: true,
              run: () => setPlaces((list) => list.filter((x) => x.key !== p.key)),
            },
          ]}
        />
        <TownPicker
          id={`${placesId}-search`}
          value={null}
          cities={db.all('city')}
          onChange={(town) => setPlaces((list) => [...addPlace(list, town)])}
        />
        <p class="field-hint">{PAST_TRIP_TEXT.placesHint}</p>
      </div>
      <AmountField label={PAST_TRIP_TEXT.total} text={form.total} onText={(total) => set({ total })} currency={currency} error={errors['total']} />
      <TextArea label={PAST_DIALOG_TEXT.notes} value={form.notes} onValue={(notes) => set({ notes })} rows={3} error={errors['notes']} />
    </FormDialog>
  );
}
