// The Money tab's own dialogs: the trip budget, the category budgets, a payment on a booking
// paid later, and the trip's exchange rates. Each save is one commit.
import { useState } from 'preact/hooks';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { FormDialog } from '../../components/Form';
import { AmountField } from '../../components/MoneyField';
import { amountFieldText } from '../../domain/money';
import { leftToPay, recordPayment, setCategoryBudget, setTripBudget } from '../../domain/money-edits';
import { budgetFieldNote, categoryBudgets, tripRates } from '../../domain/money-trip';
import type { Change } from '../../domain/changes';
import type { ItemRow, TripRow } from '../../domain/records';
import { db, label } from '../../store';
import { categories, money, moneyModel, numberFormat } from './model';

export const DIALOG_TEXT = {
  budgetTitle: 'Trip budget',
  budgetLabel: (home: string) => `Budget in ${home}`,
  categoryTitle: 'Category budgets',
  categoryIntro: (home: string) => `Amounts in ${home}. Leave a category empty for no budget.`,
  paymentTitle: (title: string) => `Record a payment for “${title}”`,
  paymentLabel: 'You paid',
  paymentLeft: (amount: string) => `${amount} left to pay.`,
  ratesTitle: 'Exchange rates',
  ratesIntro: (home: string) => `What one unit of each currency is worth in ${home}. The forex you record sets the rate: the average you paid.`,
  ratesNone: 'No rates yet. Record the forex you bought to set one.',
  rateLine: (code: string, rate: string, home: string) => `1 ${code} = ${rate} ${home}`,
  fromForex: 'Average of the forex you bought',
  saved: 'Saved with the trip',
  recordForex: 'Forex bought',
  save: 'Save',
  record: 'Record payment',
  close: 'Close',
} as const;

/** The trip budget: an amount in the home currency; empty clears it. */
export function BudgetDialog({ trip, onClose }: { trip: TripRow; onClose: () => void }) {
  const m = moneyModel(trip.id).value;
  const [text, setText] = useState(amountFieldText(trip.budget_minor, trip.home_currency));
  const [error, setError] = useState<string | null>(null);
  const note = m ? budgetFieldNote(m.money, numberFormat.value) : null;
  const submit = () => {
    const result = setTripBudget(db, trip, text);
    if (!result.ok) {
      setError(result.error);
      return false;
    }
    db.commit(result.label, result.changes);
    onClose();
    return true;
  };
  return (
    <FormDialog title={DIALOG_TEXT.budgetTitle} submitLabel={DIALOG_TEXT.save} onSubmit={submit} onClose={onClose} width={440}>
      <AmountField label={DIALOG_TEXT.budgetLabel(trip.home_currency)} text={text} onText={setText} currency={trip.home_currency} hint={note ?? undefined} error={error} />
    </FormDialog>
  );
}

/** A budget per category, in one commit ("Changed the budget"). */
export function CategoryBudgetsDialog({ trip, onClose }: { trip: TripRow; onClose: () => void }) {
  const home = trip.home_currency;
  const budgets = db.all('budget');
  const current = categoryBudgets(trip.id, budgets);
  const live = categories.value.filter((c) => c.deleted_at === null);
  const [texts, setTexts] = useState<Record<string, string>>(() =>
    Object.fromEntries(live.map((c) => [c.id, amountFieldText(current.get(c.id)?.amount_minor ?? null, home)])),
  );
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    const changes: Change[] = [];
    const problems: Record<string, string> = {};
    for (const c of live) {
      const before = amountFieldText(current.get(c.id)?.amount_minor ?? null, home);
      const text = texts[c.id] ?? '';
      if (text.trim() === before) continue;
      const result = setCategoryBudget(db, trip, c.id, text, budgets);
      if (!result.ok) problems[c.id] = result.error;
      else changes.push(...result.changes);
    }
    setErrors(problems);
    if (Object.keys(problems).length > 0) return false;
    if (changes.length > 0) db.commit(label.money.changedBudget(), changes);
    onClose();
    return true;
  };
  return (
    <FormDialog title={DIALOG_TEXT.categoryTitle} submitLabel={DIALOG_TEXT.save} onSubmit={submit} onClose={onClose} width={520}>
      <p class="muted">{DIALOG_TEXT.categoryIntro(home)}</p>
      <div class="money-budget-grid">
        {live.map((c) => (
          <AmountField key={c.id} label={c.name} text={texts[c.id] ?? ''} onText={(t) => setTexts((all) => ({ ...all, [c.id]: t }))} currency={home} error={errors[c.id]} />
        ))}
      </div>
    </FormDialog>
  );
}

/** A payment on a booking paid later: reaching the cost marks it paid. */
export function PaymentDialog({ plan, onClose }: { plan: ItemRow; onClose: () => void }) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const currency = plan.planned_currency ?? '';
  const submit = () => {
    const fresh = db.get('item', plan.id) ?? plan;
    const result = recordPayment(db, fresh, text, numberFormat.value);
    if (!result.ok) {
      setError(result.error);
      return false;
    }
    db.commit(result.label, result.changes);
    onClose();
    return true;
  };
  return (
    <FormDialog title={DIALOG_TEXT.paymentTitle(plan.title)} submitLabel={DIALOG_TEXT.record} onSubmit={submit} onClose={onClose} width={440}>
      <AmountField label={DIALOG_TEXT.paymentLabel} text={text} onText={setText} currency={currency} hint={DIALOG_TEXT.paymentLeft(money(leftToPay(plan), currency))} error={error} />
    </FormDialog>
  );
}

/** The trip's rates: saved ones and the averages of the forex bought. */
export function RatesDialog({ trip, onClose, onForex }: { trip: TripRow; onClose: () => void; onForex: () => void }) {
  const home = trip.home_currency;
  const saved = new Set(db.live('rate').filter((r) => r.trip_id === trip.id).map((r) => r.currency));
  const rates = [...tripRates(trip, db.live('rate'), db.live('forex')).entries()].filter(([code]) => code !== home).sort(([a], [b]) => (a < b ? -1 : 1));
  return (
    <Dialog
      title={DIALOG_TEXT.ratesTitle}
      onClose={onClose}
      width={480}
      footer={
        <>
          <Button
            icon="plus"
            onClick={() => {
              onClose();
              onForex();
            }}
          >
            {DIALOG_TEXT.recordForex}
          </Button>
          <Button variant="primary" onClick={onClose}>
            {DIALOG_TEXT.close}
          </Button>
        </>
      }
    >
      <p class="muted">{DIALOG_TEXT.ratesIntro(home)}</p>
      {rates.length === 0 ? (
        <p>{DIALOG_TEXT.ratesNone}</p>
      ) : (
        <ul class="money-plain-list">
          {rates.map(([code, rate]) => (
            <li key={code}>
              <strong>{DIALOG_TEXT.rateLine(code, rate, home)}</strong>
              <span class="muted"> · {saved.has(code) ? DIALOG_TEXT.saved : DIALOG_TEXT.fromForex}</span>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
