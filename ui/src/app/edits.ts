// Committing the result of a domain operation: an accepted edit becomes one undoable entry
// (announced with its own text when it has one); a refused one hands its sentences to the form.
import type { Edit, Refused } from '../domain/edits';
import { db, type Entry } from '../store';

/** Commits an accepted edit as one undoable entry. */
export function commitEdit(edit: Edit): Entry | null {
  return db.commit(edit.label, edit.changes, edit.announce !== undefined ? { announce: edit.announce } : {});
}

/**
 * A form's save: a refused edit shows its field sentences (none when it has only one sentence
 * for the whole form) and answers false; an accepted one is committed and answers true.
 */
export function saveEdit<E extends Edit, F>(result: E | (Refused & { errors?: F }), showErrors: (errors: F) => void): result is E {
  if (!result.ok) {
    showErrors(('errors' in result && result.errors !== undefined ? result.errors : {}) as F);
    return false;
  }
  commitEdit(result);
  return true;
}
