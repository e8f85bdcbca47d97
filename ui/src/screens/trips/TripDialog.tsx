// "New trip" / "Edit trip": name, dates, main currency, colour, kind, who is going with their
// cost shares, notes, and (when an edited trip's start moves) moving its plans along.
import { saveEdit } from '../../app/edits';
import { useMemo, useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { openTrip } from '../../app/router';
import { ColourChoice } from '../../components/ColourChoice';
import { CheckboxField, NumberField, RadioGroup, TextArea, TextField } from '../../components/Field';
import { FormDialog, type FieldErrors } from '../../components/Form';
import { DateField } from '../../components/DateTime';
import { CurrencyField } from '../../components/MoneyField';
import { homeCurrencyNote } from '../../domain/money';
import { PEOPLE_TEXT, tripDialogPeople } from '../../domain/people';
import type { TripKind } from '../../domain/records';
import {
  editTripForm,
  endAfterStartMoved,
  movePlansOffer,
  newTripForm,
  saveTrip,
  type TripForm,
} from '../../domain/trip-edits';
import { TRIP_COLOURS, TRIP_KIND_LABELS, TRIP_KINDS } from '../../domain/trips';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import './trips.css';

export const TRIP_DIALOG_TEXT = {
  newTitle: 'New trip',
  editTitle: 'Edit trip',
  create: 'Create trip',
  save: 'Save changes',
  name: 'Name',
  namePlaceholder: 'For example, Kerala in March',
  start: 'Start date',
  end: 'End date',
  currency: 'Main currency',
  currencyHint: 'The currency you’ll use most on this trip.',
  colour: 'Colour',
  kind: 'Kind of trip',
  who: PEOPLE_TEXT.tripSection,
  share: (name: string) => `Cost share for ${name}`,
  notes: 'Notes',
} as const;

export function TripDialog({ request, onClose }: SlotDialogProps) {
  const tripId = typeof request['tripId'] === 'string' ? request['tripId'] : null;
  const trip = tripId ? db.get('trip', tripId) : undefined;
  const editing = trip !== undefined;
  const people = db.all('person');
  const links = db.all('trip_traveller');
  const [form, setForm] = useState<TripForm>(() =>
    trip
      ? editTripForm(trip, links, people)
      : newTripForm({ today: today.value, homeCurrency: db.setting('home_currency', ''), tripsEver: db.all('trip').length, people }),
  );
  const [errors, setErrors] = useState<FieldErrors>({});
  const [move, setMove] = useState(true);
  const listed = useMemo(
    () => (trip ? tripDialogPeople(trip, links, people) : tripDialogPeople({ id: '' }, [], people)),
    [trip?.id],
  );
  const offer = trip ? movePlansOffer(trip, db.all('item'), form.start) : null;

  const set = (fields: Partial<TripForm>) => setForm((f) => ({ ...f, ...fields }));
  const tick = (personId: string, on: boolean, share: number) => {
    const ticks = new Map(form.ticks);
    if (on) ticks.set(personId, String(share));
    else ticks.delete(personId);
    set({ ticks });
  };
  const setShare = (personId: string, text: string) => {
    const ticks = new Map(form.ticks);
    ticks.set(personId, text);
    set({ ticks });
  };

  const submit = () => {
    if (trip && trip.deleted_at !== null) return false;
    const result = saveTrip(db, {
      trip: trip ?? null,
      form,
      homeCurrency: db.setting('home_currency', ''),
      links: db.all('trip_traveller'),
      plans: db.all('item'),
      movePlans: move,
    });
    if (!saveEdit(result, setErrors)) return false;
    onClose();
    if (!editing) openTrip(result.id, 'overview');
  };

  return (
    <FormDialog
      title={editing ? TRIP_DIALOG_TEXT.editTitle : TRIP_DIALOG_TEXT.newTitle}
      submitLabel={editing ? TRIP_DIALOG_TEXT.save : TRIP_DIALOG_TEXT.create}
      width={600}
      onSubmit={submit}
      onClose={onClose}
    >
      <TextField
        label={TRIP_DIALOG_TEXT.name}
        value={form.name}
        onValue={(name) => set({ name })}
        placeholder={TRIP_DIALOG_TEXT.namePlaceholder}
        error={errors['name']}
        maxLength={400}
        data-autofocus
      />
      <div class="form-row">
        <DateField
          label={TRIP_DIALOG_TEXT.start}
          value={form.start}
          onValue={(start) => set({ start, end: endAfterStartMoved(form.start, form.end, start) })}
          error={errors['start']}
        />
        <DateField label={TRIP_DIALOG_TEXT.end} value={form.end} min={form.start || undefined} onValue={(end) => set({ end })} error={errors['end']} />
      </div>
      {offer && <CheckboxField label={offer.text} checked={move} onChecked={setMove} />}
      <CurrencyField
        label={TRIP_DIALOG_TEXT.currency}
        value={form.currency}
        onValue={(currency) => set({ currency })}
        first={[db.setting('home_currency', 'INR')]}
        hint={trip ? `${TRIP_DIALOG_TEXT.currencyHint} ${homeCurrencyNote(trip.home_currency)}` : TRIP_DIALOG_TEXT.currencyHint}
        error={errors['currency']}
      />
      <ColourChoice label={TRIP_DIALOG_TEXT.colour} value={form.color} onValue={(color) => set({ color })} colours={TRIP_COLOURS} />
      <RadioGroup<TripKind>
        label={TRIP_DIALOG_TEXT.kind}
        inline
        value={form.kind}
        onValue={(kind) => set({ kind })}
        options={TRIP_KINDS.map((k) => ({ value: k, label: TRIP_KIND_LABELS[k] }))}
      />
      {listed.length > 0 && (
        <fieldset class="field">
          <legend class="field-label">{TRIP_DIALOG_TEXT.who}</legend>
          <div class="choice-stack">
            {listed.map((p) => {
              const on = form.ticks.has(p.id);
              const removed = p.deleted_at !== null;
              return (
                <div class="traveller-row" key={p.id}>
                  <CheckboxField
                    label={removed ? `${p.name} (removed)` : p.name}
                    checked={on}
                    onChecked={(v) => tick(p.id, v, p.weight)}
                  />
                  {on && (
                    <NumberField
                      label={<span class="visually-hidden">{TRIP_DIALOG_TEXT.share(p.name)}</span>}
                      aria-label={TRIP_DIALOG_TEXT.share(p.name)}
                      value={form.ticks.get(p.id) ?? ''}
                      onValue={(v) => setShare(p.id, v)}
                      error={errors[`share:${p.id}`]}
                    />
                  )}
                </div>
              );
            })}
          </div>
        </fieldset>
      )}
      <TextArea label={TRIP_DIALOG_TEXT.notes} value={form.notes} onValue={(notes) => set({ notes })} rows={3} error={errors['notes']} />
    </FormDialog>
  );
}
