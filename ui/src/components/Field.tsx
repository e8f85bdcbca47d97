// A labelled form field with an optional hint and error, wired for screen readers.
import type { ComponentChildren, JSX } from 'preact';
import { useId } from 'preact/hooks';

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null;
  /** Draws the control; receives the id and the describing ids to put on it. */
  children: (ids: { id: string; describedBy: string | undefined; invalid: boolean }) => ComponentChildren;
}

export function Field({ label, hint, error, children }: FieldProps) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const describedBy = [hint ? hintId : null, error ? errorId : null].filter(Boolean).join(' ') || undefined;
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      {children({ id, describedBy, invalid: Boolean(error) })}
      {error && (
        <p class="field-error" id={errorId} role="alert">
          {error}
        </p>
      )}
      {hint && (
        <p class="field-hint" id={hintId}>
          {hint}
        </p>
      )}
    </div>
  );
}

export interface TextInputProps extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'label'> {
  label: ComponentChildren;
  hint?: ComponentChildren;
  error?: string | null;
}

/** A text input inside a Field. */
export function TextField({ label, hint, error, class: cls, ...rest }: TextInputProps) {
  return (
    <Field label={label} hint={hint} error={error ?? null}>
      {({ id, describedBy, invalid }) => (
        <input
          id={id}
          class={cls ? `input ${String(cls)}` : 'input'}
          aria-describedby={describedBy}
          aria-invalid={invalid ? 'true' : undefined}
          {...rest}
        />
      )}
    </Field>
  );
}
