// Saving a trip's expenses as CSV, through the platform like every file the interface makes
// (the window asks where with the system's save dialog; the browser shell downloads it).
import { saveFile } from '../save-file';

export const EXPORT_TEXT = {
  saved: (file: string) => `Saved ${file}.`,
} as const;

/** Saves the CSV text under the offered file name; true once saved. Says what became of it. */
export function saveExpensesCsv(name: string, text: string): Promise<boolean> {
  return saveFile({ defaultName: name, mime: 'text/csv;charset=utf-8', text }, EXPORT_TEXT.saved);
}
