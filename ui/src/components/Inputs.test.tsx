// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { parseAmountField } from '../domain/money';
import { ColourChoice } from './ColourChoice';
import { CheckboxField, Switch } from './Field';
import { DateField, DateTimeField, ZoneField } from './DateTime';
import { SimpleList, WindowedList, windowRange } from './Lists';
import { AmountField, CurrencyField } from './MoneyField';

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
});

const $ = <T extends Element = HTMLElement>(sel: string) => root.querySelector<T>(sel);
const $$ = <T extends Element = HTMLElement>(sel: string) => [...root.querySelectorAll<T>(sel)];
function type(el: HTMLInputElement, text: string) {
  act(() => {
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
function choose(el: HTMLSelectElement, value: string) {
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

describe('date and time fields', () => {
  it('hand back the local date and time texts and show the zone', () => {
    const seen: [string, string, boolean][] = [];
    let day = '';
    act(() =>
      render(
        <>
          <DateField id="first" label="First day" value="2026-03-10" onValue={(v) => (day = v)} error="Choose a start date." />
          <DateTimeField
            id="starts"
            label="Starts"
            date="2026-03-10"
            time="09:00"
            zone="Asia/Kolkata"
            onValue={(d, t, s) => seen.push([d, t, s.incomplete])}
          />
        </>,
        root,
      ),
    );
    const first = $<HTMLInputElement>('#first')!;
    expect(first.type).toBe('date');
    expect(first.getAttribute('aria-invalid')).toBe('true');
    expect($('#first-error')!.textContent).toBe('Choose a start date.');
    type(first, '2026-03-12');
    expect(day).toBe('2026-03-12');

    const [date, time] = $$<HTMLInputElement>('.datetime input');
    expect(date!.value).toBe('2026-03-10');
    expect(time!.value).toBe('09:00');
    expect(time!.getAttribute('aria-label')).toBe('Starts time');
    expect($('.datetime-zone')!.textContent).toBe('Asia/Kolkata');
    type(time!, '10:30');
    type(date!, '2026-03-12');
    expect(seen).toEqual([
      ['2026-03-10', '10:30', false],
      ['2026-03-12', '09:00', false],
    ]);
    expect($('[role="group"]')!.getAttribute('aria-labelledby')).toBe('starts-label');
  });

  it('offers the zone list and keeps a zone that is not in it', () => {
    let zone = '';
    act(() => render(<ZoneField label="Time zone" value="Asia/Calcutta" onValue={(z) => (zone = z)} zones={['Asia/Kolkata', 'Europe/Paris']} />, root));
    const select = $<HTMLSelectElement>('select')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Asia/Calcutta', 'Asia/Kolkata', 'Europe/Paris']);
    choose(select, 'Europe/Paris');
    expect(zone).toBe('Europe/Paris');
  });
});

describe('money fields', () => {
  function Cost() {
    const [text, setText] = useState('');
    const [currency, setCurrency] = useState('INR');
    const parsed = parseAmountField(text, currency, { required: true });
    return (
      <>
        <AmountField id="cost" label="Cost" text={text} onText={setText} currency={currency} onCurrency={setCurrency} first={['EUR']} error={parsed.ok ? null : parsed.error} />
        <output id="minor">{parsed.ok ? String(parsed.value) : ''}</output>
      </>
    );
  }

  it('reads the typed amount in the chosen currency through the domain', () => {
    act(() => render(<Cost />, root));
    const text = $<HTMLInputElement>('#cost')!;
    const currency = $<HTMLSelectElement>('select')!;
    expect(currency.getAttribute('aria-label')).toBe('Currency');
    // The screen's own codes come first under "Common".
    expect(currency.querySelector('optgroup')!.label).toBe('Common');
    expect(currency.querySelector('optgroup option')!.getAttribute('value')).toBe('EUR');
    type(text, '₹1,200.50');
    expect($('#minor')!.textContent).toBe('120050');
    choose(currency, 'JPY');
    expect($('#cost-error')!.textContent).toBe('JPY has no decimal places.');
    expect(text.getAttribute('aria-invalid')).toBe('true');
    type(text, '1200');
    expect($('#minor')!.textContent).toBe('1200');
    expect($('#cost-error')).toBeNull();
  });

  it('shows a fixed currency as its code, and a currency list with a prompt when none is chosen', () => {
    let picked = '';
    act(() =>
      render(
        <>
          <AmountField label="Approximate total cost (optional)" text="" onText={() => {}} currency="INR" />
          <CurrencyField id="cur" label="Main currency" value="" onValue={(c) => (picked = c)} />
        </>,
        root,
      ),
    );
    expect($('.amount-code')!.textContent).toBe('INR');
    expect($$('.amount select')).toHaveLength(0);
    const select = $<HTMLSelectElement>('#cur')!;
    expect(select.options[0]!.textContent).toBe('Choose a currency');
    choose(select, 'USD');
    expect(picked).toBe('USD');
  });
});

describe('colour choice', () => {
  it('names each colour and reports the picked one', () => {
    let colour = '#0B7A75';
    const colours = [
      { value: '#0B7A75', name: 'Teal' },
      { value: '#4C55C7', name: 'Indigo' },
    ];
    act(() => render(<ColourChoice label="Colour" value="#0b7a75" onValue={(c) => (colour = c)} colours={colours} />, root));
    const radios = $$<HTMLInputElement>('input[type="radio"]');
    expect(radios.map((r) => [r.getAttribute('aria-label'), r.checked])).toEqual([
      ['Teal', true],
      ['Indigo', false],
    ]);
    act(() => radios[1]!.click());
    expect(colour).toBe('#4C55C7');
  });
});

describe('lists', () => {
  it.each([
    ['empty list', 0, 0, 400, { first: 0, last: -1 }],
    ['top of a long list', 1000, 0, 400, { first: 0, last: 13 }],
    ['scrolled into the middle', 1000, 4000, 400, { first: 96, last: 113 }],
    ['at the very end', 1000, 39_600, 400, { first: 986, last: 999 }],
    ['past the end after the list shrank', 1000, 49_800, 400, { first: 986, last: 999 }],
    ['shorter than the view', 3, 0, 400, { first: 0, last: 2 }],
    ['the list starts 200 px down the view', 100, -200, 400, { first: 0, last: 8 }],
    ['the list starts below the view', 100, -900, 400, { first: 0, last: -1 }],
  ])('window of rows: %s', (_what, count, top, height, expected) => {
    expect(windowRange(count, 40, top, height, 4)).toEqual(expected);
  });

  it('draws only the rows in view and follows the scroll', () => {
    const items = Array.from({ length: 2000 }, (_, i) => ({ id: `t${i}`, name: `Trip ${i}` }));
    act(() =>
      render(<WindowedList label="Trips" items={items} rowKey={(t) => t.id} row={(t) => t.name} rowHeight={50} height={500} overscan={2} />, root),
    );
    const rows = () => $$('.windowed-row').map((r) => r.textContent);
    expect(rows()).toEqual(Array.from({ length: 12 }, (_, i) => `Trip ${i}`));
    expect($('.windowed-list')!.style.height).toBe('100000px');
    const box = $<HTMLDivElement>('.windowed')!;
    act(() => {
      box.scrollTop = 100_000 - 500;
      box.dispatchEvent(new Event('scroll'));
    });
    expect(rows()[0]).toBe('Trip 1988');
    expect(rows().at(-1)).toBe('Trip 1999');
    expect($$('.windowed-row').at(-1)!.getAttribute('aria-posinset')).toBe('2000');
  });

  it('draws rows with their actions, or the empty text', () => {
    const done: string[] = [];
    const people = [
      { id: 'a', name: 'Asha' },
      { id: 'b', name: 'Ravi' },
    ];
    act(() =>
      render(
        <SimpleList
          label="Travellers"
          items={people}
          rowKey={(p) => p.id}
          row={(p) => p.name}
          actions={(p) => [{ label: `Remove ${p.name}`, icon: 'trash', iconOnly: true, danger: true, run: () => done.push(p.id) }]}
        />,
        root,
      ),
    );
    expect($('ul')!.getAttribute('aria-label')).toBe('Travellers');
    const buttons = $$<HTMLButtonElement>('.list-actions button');
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Remove Asha', 'Remove Ravi']);
    act(() => buttons[1]!.click());
    expect(done).toEqual(['b']);
    act(() => render(<SimpleList label="Travellers" items={[]} rowKey={(p: { id: string }) => p.id} row={() => null} empty="No one yet." />, root));
    expect(root.textContent).toBe('No one yet.');
  });
});

describe('check boxes and switches', () => {
  function click(el: HTMLInputElement) {
    act(() => {
      el.click();
    });
  }
  it.each([
    ['a switch', Switch],
    ['a check box', CheckboxField],
  ] as const)('%s shows the state its owner keeps, also when the owner refuses a change', (_, Control) => {
    let allow = true;
    const asked: boolean[] = [];
    function Owner() {
      const [on, setOn] = useState(false);
      return (
        <Control
          label="Notifications"
          checked={on}
          onChecked={(next) => {
            asked.push(next);
            if (allow) setOn(next);
          }}
        />
      );
    }
    act(() => render(<Owner />, root));
    const box = $<HTMLInputElement>('input')!;
    click(box);
    expect(box.checked).toBe(true);
    allow = false;
    click(box);
    expect(box.checked).toBe(true);
    allow = true;
    click(box);
    expect(box.checked).toBe(false);
    allow = false;
    click(box);
    expect(asked).toEqual([true, false, false, true]);
    expect(box.checked).toBe(false);
  });
});
