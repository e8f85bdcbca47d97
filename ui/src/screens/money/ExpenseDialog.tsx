// "Add expense" / "Edit expense": opened with { tripId, expenseId?, prefill? } (quick add
// passes what it read as `prefill`). Saving is one commit; Delete in the edit form is undoable.
import { useMemo, useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { commitEdit, saveEdit } from '../../app/edits';
import { Button } from '../../components/Button';
import { DateField } from '../../components/DateTime';
import { CheckboxField, SelectField, TextArea } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import { AmountField } from '../../components/MoneyField';
import { METHODS, METHOD_LABELS } from '../../domain/money';
import {
  EXPENSE_TEXT,
  asksWhoPaid,
  deleteExpense,
  expenseDefaults,
  expenseFormFrom,
  homeAmountHint,
  saveExpense,
  type ExpenseField,
  type ExpenseForm,
  type ExpensePrefill,
} from '../../domain/money-edits';
import { tripRates } from '../../domain/money-trip';
import { tripTravellers } from '../../domain/people';
import type { ExpenseRow } from '../../domain/records';
import { dayText } from '../../domain/time';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import { categories, numberFormat } from './model';

export const EXPENSE_DIALOG_TEXT = {
  amount: 'Amount',
  date: 'Date',
  category: 'Category',
  method: 'Paid with',
  whoPaid: 'Who paid',
  notChosen: 'Not chosen',
  forWhom: 'Who it was for',
  plan: 'Linked plan',
  noPlan: 'None',
  note: 'Note',
  save: 'Save expense',
  add: 'Add expense',
  delete: 'Delete',
  gone: 'That trip no longer exists.',
  summaryOnly: 'This past trip only keeps a summary, so it can’t hold plans or expenses.',
  close: 'Close',
} as const;

export function ExpenseDialog({ request, onClose }: SlotDialogProps) {
  const tripId = String(request['tripId'] ?? '');
  const trip = db.get('trip', tripId);
  const existing = request['expenseId'] ? db.get('expense', String(request['expenseId'])) : undefined;
  if (!trip || trip.deleted_at !== null || trip.summary_only === 1) {
    return (
      <FormDialog title={EXPENSE_TEXT.addTitle} submitLabel={EXPENSE_DIALOG_TEXT.close} onSubmit={onClose} onClose={onClose} width={EXPENSE_TEXT.width}>
        <p>{!trip || trip.deleted_at !== null ? EXPENSE_DIALOG_TEXT.gone : EXPENSE_DIALOG_TEXT.summaryOnly}</p>
      </FormDialog>
    );
  }
  return <ExpenseForm key={tripId} tripId={tripId} existing={existing && existing.deleted_at === null ? existing : null} prefill={(request['prefill'] as ExpensePrefill | undefined) ?? null} onClose={onClose} />;
}

function ExpenseForm({ tripId, existing, prefill, onClose }: { tripId: string; existing: ExpenseRow | null; prefill: ExpensePrefill | null; onClose: () => void }) {
  const trip = db.get('trip', tripId)!;
  const home = trip.home_currency;
  const travellers = tripTravellers(trip, db.live('trip_traveller'), db.all('person'));
  const ids = travellers.map((t) => t.person.id);
  const [form, setForm] = useState<ExpenseForm>(() => {
    const defaults = expenseDefaults(trip, today.value, db.live('expense'), ids);
    return expenseFormFrom(defaults, existing ?? prefill ?? {}, home);
  });
  const [errors, setErrors] = useState<Partial<Record<ExpenseField, string>>>({});
  const set = <K extends keyof ExpenseForm>(key: K, value: ExpenseForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const rates = useMemo(() => tripRates(trip, db.live('rate'), db.live('forex')), [trip.id]);
  const hint = homeAmountHint(form.amount, form.currency, home, rates, numberFormat.value);
  const plans = useMemo(
    () => db.live('item').filter((p) => p.trip_id === trip.id && p.status !== 'skipped').sort((a, b) => (a.start_local < b.start_local ? -1 : a.start_local > b.start_local ? 1 : 0)),
    [trip.id],
  );
  const categoryOptions = categories.value
    .filter((c) => c.deleted_at === null || c.id === form.category)
    .map((c) => ({ value: c.id, label: c.name }));
  const chosen = form.forWhom === 'everyone' ? null : new Set(form.forWhom);

  const toggle = (id: string, on: boolean) => {
    const now = new Set(chosen ?? ids);
    if (on) now.add(id);
    else now.delete(id);
    set('forWhom', ids.every((x) => now.has(x)) ? 'everyone' : ids.filter((x) => now.has(x)));
  };

  const submit = () => {
    const result = saveExpense(db, trip, form, existing);
    if (!saveEdit(result, setErrors)) return false;
    onClose();
    return true;
  };

  const remove = () => {
    if (!existing) return;
    const result = deleteExpense(db, existing);
    if (result.ok) commitEdit(result);
    onClose();
  };

  return (
    <FormDialog
      title={existing ? EXPENSE_TEXT.editTitle : EXPENSE_TEXT.addTitle}
      submitLabel={existing ? EXPENSE_DIALOG_TEXT.save : EXPENSE_DIALOG_TEXT.add}
      onSubmit={submit}
      onClose={onClose}
      width={EXPENSE_TEXT.width}
      extraButtons={
        existing ? (
          <Button variant="quiet-danger" icon="trash" onClick={remove} class="dialog-left">
            {EXPENSE_DIALOG_TEXT.delete}
          </Button>
        ) : undefined
      }
    >
      <AmountField
        label={EXPENSE_DIALOG_TEXT.amount}
        text={form.amount}
        onText={(t) => set('amount', t)}
        currency={form.currency}
        onCurrency={(c) => set('currency', c)}
        first={[trip.main_currency, home]}
        error={errors.amount ?? errors.currency}
      />
      {form.currency !== home && (
        <AmountField
          label={EXPENSE_TEXT.homeLabel(home)}
          text={form.homeAmount}
          onText={(t) => set('homeAmount', t)}
          currency={home}
          placeholder={EXPENSE_TEXT.homePlaceholder}
          hint={hint ?? undefined}
          error={errors.homeAmount}
        />
      )}
      <div class="form-row">
        <DateField label={EXPENSE_DIALOG_TEXT.date} value={form.date} onValue={(v) => set('date', v)} error={errors.date} />
        <SelectField label={EXPENSE_DIALOG_TEXT.category} value={form.category} onValue={(v) => set('category', v)} options={categoryOptions} placeholder="Choose a category" error={errors.category} />
      </div>
      <SelectField
        label={EXPENSE_DIALOG_TEXT.method}
        value={form.method}
        onValue={(v) => set('method', v)}
        options={METHODS.map((m) => ({ value: m, label: METHOD_LABELS[m] }))}
        error={errors.method}
      />
      {asksWhoPaid(ids) && (
        <SelectField
          label={EXPENSE_DIALOG_TEXT.whoPaid}
          value={form.paidBy ?? ''}
          onValue={(v) => set('paidBy', v === '' ? null : v)}
          options={[{ value: '', label: EXPENSE_DIALOG_TEXT.notChosen }, ...travellers.map((t) => ({ value: t.person.id, label: t.person.name }))]}
        />
      )}
      {travellers.length > 1 && (
        <fieldset class="field money-whom">
          <legend class="field-label">{EXPENSE_DIALOG_TEXT.forWhom}</legend>
          <CheckboxField label={EXPENSE_TEXT.everyone} checked={chosen === null} onChecked={(on) => set('forWhom', on ? 'everyone' : [])} />
          {travellers.map((t) => (
            <CheckboxField key={t.person.id} label={t.person.name} checked={chosen === null || chosen.has(t.person.id)} onChecked={(on) => toggle(t.person.id, on)} />
          ))}
          {errors.forWhom && (
            <p class="field-error" role="alert">
              {errors.forWhom}
            </p>
          )}
        </fieldset>
      )}
      <SelectField
        label={EXPENSE_DIALOG_TEXT.plan}
        value={form.itemId ?? ''}
        onValue={(v) => set('itemId', v === '' ? null : v)}
        options={[
          { value: '', label: EXPENSE_DIALOG_TEXT.noPlan },
          ...plans.map((p) => ({ value: p.id, label: `${p.title} · ${dayText(p.start_local)}` })),
          ...(form.itemId && !plans.some((p) => p.id === form.itemId) ? [{ value: form.itemId, label: db.get('item', form.itemId)?.title ?? form.itemId }] : []),
        ]}
      />
      <TextArea label={EXPENSE_DIALOG_TEXT.note} value={form.note} onValue={(v) => set('note', v)} rows={2} error={errors.note} />
    </FormDialog>
  );
}
