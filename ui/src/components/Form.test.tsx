// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CheckboxField, RadioGroup, SelectField, Switch, TextArea, TextField } from './Field';
import { Form, FormDialog, hasErrors, type FieldErrors } from './Form';

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
});

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const settle = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
function type(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  act(() => {
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
function press(el: Element, key: string, extra: KeyboardEventInit = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra }));
  });
}

/** A small trip form: a name and notes are required; saving records what was saved. */
function TripForm({ saved, inDialog, onClose }: { saved: string[]; inDialog?: boolean; onClose?: () => void }) {
  const [name, setName] = useState('');
  const [notes, setNotes] = useState('');
  const [city, setCity] = useState('');
  const [errors, setErrors] = useState<FieldErrors>({});
  const submit = () => {
    const e: FieldErrors = {
      name: name.trim() === '' ? 'Enter a trip name.' : null,
      city: city === '' ? 'Choose a town.' : null,
      notes: notes.length > 10 ? 'Keep notes under 10 characters.' : null,
    };
    setErrors(e);
    if (hasErrors(e)) return false;
    saved.push(`${name}|${city}|${notes}`);
  };
  const fields = (
    <>
      <TextField id="name" label="Name" value={name} onValue={setName} error={errors.name} />
      <SelectField
        id="city"
        label="Town"
        value={city}
        onValue={setCity}
        placeholder="Choose…"
        options={[
          { value: 'goa', label: 'Goa' },
          { value: 'pune', label: 'Pune' },
        ]}
        error={errors.city}
      />
      <TextArea id="notes" label="Notes" value={notes} onValue={setNotes} error={errors.notes} />
    </>
  );
  if (inDialog) {
    return (
      <FormDialog title="New trip" submitLabel="Create trip" onSubmit={submit} onClose={onClose ?? (() => {})}>
        {fields}
      </FormDialog>
    );
  }
  return (
    <Form onSubmit={submit} label="Trip">
      {fields}
      <button type="submit" id="go">
        Create trip
      </button>
    </Form>
  );
}

describe('forms', () => {
  it('shows each sentence under its field, tied to the control, and focuses the first bad field', async () => {
    const saved: string[] = [];
    act(() => render(<TripForm saved={saved} />, root));
    type($<HTMLTextAreaElement>('#notes')!, 'far too long a note');
    act(() => $<HTMLButtonElement>('#go')!.click());
    await settle();
    expect(saved).toEqual([]);
    const name = $<HTMLInputElement>('#name')!;
    expect(name.getAttribute('aria-invalid')).toBe('true');
    expect($('#name-error')!.textContent).toBe('Enter a trip name.');
    expect(name.getAttribute('aria-describedby')).toBe('name-error');
    expect($('#notes-error')!.textContent).toBe('Keep notes under 10 characters.');
    expect(document.activeElement).toBe(name);

    // Once the name is given, the town is the first bad field.
    type(name, 'Goa');
    act(() => $<HTMLButtonElement>('#go')!.click());
    await settle();
    expect($('#name-error')).toBeNull();
    expect(document.activeElement?.id).toBe('city');
  });

  it('submits on Enter in a one-line field but not in a text area or on a check box', async () => {
    const saved: string[] = [];
    act(() => render(<TripForm saved={saved} />, root));
    type($<HTMLInputElement>('#name')!, 'Goa');
    act(() => {
      const select = $<HTMLSelectElement>('#city')!;
      select.value = 'goa';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    press($('#notes')!, 'Enter');
    await settle();
    expect(saved).toEqual([]);
    press($('#name')!, 'Enter', { shiftKey: true });
    await settle();
    expect(saved).toEqual([]);
    press($('#name')!, 'Enter');
    await settle();
    expect(saved).toEqual(['Goa|goa|']);
  });

  it('works inside the dialog frame: the footer button submits, Esc closes', async () => {
    const saved: string[] = [];
    const onClose = vi.fn();
    act(() => render(<TripForm saved={saved} inDialog onClose={onClose} />, root));
    await settle();
    expect(document.activeElement?.id).toBe('name');
    const submit = [...document.querySelectorAll<HTMLButtonElement>('.dialog-footer button')].find((b) => b.textContent === 'Create trip')!;
    expect(submit.type).toBe('submit');
    act(() => submit.click());
    await settle();
    expect(saved).toEqual([]);
    expect(document.activeElement?.id).toBe('name');
    press(document.activeElement!, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('ignores a second submit while the first is still saving', async () => {
    let release: () => void = () => {};
    const onSubmit = vi.fn(() => new Promise<void>((r) => (release = r)));
    act(() =>
      render(
        <Form onSubmit={onSubmit} label="Slow">
          <input id="x" />
        </Form>,
        root,
      ),
    );
    press($('#x')!, 'Enter');
    press($('#x')!, 'Enter');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    await act(async () => release());
    press($('#x')!, 'Enter');
    expect(onSubmit).toHaveBeenCalledTimes(2);
  });

  it.each<[string, FieldErrors, boolean]>([
    ['no fields', {}, false],
    ['only empty sentences', { a: null, b: undefined, c: '' }, false],
    ['one sentence', { a: null, b: 'Choose a currency.' }, true],
  ])('hasErrors with %s', (_what, errors, expected) => {
    expect(hasErrors(errors)).toBe(expected);
  });
});

describe('choice fields', () => {
  it('report ticks, switches and radio choices, and mark the chosen radio', () => {
    const seen: unknown[] = [];
    function Choices() {
      const [tick, setTick] = useState(false);
      const [on, setOn] = useState(true);
      const [kind, setKind] = useState<'' | 'work' | 'family'>('');
      return (
        <>
          <CheckboxField id="tick" label="Move the plans too" checked={tick} onChecked={(v) => (seen.push(['tick', v]), setTick(v))} />
          <Switch id="sw" label="Include planned costs" checked={on} onChecked={(v) => (seen.push(['switch', v]), setOn(v))} />
          <RadioGroup
            label="Kind"
            value={kind}
            onValue={(v) => (seen.push(['kind', v]), setKind(v))}
            options={[
              { value: 'work', label: 'Work' },
              { value: 'family', label: 'Family' },
            ]}
            error={kind === '' ? 'Choose a kind.' : null}
          />
        </>
      );
    }
    act(() => render(<Choices />, root));
    const radios = [...document.querySelectorAll<HTMLInputElement>('input[type="radio"]')];
    // Nothing chosen: the first option carries the error so a refused submit lands on it.
    expect(radios.map((r) => r.getAttribute('aria-invalid'))).toEqual(['true', null]);
    expect($('legend')!.textContent).toBe('Kind');
    act(() => $<HTMLInputElement>('#tick')!.click());
    act(() => $<HTMLInputElement>('#sw')!.click());
    act(() => radios[1]!.click());
    expect(seen).toEqual([
      ['tick', true],
      ['switch', false],
      ['kind', 'family'],
    ]);
    expect($<HTMLInputElement>('#sw')!.getAttribute('role')).toBe('switch');
    expect($<HTMLInputElement>('#sw')!.getAttribute('aria-checked')).toBe('false');
    expect(radios[1]!.checked).toBe(true);
    expect(document.querySelector('.field-error')).toBeNull();
  });
});

describe('ids in dialogs', () => {
  it('are unique in the page, so each label names its own control, also in a dialog opened later', () => {
    let open: (on: boolean) => void = () => {};
    function Page() {
      const [shown, setShown] = useState(false);
      open = setShown;
      return (
        <>
          <TextField label="Search" value="" onValue={() => {}} />
          <section>
            <TextField label="Filter" value="" onValue={() => {}} />
            {shown && (
              <FormDialog title="New trip" submitLabel="Create trip" onSubmit={() => {}} onClose={() => {}}>
                <TextField label="Name" value="" onValue={() => {}} />
                <TextField label="Notes" value="" onValue={() => {}} />
              </FormDialog>
            )}
          </section>
        </>
      );
    }
    act(() => render(<Page />, root));
    act(() => open(true));
    const ids = [...document.querySelectorAll('[id]')].map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const text of ['Search', 'Filter', 'Name', 'Notes']) {
      const label = [...document.querySelectorAll('label')].find((l) => l.textContent === text)!;
      expect(document.getElementById(label.htmlFor)?.tagName, text).toBe('INPUT');
    }
  });
});
