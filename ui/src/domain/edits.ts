// What the planning operations hand back: the record changes of one user action, with the
// change-log label (and, for some, the longer toast) the store commits them under.
//
// Operations build their changes with the record store's own builders (`put`, `patch`,
// `softDelete`), so each change carries the before state the store holds; nothing is
// committed or written until the caller passes the edit to `commit`:
//
//   const edit = saveExpense(db, ...);
//   if (edit.ok) db.commit(edit.label, edit.changes, { announce: edit.announce });

import type { Change } from './changes';
import type { RowOf, TableName } from './records';

/** The part of the record store that builds changes (the store itself satisfies it). */
export interface ChangeMaker {
  put<T extends TableName>(table: T, record: Partial<RowOf[T]> & { id: string }): Change;
  patch<T extends TableName>(table: T, id: string, fields: Partial<RowOf[T]>): Change;
  softDelete(table: TableName, id: string): Change;
  /** A new record id. */
  newId(): string;
}

/** The changes of one action, ready for `commit(label, changes, { announce })`. */
export interface Edit {
  ok: true;
  label: string;
  changes: Change[];
  /** The operation's own toast, shown with the Undo action instead of the label. */
  announce?: string;
}

/** An action refused with one sentence to show (under its field or in the dialog). */
export interface Refused {
  ok: false;
  error: string;
}

export type EditResult<Extra = object> = (Edit & Extra) | Refused;

/** A refusal. */
export function refuse(error: string): Refused {
  return { ok: false, error };
}

/** An edit. */
export function edit(label: string, changes: Change[], announce?: string): Edit {
  return announce === undefined ? { ok: true, label, changes } : { ok: true, label, changes, announce };
}

/** Field name → message, for forms that show every problem under its own field. */
export type FieldErrors<F extends string> = Partial<Record<F, string>>;

/** The first message of a form's problems, in the order the fields are checked. */
export function firstError<F extends string>(errors: FieldErrors<F>, order: readonly F[]): string | null {
  for (const f of order) {
    const e = errors[f];
    if (e !== undefined) return e;
  }
  return null;
}
