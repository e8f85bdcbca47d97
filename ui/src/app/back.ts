// Back stepping: the phone's back button closes the newest overlay, else steps the route up.
import { route, go, openTrip } from './router';

type CloseHandler = () => void;
const handlers: CloseHandler[] = [];

/** Registers an overlay's close-handler (newest runs first). Answers the unregister function. */
export function registerBack(handler: CloseHandler): () => void {
  handlers.push(handler);
  return () => {
    const i = handlers.lastIndexOf(handler);
    if (i >= 0) handlers.splice(i, 1);
  };
}

/** One back step. Answers false when there was nothing to do (the Trips screen). */
export function stepBack(): boolean {
  const top = handlers[handlers.length - 1];
  if (top) {
    top();
    return true;
  }
  const r = route.value;
  switch (r.name) {
    case 'trips':
      return false;
    case 'trip':
      if (r.tab !== 'overview') openTrip(r.tripId, 'overview');
      else go({ name: 'trips' });
      return true;
    case 'templates':
      if (r.templateId !== undefined) go({ name: 'templates' });
      else go({ name: 'trips' });
      return true;
    default:
      go({ name: 'trips' });
      return true;
  }
}

declare global {
  interface Window {
    /** Called by the phone host on its back button; true when it did something. */
    __trekmoorBack?: () => boolean;
  }
}

/** Exposes the back step to the host. Answers the function that withdraws it. */
export function exposeBack(): () => void {
  window.__trekmoorBack = stepBack;
  return () => {
    if (window.__trekmoorBack === stepBack) delete window.__trekmoorBack;
  };
}
