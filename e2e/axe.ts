// Accessibility check for the browser tests: runs axe-core on the page as it is now, in the
// light and the dark theme, and fails on any serious or critical violation.
//
//   await expectAccessible(page, 'Trips screen');            // both themes
//   await expectAccessible(page, 'Trip dialog', { themes: ['dark'] });
import AxeBuilder from '@axe-core/playwright';
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

export type ThemeName = 'light' | 'dark';

export interface AccessibleOptions {
  /** The themes to check in (both by default). The page's theme is restored afterwards. */
  themes?: ThemeName[];
  /** CSS selectors to leave out (for example a third-party canvas). */
  exclude?: string[];
}

interface Finding {
  id: string;
  impact: string | null | undefined;
  help: string;
  targets: string[];
}

async function findings(page: Page, exclude: string[]): Promise<Finding[]> {
  let builder = new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']);
  for (const selector of exclude) builder = builder.exclude(selector);
  const result = await builder.analyze();
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      targets: v.nodes.slice(0, 5).map((n) => n.target.join(' ')),
    }));
}

/** Checks the page in each theme (through data-theme, as the theme setting does) and expects no serious or critical violation. */
export async function expectAccessible(page: Page, where: string, options: AccessibleOptions = {}): Promise<void> {
  const themes = options.themes ?? ['light', 'dark'];
  const before = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  // Colours change at once with reduced motion, so contrast is never measured mid-transition.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  try {
    for (const theme of themes) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.evaluate(
        () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
      );
      const found = await findings(page, options.exclude ?? []);
      expect(found, `${where} (${theme} theme)`).toEqual([]);
    }
  } finally {
    await page.evaluate((t) => {
      if (t === null) document.documentElement.removeAttribute('data-theme');
      else document.documentElement.setAttribute('data-theme', t);
    }, before);
  }
}
