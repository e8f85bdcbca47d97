// The Money tab: the trip's totals and budget, the lines per category (each a filter of the
// expense list), the expenses by day, what is still to pay, who owes whom, cash and forex, and
// what is not counted. Figures come from the memoised money of the trip.
import { commitEdit } from '../../app/edits';
import { useEffect, useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { expenseDialog, fabAction, forexDialog } from '../../app/dialogs';
import { openTrip, type TripRoute } from '../../app/router';
import { Button } from '../../components/Button';
import { SelectField } from '../../components/Field';
import { Icon, isIcon } from '../../components/icons';
import { WindowedList } from '../../components/Lists';
import { Menu } from '../../components/Menu';
import { FOREX_FORM_LABELS, METHOD_LABELS } from '../../domain/money';
import { FILTER_AFTER, FILTER_BEFORE, FILTER_NONE, FILTER_TEXT, filterLabel, type ExpenseListRow } from '../../domain/money-charts';
import { csvFileName, expensesCsv } from '../../domain/money-csv';
import { deleteExpense, markPaid } from '../../domain/money-edits';
import {
  categoryLineTexts,
  daysLeft,
  debtExplanation,
  debtLines,
  expensePeople,
  forexLeftText,
  perPersonExplanation,
  spendPerDay,
  toPayText,
  type TripMoney,
} from '../../domain/money-trip';
import type { ItemRow, TripRow } from '../../domain/records';
import { dayText } from '../../domain/time';
import { db } from '../../store';
import { CsvImportDialog } from './CsvImportDialog';
import { saveExpensesCsv } from './files';
import { BudgetDialog, CategoryBudgetsDialog, PaymentDialog, RatesDialog } from './MoneyDialogs';
import { categories, categoryOf, expenseListRows, forexModel, money, moneyModel, notesModel, numberFormat, tripLists } from './model';
import './money.css';

export const MONEY_TEXT = {
  addExpense: 'Add expense',
  forexBought: 'Forex bought',
  more: 'More money actions',
  budget: 'Trip budget',
  categoryBudgets: 'Category budgets',
  rates: 'Exchange rates',
  exportCsv: 'Export expenses (CSV)',
  importCsv: 'Import expenses (CSV)',
  total: 'Trip cost',
  paid: 'Paid',
  toPay: 'To pay',
  spent: 'Spent',
  perPerson: 'Per person',
  howWorkedOut: 'How is this worked out?',
  noBudget: 'No budget yet',
  setBudget: 'Set a budget',
  budgetOf: (amount: string) => `Budget ${amount}`,
  left: (amount: string) => `${amount} left`,
  over: (amount: string) => `${amount} over budget`,
  daysLeft: (n: number) => (n === 1 ? '1 day left' : `${n} days left`),
  perDay: (amount: string) => `${amount} a day to spend`,
  categoriesTitle: 'By category',
  showIn: 'Show expenses in',
  expensesTitle: 'Expenses',
  filter: 'Show',
  noExpenses: 'No expenses yet. Add what you spend as you go.',
  noMatch: 'No expenses here.',
  notCounted: 'Not counted',
  refund: 'Refund',
  forEveryone: 'for everyone',
  forPeople: (names: string) => `for ${names}`,
  paidBy: (name: string) => `paid by ${name}`,
  edit: 'Edit',
  delete: 'Delete',
  toPayTitle: 'Still to pay',
  recordPayment: 'Record a payment',
  markPaid: 'Mark as paid',
  nothingToPay: 'Nothing left to pay.',
  owesTitle: 'Who owes whom',
  forexTitle: 'Cash and forex',
  noForex: 'No forex bought for this trip.',
  bought: (amount: string, paid: string) => `Bought ${amount} for ${paid}`,
  spentOf: (amount: string) => `spent ${amount}`,
  notCountedTitle: 'Not counted yet',
  plansNotCounted: 'Plans whose cost can’t be converted',
  expensesNotCounted: 'Expenses without an amount at home',
  notesTitle: 'To make the figures complete',
  allExpenses: FILTER_TEXT.all,
  removed: '(removed)',
} as const;

const ROW_HEIGHT = 64;
// Rows drawn beyond each edge of the view: each row has three icons and two buttons, so a few
// rows are enough to scroll into without drawing a screenful nobody sees.
const OVERSCAN = 3;

type Open =
  | { kind: 'budget' }
  | { kind: 'categories' }
  | { kind: 'rates' }
  | { kind: 'import' }
  | { kind: 'payment'; plan: ItemRow }
  | null;

export function MoneyTab({ r }: { r: TripRoute }) {
  const model = moneyModel(r.tripId).value;
  const [open, setOpen] = useState<Open>(null);
  // The narrow layout's floating button adds an expense while this tab is open.
  useEffect(() => {
    fabAction.value = { label: MONEY_TEXT.addExpense, icon: 'plus', run: () => (expenseDialog.value = { tripId: r.tripId }) };
    return () => {
      fabAction.value = null;
    };
  }, [r.tripId]);
  if (!model) return null;
  const { trip, money: m } = model;
  const addExpense = () => (expenseDialog.value = { tripId: trip.id });
  const addForex = () => (forexDialog.value = { tripId: trip.id });
  const exportCsv = () => {
    const text = expensesCsv({
      trip,
      expenses: tripLists(trip.id).expenses.value,
      categories: db.all('category'),
      people: db.all('person'),
      links: db.live('trip_traveller'),
      rates: db.live('rate'),
      forex: db.live('forex'),
    });
    void saveExpensesCsv(csvFileName(trip.name), text);
  };
  const close = () => setOpen(null);
  return (
    <div class="money">
      <div class="money-actions">
        <Button variant="primary" icon="plus" onClick={addExpense}>
          {MONEY_TEXT.addExpense}
        </Button>
        <Button icon="wallet" onClick={addForex}>
          {MONEY_TEXT.forexBought}
        </Button>
        <Button onClick={() => setOpen({ kind: 'budget' })}>{MONEY_TEXT.budget}</Button>
        <Menu
          label={MONEY_TEXT.more}
          items={[
            { label: MONEY_TEXT.categoryBudgets, run: () => setOpen({ kind: 'categories' }) },
            { label: MONEY_TEXT.rates, run: () => setOpen({ kind: 'rates' }) },
            null,
            { label: MONEY_TEXT.exportCsv, run: exportCsv },
            { label: MONEY_TEXT.importCsv, run: () => setOpen({ kind: 'import' }) },
          ]}
        />
      </div>
      <Figures trip={trip} m={m} onBudget={() => setOpen({ kind: 'budget' })} />
      <Categories trip={trip} m={m} filter={r.filterCat} />
      <Expenses trip={trip} m={m} filter={r.filterCat} onAdd={addExpense} />
      <ToPay m={m} onPayment={(plan) => setOpen({ kind: 'payment', plan })} />
      <Owes m={m} />
      <Forex trip={trip} onAdd={addForex} />
      <NotCounted trip={trip} m={m} />
      {open?.kind === 'budget' && <BudgetDialog trip={trip} onClose={close} />}
      {open?.kind === 'categories' && <CategoryBudgetsDialog trip={trip} onClose={close} />}
      {open?.kind === 'rates' && <RatesDialog trip={trip} onClose={close} onForex={addForex} />}
      {open?.kind === 'import' && <CsvImportDialog trip={trip} onClose={close} />}
      {open?.kind === 'payment' && <PaymentDialog plan={open.plan} onClose={close} />}
    </div>
  );
}

function Figure({ label, value, detail }: { label: string; value: string; detail?: string | null }) {
  return (
    <div class="money-figure">
      <dt>{label}</dt>
      <dd>
        <span class="money-figure-value">{value}</span>
        {detail && <span class="money-figure-detail">{detail}</span>}
      </dd>
    </div>
  );
}

function Figures({ trip, m, onBudget }: { trip: TripRow; m: TripMoney; onBudget: () => void }) {
  const [explain, setExplain] = useState(false);
  const home = m.home;
  const f = (x: number) => money(x, home);
  const days = daysLeft(trip, today.value);
  const perDay = spendPerDay(m, trip, today.value);
  const explanation = perPersonExplanation(m, numberFormat.value);
  return (
    <section class="card money-figures" aria-labelledby="money-figures-title">
      <h2 id="money-figures-title" class="visually-hidden">
        Totals
      </h2>
      <dl class="money-figure-row">
        <Figure label={MONEY_TEXT.total} value={f(m.total)} />
        <Figure label={MONEY_TEXT.paid} value={f(m.paid)} />
        <Figure label={MONEY_TEXT.toPay} value={f(m.toPay)} />
        <Figure label={MONEY_TEXT.spent} value={f(m.spent)} />
        <Figure label={MONEY_TEXT.perPerson} value={m.perPerson === null ? '—' : f(m.perPerson)} />
      </dl>
      <div class="money-budget-line">
        {m.budget === null ? (
          <>
            <span>{MONEY_TEXT.noBudget}</span>
            <Button size="small" onClick={onBudget}>
              {MONEY_TEXT.setBudget}
            </Button>
          </>
        ) : (
          <>
            <span>{MONEY_TEXT.budgetOf(f(m.budget))}</span>
            <span class={m.left !== null && m.left < 0 ? 'money-over' : 'money-under'}>
              {m.left !== null && m.left < 0 ? MONEY_TEXT.over(f(-m.left)) : MONEY_TEXT.left(f(m.left ?? 0))}
            </span>
            <meter class="money-meter" min={0} max={Math.max(m.budget, 1)} value={Math.min(m.total, Math.max(m.budget, 1))} aria-label="Budget used" />
          </>
        )}
        {days !== null && <span>{MONEY_TEXT.daysLeft(days)}</span>}
        {perDay !== null && <span>{MONEY_TEXT.perDay(f(perDay))}</span>}
      </div>
      <button type="button" class="btn btn-ghost btn-small" aria-expanded={explain} aria-controls="money-per-person" onClick={() => setExplain(!explain)}>
        {MONEY_TEXT.howWorkedOut}
      </button>
      {explain && (
        <div id="money-per-person" class="money-explain">
          <p>
            <strong>{explanation.title}</strong>
          </p>
          {explanation.lines.map((l) => (
            <p key={l}>{l}</p>
          ))}
        </div>
      )}
    </section>
  );
}

/** A category's icon in its colour; named for screen readers unless the text beside it names it. */
function CategoryIcon({ id, size = 18, decorative = false }: { id: string; size?: number; decorative?: boolean }) {
  const c = categoryOf(id);
  const icon = c && isIcon(c.icon) ? c.icon : 'dots';
  return (
    <span class="money-cat-icon" style={c ? { color: c.color } : undefined}>
      <Icon name={icon} size={size} label={decorative ? undefined : (c?.name ?? 'Unknown category')} />
    </span>
  );
}

function Categories({ trip, m, filter }: { trip: TripRow; m: TripMoney; filter: string | undefined }) {
  if (m.categories.length === 0) return null;
  return (
    <section class="card" aria-labelledby="money-cat-title">
      <h2 id="money-cat-title" class="section-title">
        {MONEY_TEXT.categoriesTitle}
      </h2>
      <ul class="money-cat-list">
        {m.categories.map((line) => {
          const t = categoryLineTexts(line, m, numberFormat.value);
          const name = line.category?.name ?? 'Unknown category';
          const share = m.total > 0 ? Math.max(0, Math.min(100, (line.total / m.total) * 100)) : 0;
          const over = line.budget !== null && line.total > line.budget;
          return (
            <li key={line.id}>
              <button
                type="button"
                class="money-cat"
                aria-pressed={filter === line.id}
                onClick={() => openTrip(trip.id, 'money', filter === line.id ? {} : { filterCat: line.id })}
              >
                <CategoryIcon id={line.id} decorative />
                <span class="money-cat-name">
                  <span class="visually-hidden">{MONEY_TEXT.showIn} </span>
                  {name}
                </span>
                <span class="money-cat-amount">{money(line.total, m.home)}</span>
                <span class="money-cat-percent">{t.percent}</span>
                <span class="money-cat-bar" aria-hidden="true">
                  <span style={{ width: `${share}%`, background: line.category?.color ?? undefined }} />
                </span>
                <span class="money-cat-detail">
                  {t.toPay}
                  {t.budget && <span class={over ? 'money-over' : 'money-under'}> · {t.budget}</span>}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function Expenses({ trip, m, filter, onAdd }: { trip: TripRow; m: TripMoney; filter: string | undefined; onAdd: () => void }) {
  const rows = expenseListRows(trip.id, filter).value;
  const all = tripLists(trip.id).expenses.value.length;
  const names = new Map(m.travellers.map((t) => [t.person.id, t.person.name]));
  const ids = m.travellers.map((t) => t.person.id);
  const used = new Set(tripLists(trip.id).expenses.value.map((e) => e.category_id));
  const options = [
    { value: '', label: MONEY_TEXT.allExpenses },
    ...categories.value.filter((c) => c.deleted_at === null || used.has(c.id)).map((c) => ({ value: c.id, label: c.name })),
    { value: FILTER_BEFORE, label: FILTER_TEXT.before },
    { value: FILTER_AFTER, label: FILTER_TEXT.after },
    { value: FILTER_NONE, label: FILTER_TEXT.none },
  ];
  if (filter && !options.some((o) => o.value === filter)) options.push({ value: filter, label: filterLabel(filter, categories.value) });
  const remove = (id: string) => {
    const result = deleteExpense(db, { id });
    if (result.ok) commitEdit(result);
  };
  const row = (item: ExpenseListRow) => {
    if (item.kind === 'day') {
      return (
        <div class="money-day">
          <h3 class="money-day-title">{item.day.label}</h3>
          <span class="money-day-total">{money(item.day.total, m.home)}</span>
        </div>
      );
    }
    const { expense: e, value, refund } = item.line;
    const c = categoryOf(e.category_id);
    const whom = e.for_whom === null || e.for_whom === '' ? MONEY_TEXT.forEveryone : MONEY_TEXT.forPeople(expensePeople(e.for_whom, ids).map((id) => names.get(id) ?? '').join(', '));
    const meta = [METHOD_LABELS[e.method] ?? e.method, e.paid_by && names.has(e.paid_by) ? MONEY_TEXT.paidBy(names.get(e.paid_by)!) : null, ids.length > 1 ? whom : null]
      .filter(Boolean)
      .join(' · ');
    return (
      <div class="money-expense">
        <CategoryIcon id={e.category_id} />
        <div class="money-expense-main">
          <span class="money-expense-title">{e.note || c?.name || 'Expense'}</span>
          <span class="money-expense-meta">
            {refund && <span class="badge">{MONEY_TEXT.refund}</span>}
            {value === null && <span class="badge money-badge-warn">{MONEY_TEXT.notCounted}</span>}
            {meta}
          </span>
        </div>
        <div class="money-expense-amount">
          <span>{money(e.amount_minor, e.currency)}</span>
          {e.currency !== m.home && value !== null && <span class="money-expense-home">{money(value, m.home)}</span>}
        </div>
        <span class="money-expense-actions">
          <Button size="small" variant="ghost" icon="edit" iconOnly label={`${MONEY_TEXT.edit} ${e.note || c?.name || 'expense'}, ${dayText(e.date)}`} onClick={() => (expenseDialog.value = { tripId: trip.id, expenseId: e.id })} />
          <Button size="small" variant="quiet-danger" icon="trash" iconOnly label={`${MONEY_TEXT.delete} ${e.note || c?.name || 'expense'}, ${dayText(e.date)}`} onClick={() => remove(e.id)} />
        </span>
      </div>
    );
  };
  return (
    <section class="card" aria-labelledby="money-expenses-title">
      <div class="money-section-head">
        <h2 id="money-expenses-title" class="section-title">
          {MONEY_TEXT.expensesTitle}
        </h2>
        <SelectField
          class="money-filter"
          label={MONEY_TEXT.filter}
          value={filter ?? ''}
          onValue={(v) => openTrip(trip.id, 'money', v === '' ? {} : { filterCat: v })}
          options={options}
        />
      </div>
      {all === 0 ? (
        <div class="list-empty">
          <p>{MONEY_TEXT.noExpenses}</p>
          <Button icon="plus" onClick={onAdd}>
            {MONEY_TEXT.addExpense}
          </Button>
        </div>
      ) : (
        <WindowedList
          label={`${MONEY_TEXT.expensesTitle}: ${filterLabel(filter, categories.value)}`}
          items={rows}
          rowHeight={ROW_HEIGHT}
          overscan={OVERSCAN}
          rowKey={(x) => (x.kind === 'day' ? `d${x.day.date}` : x.line.expense.id)}
          row={row}
          empty={<p>{MONEY_TEXT.noMatch}</p>}
        />
      )}
    </section>
  );
}

function ToPay({ m, onPayment }: { m: TripMoney; onPayment: (plan: ItemRow) => void }) {
  if (m.toPayList.length === 0) return null;
  return (
    <section class="card" aria-labelledby="money-topay-title">
      <h2 id="money-topay-title" class="section-title">
        {MONEY_TEXT.toPayTitle}
      </h2>
      <ul class="list">
        {m.toPayList.map((entry) => (
          <li key={entry.plan.id} class="list-row money-topay">
            <div class="list-main">
              <strong>{entry.plan.title}</strong>
              <span class="muted">{toPayText(entry, today.value, numberFormat.value)}</span>
            </div>
            <span class="money-topay-rest">{money(entry.rest, m.home)}</span>
            <span class="list-actions">
              {entry.state === 'balance' && (
                <Button size="small" onClick={() => onPayment(entry.plan)}>
                  {MONEY_TEXT.recordPayment}
                </Button>
              )}
              <Button
                size="small"
                onClick={() => {
                  const result = markPaid(db, entry.plan);
                  if (result.ok) db.commit(result.label, result.changes);
                }}
              >
                {MONEY_TEXT.markPaid}
              </Button>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function Owes({ m }: { m: TripMoney }) {
  if (m.travellers.length < 2) return null;
  return (
    <section class="card" aria-labelledby="money-owes-title">
      <h2 id="money-owes-title" class="section-title">
        {MONEY_TEXT.owesTitle}
      </h2>
      <ul class="money-plain-list">
        {debtLines(m, numberFormat.value).map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      {debtExplanation(m, numberFormat.value).map((line) => (
        <p key={line} class="muted small">
          {line}
        </p>
      ))}
    </section>
  );
}

function Forex({ trip, onAdd }: { trip: TripRow; onAdd: () => void }) {
  const balances = forexModel(trip.id).value;
  const purchases = tripLists(trip.id).forex.value;
  return (
    <section class="card" aria-labelledby="money-forex-title">
      <div class="money-section-head">
        <h2 id="money-forex-title" class="section-title">
          {MONEY_TEXT.forexTitle}
        </h2>
        <Button size="small" icon="plus" onClick={onAdd}>
          {MONEY_TEXT.forexBought}
        </Button>
      </div>
      {balances.length === 0 ? (
        <p class="muted">{MONEY_TEXT.noForex}</p>
      ) : (
        <ul class="money-plain-list">
          {balances.map((b) => (
            <li key={`${b.currency} ${b.form}`}>
              <strong>
                {b.currency} · {FOREX_FORM_LABELS[b.form]}
              </strong>
              {': '}
              {forexLeftText(b, numberFormat.value)}
              <span class="muted">
                {' '}
                ({MONEY_TEXT.bought(money(b.bought, b.currency), money(b.paidHome, trip.home_currency))}, {MONEY_TEXT.spentOf(money(b.spent, b.currency))})
              </span>
            </li>
          ))}
        </ul>
      )}
      {purchases.length > 0 && (
        <ul class="list">
          {[...purchases]
            .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0))
            .map((f) => (
              <li key={f.id} class="list-row">
                <div class="list-main">
                  <span>
                    {money(f.foreign_minor, f.currency)} · {FOREX_FORM_LABELS[f.form]}
                  </span>
                  <span class="muted">
                    {dayText(f.date)} · {money(f.home_minor, trip.home_currency)}
                    {f.note ? ` · ${f.note}` : ''}
                  </span>
                </div>
                <span class="list-actions">
                  <Button size="small" variant="ghost" icon="edit" iconOnly label={`${MONEY_TEXT.edit} forex purchase ${money(f.foreign_minor, f.currency)}, ${dayText(f.date)}`} onClick={() => (forexDialog.value = { tripId: trip.id, forexId: f.id })} />
                </span>
              </li>
            ))}
        </ul>
      )}
    </section>
  );
}

function NotCounted({ trip, m }: { trip: TripRow; m: TripMoney }) {
  const notes = notesModel(trip.id).value;
  if (notes.length === 0 && m.notCounted.length === 0 && m.plansNotCounted.length === 0) return null;
  return (
    <section class="card" aria-labelledby="money-notes-title">
      <h2 id="money-notes-title" class="section-title">
        {MONEY_TEXT.notesTitle}
      </h2>
      {notes.length > 0 && (
        <ul class="money-plain-list">
          {notes.map((n) => (
            <li key={n}>
              <Icon name="alert" size={16} /> {n}
            </li>
          ))}
        </ul>
      )}
      {m.notCounted.length > 0 && (
        <>
          <h3 class="money-sub">{MONEY_TEXT.expensesNotCounted}</h3>
          <ul class="money-plain-list">
            {m.notCounted.map((e) => (
              <li key={e.id}>
                <button type="button" class="link-button" onClick={() => (expenseDialog.value = { tripId: trip.id, expenseId: e.id })}>
                  {money(e.amount_minor, e.currency)} · {e.note || categoryOf(e.category_id)?.name || 'Expense'} · {dayText(e.date)}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      {m.plansNotCounted.length > 0 && (
        <>
          <h3 class="money-sub">{MONEY_TEXT.plansNotCounted}</h3>
          <ul class="money-plain-list">
            {m.plansNotCounted.map((p) => (
              <li key={p.id}>
                {p.title} · {p.planned_minor !== null && p.planned_currency ? money(p.planned_minor, p.planned_currency) : ''} · {dayText(p.start_local)}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
