// Quick add: one typed line becomes an expense or a plan. The reading, the sentence that shows
// it, what Enter saves and what Tab hands to the full dialogs are the domain's; this wires them
// to the field, saves each entry as one commit and lists what was added.
import { useMemo, useRef, useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { expenseDialog, itemDialog } from '../../app/dialogs';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { Field } from '../../components/Field';
import { saveExpense } from '../../domain/money-edits';
import { numberFormatOf } from '../../domain/money';
import { tripRates } from '../../domain/money-trip';
import {
  QUICK_ADD_EXAMPLES,
  QUICK_ADD_TEXT,
  quickAddContext,
  quickAddedLine,
  quickAddPlan,
  quickAddSentence,
  quickExpenseForm,
  quickExpensePrefill,
  quickPlanContext,
  quickPlanDate,
  quickPlanPrefill,
  quickPlanRecord,
  readQuickAdd,
} from '../../domain/quickadd';
import { currentZoneName, datePart, isValidZone, type TimeFormat } from '../../domain/time';
import type { TripRow } from '../../domain/records';
import { db, label } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import './quickadd.css';

export const QUICK_ADD_DIALOG_TEXT = {
  title: 'Quick add',
  field: 'Expense or plan',
  intro:
    'Type an expense with its amount, or a plan with its time, in one line. Enter adds it and clears the field for the next one; Tab opens the full form with what you typed.',
  examples: 'Try',
  added: 'Added',
  add: 'Add',
  close: 'Close',
  gone: 'This trip isn’t available any more.',
} as const;

const INTRO_SETTING = 'quickadd_intro_seen';

function text(v: unknown): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

function homeZone(): string {
  const z = currentZoneName(db.setting('home_tz', ''));
  return z && isValidZone(z) ? z : 'Asia/Kolkata';
}

/** Stores that the introduction was seen (quietly: no undo entry), once. */
function introDone(): void {
  if (db.setting(INTRO_SETTING, '') !== '1') db.quiet([db.putSetting(INTRO_SETTING, '1')]);
}

export function QuickAddDialog({ request, onClose }: SlotDialogProps) {
  const tripId = text(request['tripId']) ?? '';
  const trip = db.get('trip', tripId);
  const close = () => {
    introDone();
    onClose();
  };
  if (!trip || trip.deleted_at !== null || trip.summary_only === 1) {
    return (
      <Dialog title={QUICK_ADD_DIALOG_TEXT.title} onClose={close} footer={<Button onClick={close}>{QUICK_ADD_DIALOG_TEXT.close}</Button>}>
        <p>{trip && trip.summary_only === 1 ? QUICK_ADD_TEXT.summaryOnly : QUICK_ADD_DIALOG_TEXT.gone}</p>
      </Dialog>
    );
  }
  return <QuickAddForm key={trip.id} trip={trip} openedFor={text(request['day'])} close={close} />;
}

function QuickAddForm({ trip, openedFor, close }: { trip: TripRow; openedFor: string | null; close: () => void }) {
  const [line, setLine] = useState('');
  const [added, setAdded] = useState<{ key: string; text: string }[]>([]);
  const [problem, setProblem] = useState<string | null>(null);
  // The introduction shows until quick add is first closed.
  const [introSeen] = useState(() => db.setting(INTRO_SETTING, '') === '1');
  const input = useRef<HTMLInputElement>(null);

  const day = today.value;
  const categories = db.all('category');
  const numberFormat = numberFormatOf(db.setting('number_format', 'IN'));
  const timeFormat: TimeFormat = db.setting('time_format', '24h') === '12h' ? '12h' : '24h';
  const readContext = useMemo(() => quickAddContext(trip, categories, day), [trip, categories, day]);
  const planContext = quickPlanContext(trip, db.live('item'), (id) => db.get('city', id), day, openedFor, homeZone());
  const rates = tripRates(trip, db.live('rate'), db.live('forex'));
  const categoryName = (id: string) => db.get('category', id)?.name ?? id;
  const read = useMemo(() => readQuickAdd(line, readContext), [line, readContext]);
  const sentence = quickAddSentence(read, {
    homeCurrency: trip.home_currency,
    rates,
    categoryName,
    numberFormat,
    timeFormat,
    planDate: (r) => quickPlanDate(r, planContext),
  });

  const edit = (value: string) => {
    setLine(value);
    setProblem(null);
  };

  const add = () => {
    if (read.kind === 'none') {
      input.current?.focus();
      return;
    }
    if (read.kind === 'expense') {
      const saved = saveExpense(db, trip, quickExpenseForm(read));
      if (!saved.ok) {
        setProblem(saved.error);
        return;
      }
      db.commit(saved.label, saved.changes);
      const entry = quickAddedLine({ kind: 'expense', amountMinor: read.amountMinor, currency: read.currency, categoryId: read.categoryId, note: read.note, date: read.date }, { categoryName, numberFormat, timeFormat });
      setAdded((list) => [...list, { key: saved.id, text: entry }]);
    } else {
      const plan = quickAddPlan(read, planContext);
      const id = db.newId();
      db.commit(label.plan.added(plan.title), [db.put('item', { id, ...quickPlanRecord(plan, trip.id) })]);
      setAdded((list) => [...list, { key: id, text: quickAddedLine({ kind: 'item', title: plan.title, start_local: plan.start_local }, { categoryName, numberFormat, timeFormat }) }]);
    }
    edit('');
    input.current?.focus();
  };

  // Tab opens the full dialog filled in with the reading.
  const openFull = (): boolean => {
    if (read.kind === 'expense') {
      close();
      expenseDialog.value = { tripId: trip.id, prefill: quickExpensePrefill(read) };
      return true;
    }
    if (read.kind === 'item') {
      const plan = quickAddPlan(read, planContext);
      close();
      itemDialog.value = { tripId: trip.id, day: datePart(plan.start_local), kind: plan.type, prefill: quickPlanPrefill(plan) };
      return true;
    }
    return false;
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.isComposing || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      add();
    } else if (e.key === 'Tab' && !e.shiftKey) {
      if (openFull()) e.preventDefault();
    }
  };

  const pick = (example: string) => {
    edit(example);
    input.current?.focus();
  };

  return (
    <Dialog
      title={QUICK_ADD_DIALOG_TEXT.title}
      width={520}
      onClose={close}
      class="quickadd"
      backdropMessage={QUICK_ADD_TEXT.clickOutside}
      footer={
        <>
          <Button onClick={close}>{QUICK_ADD_DIALOG_TEXT.close}</Button>
          <Button variant="primary" onClick={add} disabled={read.kind === 'none'}>
            {QUICK_ADD_DIALOG_TEXT.add}
          </Button>
        </>
      }
    >
      <p class="muted small quickadd-trip">{trip.name}</p>
      {!introSeen && <p class="quickadd-intro">{QUICK_ADD_DIALOG_TEXT.intro}</p>}
      <Field
        label={QUICK_ADD_DIALOG_TEXT.field}
        error={problem}
        hint={
          <span class={read.kind === 'none' && line.trim() !== '' ? 'quickadd-sentence is-none' : 'quickadd-sentence'} aria-live="polite">
            {sentence}
          </span>
        }
      >
        {(ids) => (
          <input
            ref={input}
            id={ids.id}
            class="input quickadd-input"
            aria-describedby={ids.describedBy}
            aria-invalid={ids.invalid ? 'true' : undefined}
            value={line}
            onInput={(e) => edit(e.currentTarget.value)}
            onKeyDown={onKeyDown}
            data-autofocus
            autoComplete="off"
            spellcheck={false}
          />
        )}
      </Field>
      {added.length > 0 && (
        <section class="quickadd-added" aria-label={QUICK_ADD_DIALOG_TEXT.added}>
          <h3 class="section-title">{QUICK_ADD_DIALOG_TEXT.added}</h3>
          <ul>
            {added.map((a) => (
              <li key={a.key}>{a.text}</li>
            ))}
          </ul>
        </section>
      )}
      <div class="quickadd-examples" role="group" aria-label={QUICK_ADD_DIALOG_TEXT.examples}>
        <span class="muted small">{QUICK_ADD_DIALOG_TEXT.examples}</span>
        {QUICK_ADD_EXAMPLES.map((x) => (
          <button key={x} type="button" class="btn btn-ghost btn-small quickadd-example" onClick={() => pick(x)}>
            {x}
          </button>
        ))}
      </div>
    </Dialog>
  );
}
