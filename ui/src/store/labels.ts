// Texts of the record store, and the change labels it re-exports for the screens (the labels
// themselves live beside the rules that make the changes).
export { announce, label } from '../domain/labels';

/** Texts the store itself shows. */
export const storeText = {
  undid: (label: string) => `Undid: ${label}`,
  redid: (label: string) => `Redid: ${label}`,
  saveFailed: (message: string) => `Couldn't save the change: ${message}`,
  lostContact: 'Trekmoor lost contact with its data file. Restart the app.',
  otherChanges: 'Other changes were made after this. Press Ctrl+Z to step back through them.',
  undo: 'Undo',
  missing: (table: string, id: string) => `Missing ${table} ${id}`,
} as const;
