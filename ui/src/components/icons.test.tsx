// @vitest-environment happy-dom
import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { ICON_NAMES, Icon, iconPath } from './icons';

describe('icon shapes drawn as one path', () => {
  it.each([
    ['an absolute path stays as it is', ['M12 5v14M5 12h14'], 'M12 5v14M5 12h14'],
    // A leading relative move is absolute at the start of a path; its later pairs are relative lines.
    ['a leading relative move with pairs after it', ['M4.5 7h15', 'm9 12 2 2 4-4'], 'M4.5 7h15M9 12l2 2 4-4'],
    ['a leading relative move followed by a command', ['m6 9 6 6 6-6', 'm15 14 4.5-4.5L15 5'], 'M6 9l6 6 6-6M15 14l4.5-4.5L15 5'],
    ['a lone relative move', ['M1 1h2', 'm3 4'], 'M1 1h2M3 4'],
    ['a circle, as two half arcs from its left point', [{ c: [12, 9.5, 2.3] }], 'M9.7 9.5a2.3 2.3 0 1 0 4.6 0a2.3 2.3 0 1 0 -4.6 0z'],
    [
      'a rounded rectangle, from the end of its top-left corner',
      [{ r: [3.5, 7, 17, 12.5, 2] }],
      'M5.5 7h13a2 2 0 0 1 2 2v8.5a2 2 0 0 1 -2 2h-13a2 2 0 0 1 -2 -2v-8.5a2 2 0 0 1 2 -2z',
    ],
    ['corners larger than half the side are cut to it', [{ r: [0, 0, 4, 10, 5] }], 'M2 0h0a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h0a2 2 0 0 1 -2 -2v-6a2 2 0 0 1 2 -2z'],
    ['a square-cornered rectangle', [{ r: [1, 2, 3, 4, 0] }], 'M1 2h3v4h-3z'],
  ] as const)('%s', (_, shapes, d) => {
    expect(iconPath(shapes as never)).toBe(d);
  });

  it('draws every icon as one path with valid data, named only when labelled', () => {
    const host = document.createElement('div');
    for (const name of ICON_NAMES) {
      render(<Icon name={name} />, host);
      const paths = host.querySelectorAll('svg > *');
      expect(paths.length, name).toBe(1);
      expect(paths[0]!.getAttribute('d'), name).toMatch(/^M[-\d. ]+[A-Za-z]/);
      expect(paths[0]!.getAttribute('d'), name).not.toMatch(/NaN|undefined/);
    }
    render(<Icon name="trash" label="Delete" />, host);
    expect(host.querySelector('svg')!.getAttribute('aria-label')).toBe('Delete');
    expect(host.querySelector('svg')!.getAttribute('aria-hidden')).toBeNull();
    render(<Icon name="not-an-icon" />, host);
    expect(host.querySelector('svg')!.getAttribute('aria-hidden')).toBe('true');
    expect(host.querySelector('path')!.getAttribute('d')).toBe(iconPath([{ c: [6, 12, 1.3] }, { c: [12, 12, 1.3] }, { c: [18, 12, 1.3] }]));
    render(null, host);
  });
});
