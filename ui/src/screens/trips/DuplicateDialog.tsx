// "Duplicate trip": a new trip from this one on new dates, with the parts the user chooses.
import { saveEdit } from '../../app/edits';
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { openTrip } from '../../app/router';
import { CheckboxField, TextField } from '../../components/Field';
import { FormDialog, type FieldErrors } from '../../components/Form';
import { DateField } from '../../components/DateTime';
import { formatAmount, numberFormatOf } from '../../domain/money';
import { rangeText } from '../../domain/time';
import {
  budgetParts,
  DUPLICATE_TEXT,
  duplicateCounts,
  duplicateEnd,
  duplicateForm,
  duplicateTrip,
  type DuplicateForm,
  type DuplicateSource,
} from '../../domain/trip-edits';
import { lengthText } from '../../domain/trips';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import './trips.css';

export function DuplicateDialog({ request, onClose }: SlotDialogProps) {
  const tripId = typeof request['tripId'] === 'string' ? request['tripId'] : '';
  const trip = db.get('trip', tripId);
  const [form, setForm] = useState<DuplicateForm>(() => duplicateForm(trip ?? { name: '' }, today.value));
  const [errors, setErrors] = useState<FieldErrors>({});
  if (!trip || trip.deleted_at !== null) return null;
  const source: DuplicateSource = {
    trip,
    plans: db.all('item'),
    links: db.all('trip_traveller'),
    budgets: db.all('budget'),
    rates: db.all('rate'),
    checklist: db.all('checklist_item'),
  };
  const counts = duplicateCounts(source);
  const end = duplicateEnd(trip, form.start);
  const format = numberFormatOf(db.setting('number_format', 'IN'));
  const budgetAmount = trip.budget_minor != null && trip.budget_minor > 0 ? formatAmount(trip.budget_minor, trip.home_currency, { format }) : null;
  const hasBudget = budgetAmount !== null || counts.budgets > 0;
  const set = (fields: Partial<DuplicateForm>) => setForm((f) => ({ ...f, ...fields }));

  const submit = () => {
    const result = duplicateTrip(db, source, { ...form, budget: form.budget && hasBudget, rates: form.rates && counts.rates > 0 });
    if (!saveEdit(result, setErrors)) return false;
    onClose();
    openTrip(result.id, 'overview');
  };

  return (
    <FormDialog title={DUPLICATE_TEXT.title} submitLabel={DUPLICATE_TEXT.button} width={520} onSubmit={submit} onClose={onClose}>
      <p class="dialog-intro">{DUPLICATE_TEXT.intro(trip.name)}</p>
      <TextField label={DUPLICATE_TEXT.name} value={form.name} onValue={(name) => set({ name })} error={errors['name']} data-autofocus />
      <DateField
        label={DUPLICATE_TEXT.start}
        value={form.start}
        onValue={(start) => set({ start })}
        error={errors['start']}
        hint={end ? `${rangeText(form.start, end)} · ${lengthText(form.start, end)}` : undefined}
      />
      <div class="choice-stack">
        <CheckboxField label={DUPLICATE_TEXT.plan(counts.plans)} checked={form.plan} onChecked={(plan) => set({ plan })} />
        {hasBudget && (
          <CheckboxField label={DUPLICATE_TEXT.budget(budgetParts(budgetAmount, counts.budgets))} checked={form.budget} onChecked={(budget) => set({ budget })} />
        )}
        <CheckboxField label={DUPLICATE_TEXT.checklists(counts.items)} checked={form.checklists} onChecked={(checklists) => set({ checklists })} />
        {counts.rates > 0 && <CheckboxField label={DUPLICATE_TEXT.rates(counts.rates)} checked={form.rates} onChecked={(rates) => set({ rates })} />}
      </div>
    </FormDialog>
  );
}
