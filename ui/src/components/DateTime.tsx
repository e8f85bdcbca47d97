// Date and time fields. Values are the stored local texts: a date 'YYYY-MM-DD', a time 'HH:MM',
// empty when nothing is chosen. The browser's own date and time controls draw them, so the
// keyboard, the calendar pop-up and screen readers work as everywhere else.
//
//   <DateField label="First day" value={start} onValue={setStart} error={errors.start} />
//   <TimeField label="Time" value={time} onValue={setTime} />
//   <DateTimeField label="Starts" date={d} time={t} onValue={(d, t) => …} zone="Asia/Kolkata" />
//   <ZoneField label="Time zone" value={zone} onValue={setZone} zones={zoneList()} />
//
// `onValue` also says whether the control holds a half-typed value (`incomplete`): the control
// then reports '' as its value, and the form can ask for the rest ("Enter both a date and a
// time.") instead of treating the field as empty.
import type { ComponentChildren } from 'preact';

import { Field, FieldError, type Option } from './Field';
import { useUniqueId } from './ids';

export interface Typed {
  /** True when the control holds something the browser cannot read as a whole value yet. */
  incomplete: boolean;
}

function typed(el: HTMLInputElement): Typed {
  return { incomplete: el.value === '' && Boolean(el.validity?.badInput) };
}

interface CommonProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null | undefined;
  id?: string;
  disabled?: boolean;
  class?: string;
}

export interface DateFieldProps extends CommonProps {
  value: string;
  onValue: (value: string, state: Typed) => void;
  /** Earliest and latest dates the calendar offers ('YYYY-MM-DD'). */
  min?: string;
  max?: string;
}

/** A date ('YYYY-MM-DD'). */
export function DateField({ label, hint, error, id, value, onValue, min, max, disabled, class: cls }: DateFieldProps) {
  return (
    <Field label={label} hint={hint} error={error} id={id} class={cls}>
      {(ids) => (
        <input
          id={ids.id}
          type="date"
          class="input input-date"
          value={value}
          min={min}
          max={max}
          disabled={disabled}
          aria-describedby={ids.describedBy}
          aria-invalid={ids.invalid ? 'true' : undefined}
          onInput={(e) => onValue(e.currentTarget.value, typed(e.currentTarget))}
        />
      )}
    </Field>
  );
}

export interface TimeFieldProps extends CommonProps {
  value: string;
  onValue: (value: string, state: Typed) => void;
}

/** A time of day ('HH:MM'). */
export function TimeField({ label, hint, error, id, value, onValue, disabled, class: cls }: TimeFieldProps) {
  return (
    <Field label={label} hint={hint} error={error} id={id} class={cls}>
      {(ids) => (
        <input
          id={ids.id}
          type="time"
          class="input input-time"
          value={value}
          step={60}
          disabled={disabled}
          aria-describedby={ids.describedBy}
          aria-invalid={ids.invalid ? 'true' : undefined}
          onInput={(e) => onValue(e.currentTarget.value, typed(e.currentTarget))}
        />
      )}
    </Field>
  );
}

export interface DateTimeFieldProps extends CommonProps {
  date: string;
  time: string;
  /** Called with both parts whenever either changes; `incomplete` when either is half-typed. */
  onValue: (date: string, time: string, state: Typed) => void;
  /** The zone the time is in, shown after the time ("Asia/Kolkata"), or a text of the caller's own. */
  zone?: ComponentChildren;
  /** Accessible names of the two boxes (default "{label} date", "{label} time"). */
  dateLabel?: string;
  timeLabel?: string;
}

/**
 * A date and a time side by side under one label, with the zone they are in. The first box is
 * the field's labelled control; the time box is named for screen readers.
 */
export function DateTimeField(props: DateTimeFieldProps) {
  const { label, hint, error, date, time, onValue, zone, disabled, class: cls } = props;
  const generated = useUniqueId();
  const id = props.id ?? generated;
  const labelId = `${id}-label`;
  const describedBy = [hint ? `${id}-hint` : null, error ? `${id}-error` : null].filter(Boolean).join(' ') || undefined;
  const invalid = error ? 'true' : undefined;
  const state = { date: { incomplete: false }, time: { incomplete: false } };
  const send = (d: string, t: string, dateEl: HTMLInputElement | null, timeEl: HTMLInputElement | null) => {
    if (dateEl) state.date = typed(dateEl);
    if (timeEl) state.time = typed(timeEl);
    onValue(d, t, { incomplete: state.date.incomplete || state.time.incomplete });
  };
  return (
    <div class={cls ? `field ${cls}` : 'field'} role="group" aria-labelledby={labelId}>
      <label class="field-label" id={labelId} for={id}>
        {label}
      </label>
      <div class="datetime">
        <input
          id={id}
          type="date"
          class="input input-date"
          value={date}
          disabled={disabled}
          aria-label={props.dateLabel}
          aria-describedby={describedBy}
          aria-invalid={invalid}
          onInput={(e) => send(e.currentTarget.value, time, e.currentTarget, null)}
        />
        <input
          type="time"
          class="input input-time"
          value={time}
          step={60}
          disabled={disabled}
          aria-label={props.timeLabel ?? `${typeof label === 'string' ? label : 'The'} time`}
          aria-describedby={describedBy}
          onInput={(e) => send(date, e.currentTarget.value, null, e.currentTarget)}
        />
        {zone && <span class="datetime-zone">{zone}</span>}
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

export interface ZoneFieldProps extends CommonProps {
  value: string;
  onValue: (zone: string) => void;
  /** The zones offered (the domain's zone list); the current value is kept even if missing. */
  zones: readonly string[];
  /** How a zone reads in the list (default its name with underscores as blanks). */
  describe?: (zone: string) => string;
}

/** A time zone chosen from the list. */
export function ZoneField({ label, hint, error, id, value, onValue, zones, describe, disabled, class: cls }: ZoneFieldProps) {
  const show = describe ?? ((z: string) => z.replace(/_/g, ' '));
  const list = value !== '' && !zones.includes(value) ? [value, ...zones] : zones;
  const options: Option[] = list.map((z) => ({ value: z, label: show(z) }));
  return (
    <Field label={label} hint={hint} error={error} id={id} class={cls}>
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
          {value === '' && <option value="">Choose a time zone</option>}
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}
