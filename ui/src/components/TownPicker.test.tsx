// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { CityRow } from '../domain/records';
import { TownList, type TownOption } from '../domain/towns';
import { TownPicker } from './TownPicker';

const list = new TownList({
  source: 't',
  zones: ['Asia/Kolkata', 'Europe/Zurich', 'Asia/Calcutta', 'America/New_York', 'America/Chicago'].join('.'),
  cities: [
    [1275339, 'Mumbai', 'IN', 0, 12691, 19.073, 72.883],
    [4887398, 'Chicago', 'US', 4, 2720, 41.85, -87.65],
    [5128581, 'New York City', 'US', 3, 8804, 40.714, -74.006],
    [1273874, 'Kochi', 'IN', 0, 604, 9.94, 76.26],
    [2657896, 'Zürich', 'CH', 1, 341, 47.367, 8.55],
    [1273865, 'Kochi Bazar', 'IN', 2, 12, 22.1, 88.1],
    [4999, 'Kolkata Old', 'IN', 2, 10, 22.5, 88.3],
    [5000, 'Naperville', 'US', 4, 150, 41.78, -88.15],
    [5001, 'Aurora', 'US', 4, 180, 41.76, -88.32],
  ],
});

/** A town list load the test releases by hand. */
function deferredList() {
  let release!: () => void;
  const promise = new Promise<TownList>((resolve) => {
    release = () => resolve(list);
  });
  return { load: () => promise, release };
}

let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

const flush = () => act(async () => {});
const q = <T extends Element = HTMLElement>(sel: string) => host.querySelector(sel) as T | null;
const texts = (sel: string) => [...host.querySelectorAll(sel)].map((e) => e.textContent ?? '');

async function type(text: string) {
  const input = q<HTMLInputElement>('input.town-search')!;
  await act(async () => {
    input.focus();
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function key(k: string) {
  const target = (document.activeElement as HTMLElement | null) ?? q('input.town-search')!;
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  });
}

interface Mounted {
  picked: TownOption[];
}

async function mount(over: Partial<Parameters<typeof TownPicker>[0]> = {}, cities: CityRow[] = []): Promise<Mounted> {
  const m: Mounted = { picked: [] };
  function Harness() {
    return (
      <TownPicker
        value={null}
        onChange={(o) => m.picked.push(o)}
        cities={cities}
        loadList={() => Promise.resolve(list)}
        narrow={false}
        now={() => new Date('2026-01-15T00:00:00Z')}
        {...over}
      />
    );
  }
  await act(async () => {
    render(<Harness />, host);
  });
  return m;
}

describe('town picker', () => {
  it('shows "Loading places…" until the list arrives, then the results', async () => {
    const d = deferredList();
    await mount({ loadList: d.load });
    expect(q<HTMLInputElement>('input')!.placeholder).toBe('Search for a city');
    await type('koc');
    expect(q('[role=status]')?.textContent).toBe('Loading places…');
    expect(texts('.town-result-name')).toEqual(['Add “koc” by hand']);
    await act(async () => d.release());
    await flush();
    expect(q('[role=status]')).toBeNull();
    expect(texts('.town-result-name')).toEqual(['Kochi', 'Kochi Bazar', 'Add “koc” by hand']);
    expect(texts('.town-result-meta')).toEqual(['India', 'India']);
  });

  it('arrow keys move and Enter picks', async () => {
    const m = await mount();
    await type('ko');
    await flush();
    const active = () => q('[role=option][aria-selected=true]')?.textContent;
    expect(active()).toContain('Kochi');
    await key('ArrowDown');
    expect(active()).toContain('Kochi Bazar');
    await key('ArrowDown');
    expect(active()).toContain('Kolkata Old');
    await key('ArrowDown');
    expect(active()).toBe('Add “ko” by hand');
    await key('ArrowDown'); // wraps round
    expect(active()).toContain('Kochi');
    await key('ArrowUp');
    await key('ArrowUp');
    expect(active()).toContain('Kolkata Old');
    const input = q<HTMLInputElement>('input')!;
    expect(input.getAttribute('aria-activedescendant')).toBe(q('[role=option][aria-selected=true]')!.id);
    await key('Enter');
    expect(m.picked.map((o) => o.key)).toEqual(['g:4999']);
  });

  it('Escape closes the results', async () => {
    await mount();
    await type('zur');
    await flush();
    expect(q('[role=listbox]')).not.toBeNull();
    await key('Escape');
    expect(q('[role=listbox]')).toBeNull();
    expect(q<HTMLInputElement>('input')!.getAttribute('aria-expanded')).toBe('false');
    await key('ArrowDown');
    expect(q('[role=listbox]')).not.toBeNull();
  });

  it('a chosen town shows its country and current UTC offset, with Change', async () => {
    const chosen = list.option(list.row(1273874)!);
    await mount({ value: chosen });
    expect(q('.town-chosen-name')?.textContent).toBe('Kochi');
    expect(q('.town-chosen-meta')?.textContent).toBe('India · UTC+5:30');
    const change = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Change')!;
    await act(async () => change.click());
    await flush();
    expect(q('input.town-search')).not.toBeNull();
    expect(document.activeElement).toBe(q('input.town-search'));
    await key('Escape'); // nothing open: back to the chosen town
    await key('Escape');
    expect(q('.town-chosen-name')?.textContent).toBe('Kochi');
  });

  it('saved towns come first and are marked', async () => {
    const saved: CityRow = {
      id: 'c1',
      name: 'Kochi Home',
      country: 'IN',
      tz: 'Asia/Kolkata',
      geoname_id: null,
      created_at: '',
      updated_at: '',
      deleted_at: null,
      lat: null,
      lon: null,
    };
    await mount({}, [saved]);
    await type('kochi');
    await flush();
    expect(texts('.town-result-name').slice(0, 2)).toEqual(['Kochi Home', 'Kochi']);
    expect(texts('.town-result-meta')[0]).toBe('India · saved');
  });

  it('"Used lately" on an empty query in the narrow layout only', async () => {
    const lately = [list.option(list.row(2657896)!), list.option(list.row(1275339)!)];
    await mount({ narrow: true, usedLately: lately });
    await act(async () => q<HTMLInputElement>('input')!.focus());
    expect(q('.town-popup-heading')?.textContent).toBe('Used lately');
    expect(texts('.town-result-name')).toEqual(['Zürich', 'Mumbai']);
    await type('mum');
    await flush();
    expect(q('.town-popup-heading')).toBeNull();
    render(null, host);
    await mount({ narrow: false, usedLately: lately });
    await act(async () => q<HTMLInputElement>('input')!.focus());
    expect(q('.town-popup-heading')).toBeNull();
  });

  it('adds a place by hand with its country’s zones first', async () => {
    const m = await mount();
    await type('Kumarakom ');
    await flush();
    await key('ArrowUp'); // from the first row up to the last: the add row
    await key('Enter');
    await flush();
    const name = q<HTMLInputElement>('.town-add-form input')!;
    expect(name.value).toBe('Kumarakom');
    const [country, zone] = [...host.querySelectorAll<HTMLSelectElement>('.town-add-form select')];
    expect(country!.options[0]!.textContent).toBe('Choose a country');
    expect([...country!.options].map((o) => o.value)).toEqual(['', 'IN', 'CH', 'US']); // India, Switzerland, United States
    const use = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Use this place')!;
    expect(use.disabled).toBe(true);
    await act(async () => {
      country!.value = 'US';
      country!.dispatchEvent(new Event('change', { bubbles: true }));
    });
    // Chicago has three towns, New York one: Chicago first and chosen.
    const groups = [...zone!.querySelectorAll('optgroup')];
    expect([...groups[0]!.querySelectorAll('option')].map((o) => o.value)).toEqual(['America/Chicago', 'America/New_York']);
    expect(groups[1]!.label).toBe('Other time zones');
    expect([...groups[1]!.querySelectorAll('option')].map((o) => o.value)).toContain('Asia/Kolkata');
    expect(zone!.value).toBe('America/Chicago');
    await act(async () => {
      zone!.value = 'America/New_York';
      zone!.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(use.disabled).toBe(false);
    await act(async () => use.click());
    expect(m.picked).toEqual([
      {
        key: 'new:Kumarakom',
        name: 'Kumarakom',
        country: 'US',
        tz: 'America/New_York',
        geonameId: null,
        cityId: null,
        population: null,
        lat: null,
        lon: null,
      },
    ]);
  });

  it('Cancel in the add form goes back to the search', async () => {
    await mount();
    await type('Nowhere');
    await flush();
    const add = [...host.querySelectorAll('[role=option]')].find((o) => o.textContent === 'Add “Nowhere” by hand')!;
    await act(async () => (add as HTMLElement).click());
    expect(q('.town-add-form')).not.toBeNull();
    const cancel = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Cancel')!;
    await act(async () => cancel.click());
    await flush();
    expect(q('.town-add-form')).toBeNull();
    expect(q('input.town-search')).not.toBeNull();
  });

  it('inside a dialog’s form, Enter picks or adds without submitting the form', async () => {
    const picked: TownOption[] = [];
    let submits = 0;
    await act(async () => {
      render(
        <form
          onSubmit={(e) => {
            e.preventDefault();
            submits++;
          }}
        >
          <TownPicker value={null} onChange={(o) => picked.push(o)} cities={[]} loadList={() => Promise.resolve(list)} narrow={false} />
        </form>,
        host,
      );
    });
    await type('zur');
    await flush();
    const enter = async (target: Element) => {
      await act(async () => {
        const e = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
        target.dispatchEvent(e);
        // a browser submits the form on an Enter nobody prevented
        if (!e.defaultPrevented) (target.closest('form') as HTMLFormElement).requestSubmit();
      });
    };
    await enter(q('input.town-search')!);
    expect(picked.map((o) => o.name)).toEqual(['Zürich']);
    // the value is not fed back here, so the search field is back, empty
    expect(q<HTMLInputElement>('input.town-search')!.value).toBe('');
    await type('Hamlet');
    await flush();
    await key('ArrowUp');
    await enter(q('input.town-search')!);
    expect(host.querySelectorAll('form')).toHaveLength(1); // no form inside the form
    const country = q<HTMLSelectElement>('.town-add-form select')!;
    await act(async () => {
      country.value = 'CH';
      country.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await enter(q('.town-add-form input')!);
    expect(picked.map((o) => [o.name, o.country, o.tz])).toEqual([
      ['Zürich', 'CH', 'Europe/Zurich'],
      ['Hamlet', 'CH', 'Europe/Zurich'],
    ]);
    expect(submits).toBe(0);
  });
});
