// Saving a file the user asked for (a trip's calendar, a trip's expenses as CSV) through the
// platform, and saying what became of it: the file's name once it is saved, nothing when the
// user cancelled the save dialog, the host's sentence when it could not be written.
import { platform } from '../app/platform';
import * as toast from '../app/toasts';
import type { SaveFile } from '../platform';

/** Saves `file` and says so with `saved(name)`; true once the file is saved. Never rejects. */
export async function saveFile(file: SaveFile, saved: (name: string) => string): Promise<boolean> {
  try {
    const outcome = await platform().saveText(file);
    if (!outcome.saved) return false;
    toast.info(saved(outcome.name));
    return true;
  } catch (err) {
    toast.error(err instanceof Error ? err.message : String(err));
    return false;
  }
}
