// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { WorldMapData } from '../domain/townData';
import { project } from '../domain/geo';
import { WorldMap, type MapPlace } from './WorldMap';

const DATA: WorldMapData = {
  source: 'test',
  scale: 160,
  bounds: { minX: -437.7, minY: -227.6, maxX: 437.7, maxY: 227.6 },
  sphere: 'M-437.7,0L0,-227.6L437.7,0L0,227.6Z',
  countries: [
    { c: 'IN', n: 'India', d: 'M170,-80L230,-80L200,-10Z' },
    { c: 'FR', n: 'France', d: 'M0,-140L20,-140L10,-120Z' },
    { c: '', n: 'Nowhere Land', d: 'M-10,-10L-5,-10L-5,-5Z' },
  ],
};

const names: Record<string, string> = { IN: 'India', FR: 'France', TH: 'Thailand' };
const nameOf = (c: string) => names[c] ?? c;

const places: MapPlace[] = [
  { key: 'a', name: 'Kochi', country: 'IN', lat: 9.94, lon: 76.26, trips: 2 },
  { key: 'b', name: 'Pune', country: 'IN', lat: 18.52, lon: 73.86, trips: 1, home: true },
  { key: 'c', name: 'Ayutthaya', country: 'TH', lat: null, lon: null, trips: 1 },
];

let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

async function mount(props: Partial<Parameters<typeof WorldMap>[0]> = {}) {
  await act(async () => {
    render(<WorldMap places={places} load={() => Promise.resolve(DATA)} nameOf={nameOf} {...props} />, host);
  });
  await act(async () => {});
}

const q = <T extends Element = Element>(sel: string) => host.querySelector(sel) as T | null;

describe('world map', () => {
  it('draws countries, visited ones marked, and a dot per place with coordinates', async () => {
    await mount();
    const paths = [...host.querySelectorAll('path.map-country')];
    expect(paths.map((p) => [p.getAttribute('data-code'), p.classList.contains('visited')])).toEqual([
      ['IN', true],
      ['FR', false],
      ['', false],
    ]);
    expect(paths.map((p) => p.getAttribute('data-tip'))).toEqual(['India: visited', 'France', 'Nowhere Land']);
    const dots = [...host.querySelectorAll('circle.map-dot')];
    expect(dots.map((d) => d.getAttribute('data-tip'))).toEqual(['Pune, India (home)', 'Kochi, India: 2 trips']);
    const [x, y] = project(9.94, 76.26);
    expect(Number(dots[1]!.getAttribute('cx'))).toBeCloseTo(x, 6);
    expect(Number(dots[1]!.getAttribute('cy'))).toBeCloseTo(y, 6);
  });

  it('captions, label, the note about places without location and the footnote', async () => {
    await mount();
    expect(q('svg')!.getAttribute('aria-label')).toBe('Map of the 2 countries and 2 places you’ve been to');
    expect([...host.querySelectorAll('figcaption span')].map((s) => s.textContent)).toEqual([
      '2 countries, 2 places on the map',
      '1 place added by hand has no location, so it isn’t on the map.',
      'Borders: Natural Earth, India’s view. Works offline.',
    ]);
  });

  it('"Your places" frames the places; "World" shows the whole map; dots keep their size on screen', async () => {
    await mount();
    const buttons = [...host.querySelectorAll('button')];
    expect(buttons.map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['World', 'false'],
      ['Your places', 'true'],
    ]);
    const framed = q('svg')!.getAttribute('viewBox')!.split(' ').map(Number);
    expect(framed[2]).toBeCloseTo(120, 1); // Pune–Kochi is narrower than the smallest frame
    const home = () => Number(q('circle.home')!.getAttribute('r'));
    expect(home()).toBeCloseTo(5 * (120 / 875.4), 6);
    await act(async () => buttons[0]!.click());
    expect(q('svg')!.getAttribute('viewBox')).toBe('-437.7 -228.6 875.4 457.2');
    expect(home()).toBeCloseTo(5, 9);
  });

  it('starts on the world view when no place has coordinates', async () => {
    await mount({ places: [places[2]!] });
    expect(q('svg')!.getAttribute('viewBox')).toBe('-437.7 -228.6 875.4 457.2');
    expect(host.querySelectorAll('circle').length).toBe(0);
  });

  it('says so when the map cannot be loaded', async () => {
    await mount({ load: () => Promise.reject(new Error('gone')) });
    expect(q('[role=alert]')?.textContent).toBe('The map couldn’t be loaded.');
    expect(q('svg')).toBeNull();
  });

  it('shows the hover text of what the pointer is over', async () => {
    await mount();
    const dot = q('circle.map-dot.home')!;
    await act(async () => {
      dot.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 50, clientY: 40 }));
    });
    expect(q('[role=tooltip]')?.textContent).toBe('Pune, India (home)');
    await act(async () => {
      q('path.map-sphere')!.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
    });
    expect(q('[role=tooltip]')).toBeNull();
  });
});
