// Normalised place names, shared by the town search and the script that builds the town list.

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const ASCII_ONLY = /^[\u0000-\u007f]*$/;
const NOT_ALNUM = /[^a-z0-9]+/g;

/**
 * A name as search compares it: accents decomposed and their marks dropped, lower case, every
 * run of characters other than a-z and 0-9 turned into one blank, trimmed.
 * "Zürich" → "zurich", "Sant Julià de Lòria" → "sant julia de loria", "St. John's" → "st john s".
 */
export function normalizeName(name: string): string {
  // Most names are plain ASCII, which decomposition leaves as it is.
  const base = ASCII_ONLY.test(name) ? name : name.normalize('NFD').replace(COMBINING_MARKS, '');
  return base.toLowerCase().replace(NOT_ALNUM, ' ').trim();
}

/**
 * Score of a normalised name against a normalised query: 3 when equal, 2 when the name starts
 * with the query, 1 when a later word starts with it, else 0.
 */
export function nameScore(name: string, query: string): number {
  if (query === '') return 0;
  if (name === query) return 3;
  if (name.startsWith(query)) return 2;
  return name.includes(' ' + query) ? 1 : 0;
}
