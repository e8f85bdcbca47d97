// The theme: `system` follows the operating system's colour scheme; `light` and `dark` set the
// root element's data-theme. Before the data is ready the theme is `system`.
import { computed, effect } from '@preact/signals';
import { db } from '../store';

export type Theme = 'system' | 'light' | 'dark';

export const theme = computed<Theme>(() => {
  if (!db.status.ready.value) return 'system';
  const value = db.setting('theme', 'system');
  return value === 'light' || value === 'dark' ? value : 'system';
});

/** Keeps data-theme in step with the setting; answers the function that stops it. */
export function startTheme(root: HTMLElement = document.documentElement): () => void {
  return effect(() => {
    const t = theme.value;
    if (t === 'system') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', t);
  });
}
