// Form fields. Every field draws its label, the control, its error sentence (under the field,
// announced, and tied to the control with aria-describedby) and an optional hint.
//
//   <TextField label="Name" value={name} onValue={setName} error={errors.name} />
//   <TextArea label="Notes" value={notes} onValue={setNotes} rows={4} />
//   <NumberField label="Share" value={share} onValue={setShare} min={0} />
//   <SelectField label="Kind" value={kind} onValue={setKind} options={[{ value: 'work', label: 'Work' }]} />
//   <CheckboxField label="Move the plans too" checked={move} onChecked={setMove} />
//   <RadioGroup label="Booked?" value={state} onValue={setState} options={[…]} />
//   <Switch label="Include planned costs" checked={costs} onChecked={setCosts} />
//
// Controls marked invalid carry aria-invalid="true": a `Form` moves the focus to the first of
// them when its submit is refused. `Field` is the frame for any other control (town picker,
// amount, dates): its child function receives the id and describing ids to put on the control.
import type { ComponentChildren, JSX } from 'preact';
import { useUniqueId } from './ids';

export interface FieldIds {
  id: string;
  describedBy: string | undefined;
  invalid: boolean;
}

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  /** An id for the control (default: a generated one). */
  id?: string;
  /** Extra class on the field's frame. */
  class?: string;
  /** Draws the control; receives the id and the describing ids to put on it. */
  children: (ids: FieldIds) => ComponentChildren;
}

/** The describing ids of a control with an optional hint and error. */
function describing(id: string, hint: unknown, error: unknown): string | undefined {
  return [hint ? `${id}-hint` : null, error ? `${id}-error` : null].filter(Boolean).join(' ') || undefined;
}

/** The error sentence under a field (nothing without one). */
export function FieldError({ id, error }: { id: string; error: string | null | undefined }) {
  if (!error) return null;
  return (
    <p class="field-error" id={`${id}-error`} role="alert">
      {error}
    </p>
  );
}

function FieldHint({ id, hint }: { id: string; hint: ComponentChildren }) {
  if (!hint) return null;
  return (
    <p class="field-hint" id={`${id}-hint`}>
      {hint}
    </p>
  );
}

export function Field({ label, hint, error, id: given, class: cls, children }: FieldProps) {
  const generated = useUniqueId();
  const id = given ?? generated;
  return (
    <div class={cls ? `field ${cls}` : 'field'}>
      <label class="field-label" for={id}>
        {label}
      </label>
      {children({ id, describedBy: describing(id, hint, error), invalid: Boolean(error) })}
      <FieldError id={id} error={error} />
      <FieldHint id={id} hint={hint} />
    </div>
  );
}

type InputAttributes = Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'label' | 'value' | 'checked' | 'onChange'>;

function inputClass(cls: unknown, base = 'input'): string {
  return cls ? `${base} ${String(cls)}` : base;
}

export interface TextInputProps extends InputAttributes {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  value?: string;
  /** Called with the text on every keystroke. */
  onValue?: (value: string) => void;
}

/** A one-line text input. */
export function TextField({ label, hint, error, class: cls, id, value, onValue, onInput, ...rest }: TextInputProps) {
  return (
    <Field label={label} hint={hint} error={error ?? null} id={id as string | undefined}>
      {(ids) => (
        <input
          id={ids.id}
          class={inputClass(cls)}
          aria-describedby={ids.describedBy}
          aria-invalid={ids.invalid ? 'true' : undefined}
          value={value}
          onInput={(e) => {
            onValue?.(e.currentTarget.value);
            if (typeof onInput === 'function') onInput(e);
          }}
          {...rest}
        />
      )}
    </Field>
  );
}

export interface TextAreaProps extends Omit<JSX.TextareaHTMLAttributes<HTMLTextAreaElement>, 'label' | 'value' | 'onChange'> {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  value?: string;
  onValue?: (value: string) => void;
}

/** A text area. Enter makes a new line here; it never submits the form. */
export function TextArea({ label, hint, error, class: cls, id, value, onValue, rows = 3, ...rest }: TextAreaProps) {
  return (
    <Field label={label} hint={hint} error={error ?? null} id={id as string | undefined}>
      {(ids) => (
        <textarea
          id={ids.id}
          class={inputClass(cls, 'input textarea')}
          aria-describedby={ids.describedBy}
          aria-invalid={ids.invalid ? 'true' : undefined}
          rows={rows}
          value={value}
          onInput={(e) => onValue?.(e.currentTarget.value)}
          {...rest}
        />
      )}
    </Field>
  );
}

/**
 * A number typed as text (so the form's own check reads it and names the problem); shows the
 * numeric keyboard on phones. `suffix` is a unit drawn after the box ("%", "kg").
 */
export function NumberField({ suffix, class: cls, ...rest }: TextInputProps & { suffix?: string }) {
  if (!suffix) return <TextField inputMode="decimal" autoComplete="off" class={cls} {...rest} />;
  const { label, hint, error, id, value, onValue, ...input } = rest;
  return (
    <Field label={label} hint={hint} error={error ?? null} id={id as string | undefined}>
      {(ids) => (
        <span class="input-with-suffix">
          <input
            id={ids.id}
            class={inputClass(cls)}
            inputMode="decimal"
            autoComplete="off"
            aria-describedby={ids.describedBy}
            aria-invalid={ids.invalid ? 'true' : undefined}
            value={value}
            onInput={(e) => onValue?.(e.currentTarget.value)}
            {...input}
          />
          <span class="input-suffix" aria-hidden="true">
            {suffix}
          </span>
        </span>
      )}
    </Field>
  );
}

export interface Option<V extends string = string> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface OptionGroup<V extends string = string> {
  label: string;
  options: readonly Option<V>[];
}

export interface SelectProps<V extends string = string> {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  id?: string;
  value: V | '';
  onValue: (value: V) => void;
  /** Plain options, or groups drawn as labelled option groups. */
  options: readonly (Option<V> | OptionGroup<V>)[];
  /** A first, empty choice ("Choose…") for a value not chosen yet. */
  placeholder?: string;
  disabled?: boolean;
  class?: string;
}

function isGroup<V extends string>(o: Option<V> | OptionGroup<V>): o is OptionGroup<V> {
  return 'options' in o;
}

/** A drop-down choice. */
export function SelectField<V extends string = string>(props: SelectProps<V>) {
  const { label, hint, error, id, value, onValue, options, placeholder, disabled, class: cls } = props;
  return (
    <Field label={label} hint={hint} error={error ?? null} id={id}>
      {(ids) => (
        <select
          id={ids.id}
          class={inputClass(cls, 'input select')}
          aria-describedby={ids.describedBy}
          aria-invalid={ids.invalid ? 'true' : undefined}
          value={value}
          disabled={disabled}
          onChange={(e) => onValue(e.currentTarget.value as V)}
        >
          {placeholder !== undefined && (
            <option value="" disabled={value !== ''}>
              {placeholder}
            </option>
          )}
          {options.map((o) =>
            isGroup(o) ? (
              <optgroup key={o.label} label={o.label}>
                {o.options.map((x) => (
                  <option key={x.value} value={x.value} disabled={x.disabled}>
                    {x.label}
                  </option>
                ))}
              </optgroup>
            ) : (
              <option key={o.value} value={o.value} disabled={o.disabled}>
                {o.label}
              </option>
            ),
          )}
        </select>
      )}
    </Field>
  );
}

export interface CheckProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  id?: string;
  checked: boolean;
  onChecked: (checked: boolean) => void;
  disabled?: boolean;
  class?: string;
}

/** A check box with its label to the right. */
export function CheckboxField({ label, hint, error, id: given, checked, onChecked, disabled, class: cls }: CheckProps) {
  const generated = useUniqueId();
  const id = given ?? generated;
  return (
    <div class={cls ? `field field-check ${cls}` : 'field field-check'}>
      <label class="check" for={id}>
        <input
          id={id}
          type="checkbox"
          class="check-box"
          checked={checked}
          disabled={disabled}
          aria-describedby={describing(id, hint, error)}
          aria-invalid={error ? 'true' : undefined}
          onChange={(e) => changeTo(e.currentTarget, checked, onChecked)}
        />
        <span class="check-label">{label}</span>
      </label>
      <FieldError id={id} error={error} />
      <FieldHint id={id} hint={hint} />
    </div>
  );
}

/**
 * Hands the wanted state to the owner and shows the state it is given meanwhile: when the owner
 * keeps the old one (a refused permission, a failed save), the next render would not touch an
 * unchanged prop, and the box would show what the user asked for instead of what holds.
 */
function changeTo(box: HTMLInputElement, checked: boolean, onChecked: (on: boolean) => void): void {
  const wanted = box.checked;
  box.checked = checked;
  onChecked(wanted);
}

/** An on/off switch (a check box drawn as a switch, announced as a switch). */
export function Switch({ label, hint, error, id: given, checked, onChecked, disabled, class: cls }: CheckProps) {
  const generated = useUniqueId();
  const id = given ?? generated;
  return (
    <div class={cls ? `field field-check ${cls}` : 'field field-check'}>
      <label class="switch" for={id}>
        <input
          id={id}
          type="checkbox"
          role="switch"
          class="switch-input"
          checked={checked}
          aria-checked={checked ? 'true' : 'false'}
          disabled={disabled}
          aria-describedby={describing(id, hint, error)}
          aria-invalid={error ? 'true' : undefined}
          onChange={(e) => changeTo(e.currentTarget, checked, onChecked)}
        />
        <span class="switch-track" aria-hidden="true">
          <span class="switch-thumb" />
        </span>
        <span class="check-label">{label}</span>
      </label>
      <FieldError id={id} error={error} />
      <FieldHint id={id} hint={hint} />
    </div>
  );
}

export interface RadioOption<V extends string = string> extends Option<V> {
  /** A second line under the option's label. */
  detail?: ComponentChildren;
}

export interface RadioGroupProps<V extends string = string> {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  value: V | '';
  onValue: (value: V) => void;
  options: readonly RadioOption<V>[];
  /** Lays the options out in a row (default: one under the other). */
  inline?: boolean;
  name?: string;
  class?: string;
}

/**
 * One choice of several as radio buttons in a labelled group; arrow keys move between them.
 * With no value chosen yet the first option takes the focus, and carries aria-invalid when
 * the group has an error so a refused submit lands on it.
 */
export function RadioGroup<V extends string = string>(props: RadioGroupProps<V>) {
  const { label, hint, error, value, onValue, options, inline, class: cls } = props;
  const id = useUniqueId();
  const name = props.name ?? id;
  const chosen = options.some((o) => o.value === value);
  return (
    <fieldset
      class={['field', 'radio-group', inline ? 'radio-inline' : '', cls ?? ''].filter(Boolean).join(' ')}
      aria-describedby={describing(id, hint, error)}
    >
      <legend class="field-label">{label}</legend>
      <div class="radio-options">
        {options.map((o, i) => {
          const optionId = `${id}-${i}`;
          const invalid = Boolean(error) && (o.value === value || (!chosen && i === 0));
          return (
            <label class="check radio" key={o.value} for={optionId}>
              <input
                id={optionId}
                type="radio"
                name={name}
                value={o.value}
                checked={o.value === value}
                disabled={o.disabled}
                aria-invalid={invalid ? 'true' : undefined}
                onChange={() => onValue(o.value)}
              />
              <span class="check-label">
                {o.label}
                {o.detail && <span class="check-detail">{o.detail}</span>}
              </span>
            </label>
          );
        })}
      </div>
      <FieldError id={id} error={error} />
      <FieldHint id={id} hint={hint} />
    </fieldset>
  );
}
