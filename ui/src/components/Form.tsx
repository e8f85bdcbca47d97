// Forms. `Form` is a <form> whose submit runs `onSubmit`; Enter in a one-line field submits it
// (never in a text area, a button or a list that uses Enter itself). When `onSubmit` answers
// false (or a promise of false), the focus moves to the first control marked invalid, which is
// the field whose sentence the user should read first.
//
//   const [errors, setErrors] = useState<FieldErrors>({});
//   <Form onSubmit={() => { const e = check(); setErrors(e); if (hasErrors(e)) return false; save(); }}>
//     <TextField label="Name" value={name} onValue={setName} error={errors.name} />
//   </Form>
//
// `FormDialog` is the same form inside the dialog frame: the title, the fields, Cancel and the
// submit button (which sits in the frame's footer and still submits the form); Esc and the
// close button close it through the frame. `FormError` shows a failure of the whole form
// (the host's sentence when saving failed) above the buttons.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Button } from './Button';
import { Dialog } from './Dialog';
import { useUniqueId } from './ids';

/** Field name → its sentence, or nothing when the field is fine. */
export type FieldErrors = Readonly<Record<string, string | null | undefined>>;

/** True when any field has a sentence. */
export function hasErrors(errors: FieldErrors): boolean {
  return Object.values(errors).some((e) => typeof e === 'string' && e !== '');
}

/** What `onSubmit` answers: false refuses the submit (the first bad field takes the focus). */
export type SubmitResult = void | boolean | Promise<void | boolean>;

/** Moves the focus to the first control marked invalid inside `root`; answers whether there was one. */
export function focusFirstInvalid(root: ParentNode): boolean {
  const bad = root.querySelector<HTMLElement>('[aria-invalid="true"]:not([disabled])');
  if (!bad) return false;
  bad.focus();
  if (bad instanceof HTMLInputElement && bad.type !== 'checkbox' && bad.type !== 'radio') bad.select?.();
  return true;
}

// Controls in which Enter means something else than "submit".
const OWN_ENTER = 'textarea, button, select, a, [role="combobox"][aria-expanded="true"], [data-own-enter]';

export interface FormProps {
  onSubmit: () => SubmitResult;
  children?: ComponentChildren;
  id?: string;
  class?: string;
  /** Accessible name of the form (when it is not inside a titled dialog). */
  label?: string;
}

export function Form({ onSubmit, children, id, class: cls, label }: FormProps) {
  const form = useRef<HTMLFormElement>(null);
  const [refused, setRefused] = useState(0);
  const busy = useRef(false);

  // After a refused submit has re-rendered with its sentences, the first bad field takes the focus.
  useEffect(() => {
    if (refused > 0 && form.current) focusFirstInvalid(form.current);
  }, [refused]);

  const submit = async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      const answer = await onSubmit();
      if (answer === false) setRefused((n) => n + 1);
    } finally {
      busy.current = false;
    }
  };

  return (
    <form
      ref={form}
      id={id}
      class={cls}
      aria-label={label}
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' || e.defaultPrevented || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey || e.isComposing) return;
        const target = e.target;
        if (!(target instanceof HTMLElement) || target.closest(OWN_ENTER)) return;
        if (target instanceof HTMLInputElement && (target.type === 'checkbox' || target.type === 'radio')) return;
        e.preventDefault();
        void submit();
      }}
    >
      {children}
    </form>
  );
}

/** A failure of the whole form, shown above the buttons. */
export function FormError({ error }: { error: string | null | undefined }) {
  if (!error) return null;
  return (
    <p class="form-error" role="alert">
      {error}
    </p>
  );
}

export interface FormDialogProps {
  title: ComponentChildren;
  /** The submit button's words ("Create trip", "Save changes"). */
  submitLabel: string;
  onSubmit: () => SubmitResult;
  onClose: () => void;
  width?: number;
  children?: ComponentChildren;
  /** Buttons before Cancel (for example a danger action at the left). */
  extraButtons?: ComponentChildren;
  /** The failure of the whole form. */
  error?: string | null;
  /** Disables the submit button. */
  submitDisabled?: boolean;
  cancelLabel?: string;
  class?: string;
  describedBy?: string;
}

export function FormDialog(props: FormDialogProps) {
  const { title, submitLabel, onSubmit, onClose, width, children, extraButtons, error, submitDisabled, cancelLabel = 'Cancel' } = props;
  const formId = useUniqueId();
  return (
    <Dialog
      title={title}
      width={width}
      onClose={onClose}
      class={props.class}
      describedBy={props.describedBy}
      footer={
        <>
          {extraButtons}
          <Button onClick={onClose}>{cancelLabel}</Button>
          <Button type="submit" variant="primary" form={formId} disabled={submitDisabled}>
            {submitLabel}
          </Button>
        </>
      }
    >
      <Form id={formId} onSubmit={onSubmit} class="form-stack">
        {children}
        <FormError error={error} />
      </Form>
    </Dialog>
  );
}
