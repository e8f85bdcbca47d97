// "Forex bought" / "Edit forex purchase": opened with { tripId, forexId? }. The rate paid shows
// as soon as both amounts read. Saving is one commit; Delete in the edit form is undoable.
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { commitEdit, saveEdit } from '../../app/edits';
import { Button } from '../../components/Button';
import { DateField } from '../../components/DateTime';
import { RadioGroup, TextArea } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import { AmountField } from '../../components/MoneyField';
import { FOREX_FORMS, FOREX_FORM_LABELS } from '../../domain/money';
import { FOREX_TEXT, deleteForex, forexDefaults, forexFormFrom, forexRateLine, saveForex, type ForexDialogForm, type ForexField } from '../../domain/money-edits';
import type { ForexForm, ForexRow, TripRow } from '../../domain/records';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';

export const FOREX_DIALOG_TEXT = {
  form: 'What you bought',
  date: 'Date',
  note: 'Note',
  save: 'Save purchase',
  add: 'Add purchase',
  delete: 'Delete',
  gone: 'That trip no longer exists.',
  close: 'Close',
} as const;

export function ForexDialog({ request, onClose }: SlotDialogProps) {
  const trip = db.get('trip', String(request['tripId'] ?? ''));
  if (!trip || trip.deleted_at !== null) {
    return (
      <FormDialog title={FOREX_TEXT.addTitle} submitLabel={FOREX_DIALOG_TEXT.close} onSubmit={onClose} onClose={onClose} width={FOREX_TEXT.width}>
        <p>{FOREX_DIALOG_TEXT.gone}</p>
      </FormDialog>
    );
  }
  const found = request['forexId'] ? db.get('forex', String(request['forexId'])) : undefined;
  return <ForexFormDialog key={trip.id} trip={trip} existing={found && found.deleted_at === null ? found : null} onClose={onClose} />;
}

function ForexFormDialog({ trip, existing, onClose }: { trip: TripRow; existing: ForexRow | null; onClose: () => void }) {
  const home = trip.home_currency;
  const [form, setForm] = useState<ForexDialogForm>(() => (existing ? forexFormFrom(existing, home) : forexDefaults(trip, today.value)));
  const [errors, setErrors] = useState<Partial<Record<ForexField, string>>>({});
  const set = <K extends keyof ForexDialogForm>(key: K, value: ForexDialogForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const rateLine = forexRateLine(form, home);

  const submit = () => {
    const result = saveForex(db, trip, form, existing);
    if (!saveEdit(result, setErrors)) return false;
    onClose();
    return true;
  };

  const remove = () => {
    if (!existing) return;
    const result = deleteForex(db, existing);
    if (result.ok) commitEdit(result);
    onClose();
  };

  return (
    <FormDialog
      title={existing ? FOREX_TEXT.editTitle : FOREX_TEXT.addTitle}
      submitLabel={existing ? FOREX_DIALOG_TEXT.save : FOREX_DIALOG_TEXT.add}
      onSubmit={submit}
      onClose={onClose}
      width={FOREX_TEXT.width}
      extraButtons={
        existing ? (
          <Button variant="quiet-danger" icon="trash" onClick={remove}>
            {FOREX_DIALOG_TEXT.delete}
          </Button>
        ) : undefined
      }
    >
      <RadioGroup<ForexForm>
        label={FOREX_DIALOG_TEXT.form}
        value={form.form as ForexForm | ''}
        onValue={(v) => set('form', v)}
        options={FOREX_FORMS.map((f) => ({ value: f, label: FOREX_FORM_LABELS[f] }))}
        inline
        error={errors.form}
      />
      <AmountField
        label={FOREX_TEXT.received}
        text={form.received}
        onText={(t) => set('received', t)}
        currency={form.currency}
        onCurrency={(c) => set('currency', c)}
        first={[trip.main_currency === home ? 'USD' : trip.main_currency]}
        error={errors.received ?? errors.currency}
      />
      <AmountField label={FOREX_TEXT.paid} text={form.paid} onText={(t) => set('paid', t)} currency={home} error={errors.paid} hint={rateLine ?? undefined} />
      <DateField label={FOREX_DIALOG_TEXT.date} value={form.date} onValue={(v) => set('date', v)} error={errors.date} />
      <TextArea label={FOREX_DIALOG_TEXT.note} value={form.note} onValue={(v) => set('note', v)} rows={2} />
    </FormDialog>
  );
}
