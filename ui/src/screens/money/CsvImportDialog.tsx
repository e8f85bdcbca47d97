// Importing expenses from a CSV file into a trip: choose the file, check how its columns,
// dates and currencies are read, see what can be added and a sentence for each row that
// can't; nothing is added while a row is refused unless the user chooses to add only the rows
// that can be read. The expenses are added in one commit (one undo).
import { useMemo, useState } from 'preact/hooks';
import { ask } from '../../app/dialogs';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { SelectField } from '../../components/Field';
import { CurrencyField } from '../../components/MoneyField';
import {
  CSV_FIELDS,
  CSV_FIELD_LABELS,
  DATE_ORDERS,
  DATE_ORDER_LABELS,
  checkImport,
  columnProblem,
  guessColumns,
  guessDateOrder,
  importExpenses,
  importSummary,
  readCsv,
  unknownCategoryNote,
  unknownCurrencies,
  type ColumnMap,
  type CsvField,
  type CsvTable,
  type DateOrder,
} from '../../domain/money-csv';
import type { TripRow } from '../../domain/records';
import { db } from '../../store';

export const IMPORT_DIALOG_TEXT = {
  title: 'Import expenses',
  intro: 'A CSV file with a header row, such as one exported from Trekmoor, a spreadsheet, or a group-expense app (Date, Description, Category, Cost, Currency).',
  file: 'CSV file',
  columns: 'Columns',
  notInFile: 'Not in the file',
  dates: 'Dates are written',
  defaultCurrency: 'Currency of rows without one',
  means: (text: string) => `“${text}” means`,
  add: (n: number) => (n === 1 ? 'Add 1 expense' : `Add ${n} expenses`),
  addGood: (n: number) => (n === 1 ? 'Add only the row that can be read' : `Add only the ${n} rows that can be read`),
  confirmTitle: 'Add only the rows that can be read?',
  confirmBody: (good: number, bad: number) =>
    `${good === 1 ? '1 expense' : `${good} expenses`} will be added; ${bad === 1 ? '1 row is' : `${bad} rows are`} left out. You can undo it.`,
  skipped: (n: number) => (n === 1 ? '1 row with neither a date nor an amount (such as a totals line) is left out.' : `${n} rows with neither a date nor an amount (such as totals lines) are left out.`),
  more: (n: number) => `…and ${n} more.`,
  cancel: 'Cancel',
  unreadable: 'This file can’t be read.',
} as const;

const SHOWN_REFUSALS = 50;

export function CsvImportDialog({ trip, onClose }: { trip: TripRow; onClose: () => void }) {
  const [table, setTable] = useState<CsvTable | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [columns, setColumns] = useState<ColumnMap | null>(null);
  const [dateOrder, setDateOrder] = useState<DateOrder>('ymd');
  const [defaultCurrency, setDefaultCurrency] = useState(trip.main_currency);
  const [currencyMap, setCurrencyMap] = useState<Record<string, string>>({});

  const onFile = async (file: File | undefined) => {
    setTable(null);
    setColumns(null);
    setFileError(null);
    if (!file) return;
    let text: string;
    try {
      text = await file.text();
    } catch {
      setFileError(IMPORT_DIALOG_TEXT.unreadable);
      return;
    }
    const read = readCsv(text);
    if (!read.ok) {
      setFileError(read.error);
      return;
    }
    const map = guessColumns(read.table.header, trip.home_currency);
    setTable(read.table);
    setColumns(map);
    setDateOrder(guessDateOrder(read.table, map.date));
    setCurrencyMap({});
  };

  const problem = columns ? columnProblem(columns) : null;
  const unknown = useMemo(() => (table && columns ? unknownCurrencies(table, columns) : []), [table, columns]);
  const check = useMemo(() => {
    if (!table || !columns || problem) return null;
    return checkImport(table, { columns, dateOrder, defaultCurrency, currencyMap }, {
      trip,
      categories: db.all('category'),
      people: db.all('person'),
      links: db.live('trip_traveller'),
    });
  }, [table, columns, problem, dateOrder, defaultCurrency, currencyMap]);

  const add = (onlyGood: boolean) => {
    if (!check) return;
    const result = importExpenses(db, trip, check, onlyGood);
    if (!result.ok) {
      setFileError(result.error);
      return;
    }
    db.commit(result.label, result.changes);
    onClose();
  };

  const columnOptions = (table?.header ?? []).map((h, i) => ({ value: String(i), label: h === '' ? `Column ${i + 1}` : h }));
  const good = check?.good.length ?? 0;
  const bad = check?.refused.length ?? 0;
  const categoryNote = check ? unknownCategoryNote(check.unknownCategories) : null;

  return (
    <Dialog
      title={IMPORT_DIALOG_TEXT.title}
      onClose={onClose}
      width={640}
      footer={
        <>
          <Button onClick={onClose}>{IMPORT_DIALOG_TEXT.cancel}</Button>
          {bad > 0 && good > 0 && (
            <Button
              onClick={() =>
                ask({
                  title: IMPORT_DIALOG_TEXT.confirmTitle,
                  body: IMPORT_DIALOG_TEXT.confirmBody(good, bad),
                  confirmLabel: IMPORT_DIALOG_TEXT.addGood(good),
                  danger: false,
                  run: () => add(true),
                })
              }
            >
              {IMPORT_DIALOG_TEXT.addGood(good)}
            </Button>
          )}
          <Button variant="primary" disabled={!check || bad > 0 || good === 0} onClick={() => add(false)}>
            {IMPORT_DIALOG_TEXT.add(good)}
          </Button>
        </>
      }
    >
      <div class="form-stack">
        <p class="muted">{IMPORT_DIALOG_TEXT.intro}</p>
        <div class="field">
          <label class="field-label" for="money-csv-file">
            {IMPORT_DIALOG_TEXT.file}
          </label>
          <input
            id="money-csv-file"
            class="input"
            type="file"
            accept=".csv,.tsv,.txt,text/csv,text/plain"
            aria-describedby={fileError ? 'money-csv-file-error' : undefined}
            aria-invalid={fileError ? 'true' : undefined}
            onChange={(e) => void onFile(e.currentTarget.files?.[0])}
          />
          {fileError && (
            <p class="field-error" id="money-csv-file-error" role="alert">
              {fileError}
            </p>
          )}
        </div>
        {table && columns && (
          <>
            <fieldset class="field">
              <legend class="field-label">{IMPORT_DIALOG_TEXT.columns}</legend>
              <div class="money-budget-grid">
                {CSV_FIELDS.map((f: CsvField) => (
                  <SelectField
                    key={f}
                    id={`money-import-${f}`}
                    label={CSV_FIELD_LABELS[f]}
                    value={columns[f] === null ? '' : String(columns[f])}
                    onValue={(v) => setColumns({ ...columns, [f]: v === '' ? null : Number(v) })}
                    options={[{ value: '', label: IMPORT_DIALOG_TEXT.notInFile }, ...columnOptions]}
                  />
                ))}
              </div>
              {problem && (
                <p class="field-error" role="alert">
                  {problem}
                </p>
              )}
            </fieldset>
            <div class="form-row">
              <SelectField id="money-import-dates" label={IMPORT_DIALOG_TEXT.dates} value={dateOrder} onValue={(v) => setDateOrder(v as DateOrder)} options={DATE_ORDERS.map((o) => ({ value: o, label: DATE_ORDER_LABELS[o] }))} />
              <CurrencyField id="money-import-currency" label={IMPORT_DIALOG_TEXT.defaultCurrency} value={defaultCurrency} onValue={setDefaultCurrency} first={[trip.main_currency, trip.home_currency]} />
            </div>
            {unknown.map((text) => (
              <CurrencyField
                key={text}
                id={`money-import-means-${[...text].map((ch) => ch.codePointAt(0)!.toString(16)).join('-')}`}
                label={IMPORT_DIALOG_TEXT.means(text)}
                value={currencyMap[text] ?? ''}
                onValue={(code) => setCurrencyMap({ ...currencyMap, [text]: code })}
                first={[trip.main_currency, trip.home_currency]}
              />
            ))}
          </>
        )}
        {check && (
          <div class="money-import-summary" role="status">
            {importSummary(check).map((line) => (
              <p key={line}>{line}</p>
            ))}
            {bad > 0 && (
              <ul class="money-refusals">
                {check.refused.slice(0, SHOWN_REFUSALS).map((r) => (
                  <li key={r.row}>{r.sentence}</li>
                ))}
                {bad > SHOWN_REFUSALS && <li>{IMPORT_DIALOG_TEXT.more(bad - SHOWN_REFUSALS)}</li>}
              </ul>
            )}
            {check.skipped > 0 && <p class="muted">{IMPORT_DIALOG_TEXT.skipped(check.skipped)}</p>}
            {categoryNote && <p class="muted">{categoryNote}</p>}
          </div>
        )}
      </div>
    </Dialog>
  );
}
