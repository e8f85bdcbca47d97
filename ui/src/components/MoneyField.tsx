// Money fields: a currency picker, and an amount typed as text beside its currency. The form
// reads the text with the domain's amount rules (`parseAmountField`) when it is submitted, so
// "₹1,200", "12,50" and "1200/-" all work and a bad amount gets the domain's own sentence.
//
//   <CurrencyField label="Main currency" value={code} onValue={setCode} first={[home]} />
//   <AmountField label="Cost" text={cost} onText={setCost} currency={cur} onCurrency={setCur}
//                error={errors.cost} first={[main, home]} />
//   <AmountField label="Approximate total cost (optional)" text={t} onText={setT} currency="INR" />
//
// Without `onCurrency` the currency is fixed and shown as its code.
import type { ComponentChildren } from 'preact';
import { useMemo } from 'preact/hooks';
import { currencyChoices, currencyOption, isCurrency } from '../domain/money';
import { Field, FieldError } from './Field';
import { useUniqueId } from './ids';

function CurrencyOptions({ first, value }: { first: readonly string[]; value: string }) {
  const choices = useMemo(() => currencyChoices(value !== '' && isCurrency(value) ? [...first, value] : first), [first.join(','), value]);
  return (
    <>
      {value === '' && <option value="">Choose a currency</option>}
      {value !== '' && !isCurrency(value) && <option value={value}>{value}</option>}
      <optgroup label="Common">
        {choices.common.map((o) => (
          <option key={o.code} value={o.code}>
            {o.label}
          </option>
        ))}
      </optgroup>
      <optgroup label="All currencies">
        {choices.all.map((o) => (
          <option key={o.code} value={o.code}>
            {o.label}
          </option>
        ))}
      </optgroup>
    </>
  );
}

export interface CurrencyFieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  id?: string;
  value: string;
  onValue: (code: string) => void;
  /** Codes listed first under "Common" (the trip's and the home currency). */
  first?: readonly string[];
  disabled?: boolean;
}

/** A currency: the common ones first, then every other code. */
export function CurrencyField({ label, hint, error, id, value, onValue, first = [], disabled }: CurrencyFieldProps) {
  return (
    <Field label={label} hint={hint} error={error} id={id}>
      {(ids) => (
        <select
          id={ids.id}
          class="input select"
          value={value}
          disabled={disabled}
          aria-describedby={ids.describedBy}
          aria-invalid={ids.invalid ? 'true' : undefined}
          onChange={(e) => onValue(e.currentTarget.value)}
        >
          <CurrencyOptions first={first} value={value} />
        </select>
      )}
    </Field>
  );
}

export interface AmountFieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  id?: string;
  /** The amount as typed. */
  text: string;
  onText: (text: string) => void;
  currency: string;
  /** Lets the user change the currency; without it the currency is fixed. */
  onCurrency?: (code: string) => void;
  first?: readonly string[];
  placeholder?: string;
  disabled?: boolean;
}

/** An amount with its currency. */
export function AmountField(props: AmountFieldProps) {
  const { label, hint, error, text, onText, currency, onCurrency, first = [], placeholder, disabled } = props;
  const generated = useUniqueId();
  const id = props.id ?? generated;
  const describedBy = [hint ? `${id}-hint` : null, error ? `${id}-error` : null].filter(Boolean).join(' ') || undefined;
  const currencyName = isCurrency(currency) ? currencyOption(currency).label : currency;
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      <div class="amount">
        {onCurrency ? (
          <select
            class="input select amount-currency"
            aria-label="Currency"
            value={currency}
            disabled={disabled}
            onChange={(e) => onCurrency(e.currentTarget.value)}
          >
            <CurrencyOptions first={first} value={currency} />
          </select>
        ) : (
          <span class="amount-code" title={currencyName}>
            {currency}
          </span>
        )}
        <input
          id={id}
          class="input amount-text"
          inputMode="decimal"
          autoComplete="off"
          value={text}
          placeholder={placeholder}
          disabled={disabled}
          aria-describedby={describedBy}
          aria-invalid={error ? 'true' : undefined}
          onInput={(e) => onText(e.currentTarget.value)}
        />
      </div>
      <FieldError id={id} error={error} />
      {hint && (
        <p class="field-hint" id={`${id}-hint`}>
          {hint}
        </p>
      )}
    </div>
  );
}

