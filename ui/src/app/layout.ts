// Layout flags: narrow window and coarse pointer; the root element's classes follow the state.
import { effect, signal } from '@preact/signals';
import { modalOpen } from './dialogs';

export const NARROW_QUERY = '(max-width: 839px)';
export const TOUCH_QUERY = '(pointer: coarse)';

/** True while the window is 839 px wide or less. */
export const phone = signal(false);
/** True on a coarse pointer (touch). */
export const touch = signal(false);
/** True while the narrow layout shows the trip tab bar. */
export const tabbed = signal(false);

/** Watches the media queries and keeps the root classes; answers the function that stops it. */
export function startLayout(): () => void {
  const narrow = window.matchMedia(NARROW_QUERY);
  const coarse = window.matchMedia(TOUCH_QUERY);
  const update = () => {
    phone.value = narrow.matches;
    touch.value = coarse.matches;
  };
  update();
  narrow.addEventListener('change', update);
  coarse.addEventListener('change', update);
  const root = document.documentElement;
  const stopClasses = effect(() => {
    root.classList.toggle('phone', phone.value);
    root.classList.toggle('modal', modalOpen.value);
    root.classList.toggle('tabbed', phone.value && tabbed.value);
  });
  return () => {
    narrow.removeEventListener('change', update);
    coarse.removeEventListener('change', update);
    stopClasses();
  };
}
