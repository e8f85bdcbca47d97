// A colour chosen from a small palette: one swatch per colour, each a radio button named by the
// colour's name, so it reads as "Teal, 1 of 7" and arrow keys move between them.
//
//   <ColourChoice label="Colour" value={color} onValue={setColor}
//                 colours={[{ value: '#0B7A75', name: 'Teal' }, …]} />
import type { ComponentChildren } from 'preact';

import { FieldError } from './Field';
import { useUniqueId } from './ids';

export interface Colour {
  /** The stored colour ('#RRGGBB'). */
  value: string;
  /** Its name, shown as the swatch's tooltip and read by screen readers. */
  name: string;
}

export interface ColourChoiceProps {
  label: ComponentChildren;
  value: string;
  onValue: (value: string) => void;
  colours: readonly Colour[];
  error?: string | null;
}

export function ColourChoice({ label, value, onValue, colours, error }: ColourChoiceProps) {
  const id = useUniqueId();
  const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
  return (
    <fieldset class="field colour-choice" aria-describedby={error ? `${id}-error` : undefined}>
      <legend class="field-label">{label}</legend>
      <div class="swatches">
        {colours.map((c) => (
          <label class="swatch" key={c.value} title={c.name} style={{ '--swatch': c.value }}>
            <input
              type="radio"
              name={id}
              value={c.value}
              checked={same(c.value, value)}
              aria-label={c.name}
              aria-invalid={error ? 'true' : undefined}
              onChange={() => onValue(c.value)}
            />
            <span class="swatch-dot" aria-hidden="true" />
          </label>
        ))}
      </div>
      <FieldError id={id} error={error} />
    </fieldset>
  );
}
