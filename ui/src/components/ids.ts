// Element ids for labels, descriptions and ARIA references. Each call site gets an id of its
// own for the life of the component, unique in the whole document: dialogs are drawn through
// a portal, a separate tree in which the framework's own ids start again and so repeat ids of
// the page (a label would then name another control).
import { useState } from 'preact/hooks';

let next = 0;

/** A new id, unique in this page. */
export function uniqueId(prefix = 'tm'): string {
  next += 1;
  return `${prefix}-${next}`;
}

/** An id that stays the same for the life of the component and is unique in this page. */
export function useUniqueId(prefix = 'tm'): string {
  const [id] = useState(() => uniqueId(prefix));
  return id;
}
