// The icon set: 24 × 24 line drawings in the text colour. Categories name their icon in the data
// file (`category.icon`); plan kinds and trip kinds map to icons below.
// A shape: a path's data, a circle (cx, cy, r) or a rounded rectangle (x, y, width, height, rx).
export type Shape = string | { c: [number, number, number] } | { r: [number, number, number, number, number] };

const NUMBER = String.raw`-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?`;
const LEADING_RELATIVE_MOVE = new RegExp(String.raw`^\s*m\s*(${NUMBER})[\s,]*(${NUMBER})\s*,?\s*(.*)$`, 's');

/** One subpath's data, to follow others in the same path: a leading relative move (taken as
 * absolute at the start of a path) is made absolute, and the pairs after it stay relative. */
function subpath(d: string): string {
  const m = LEADING_RELATIVE_MOVE.exec(d);
  if (!m) return d.trim();
  const rest = m[3]!;
  return `M${m[1]} ${m[2]}${rest === '' ? '' : /^[-.\d]/.test(rest) ? `l${rest}` : rest}`;
}

/** The path data drawing a shape the way its own element would (circles and rounded
 * rectangles as SVG defines their outlines). */
function shapePath(shape: Shape): string {
  if (typeof shape === 'string') return subpath(shape);
  if ('c' in shape) {
    const [cx, cy, r] = shape.c;
    return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;
  }
  const [x, y, w, h, given] = shape.r;
  const rx = Math.min(given, w / 2, h / 2);
  const across = w - 2 * rx;
  const down = h - 2 * rx;
  if (rx <= 0) return `M${x} ${y}h${w}v${h}h${-w}z`;
  const arc = (dx: number, dy: number) => `a${rx} ${rx} 0 0 1 ${dx} ${dy}`;
  return `M${x + rx} ${y}h${across}${arc(rx, rx)}v${down}${arc(-rx, rx)}h${-across}${arc(-rx, -rx)}v${-down}${arc(rx, -rx)}z`;
}

/** An icon's shapes as the data of one path: one element to create, style and lay out
 * instead of one per shape (the strokes are drawn the same). */
export function iconPath(shapes: readonly Shape[]): string {
  return shapes.map(shapePath).join('');
}

const ICONS = {
  // spending categories (seeded names)
  plane: ['M10.5 20.5 12 15l-6 1.5L4.5 15 11 11.2V6a1.5 1.5 0 0 1 3 0v5.2l6.5 3.8-1.5 1.5-6-1.5 1.5 5.5-2.5 1-1-4-1 4z'],
  bed: ['M3 18.5V6.5', 'M3 14h18v4.5', 'M3 10.5h6.5a2 2 0 0 1 2 2V14', 'M11.5 10.5H18a3 3 0 0 1 3 3v.5', { c: [6.5, 8, 1.6] }],
  bus: [{ r: [4.5, 3.5, 15, 14, 2.5] }, 'M4.5 11h15', 'M7 17.5v2.5M17 17.5v2.5', 'M8 14.5h.01M16 14.5h.01', 'M8 6.5h8'],
  utensils: ['M6 3v7a2 2 0 0 0 2 2v9', 'M10 3v7a2 2 0 0 1-2 2', 'M8 3v5', 'M17.5 21V3c-2 1.5-3 4-3 7v3h3'],
  ticket: ['M3.5 8.5V6.5a1 1 0 0 1 1-1h15a1 1 0 0 1 1 1v2a2.5 2.5 0 0 0 0 5v2a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1v-2a2.5 2.5 0 0 0 0-5z', 'M14.5 5.5v2M14.5 10.5v2M14.5 15.5v1'],
  bag: ['M5.5 8h13l-1 12.5h-11z', 'M9 10V6.5a3 3 0 0 1 6 0V10'],
  stamp: ['M9.5 12.5 9 8a3 3 0 1 1 6 0l-.5 4.5', 'M5 12.5h14a1 1 0 0 1 1 1V17H4v-3.5a1 1 0 0 1 1-1z', 'M6 20.5h12'],
  shield: ['M12 3.5 19 6v5.5c0 4.5-3 7.7-7 9-4-1.3-7-4.5-7-9V6z', 'm9 12 2 2 4-4'],
  dots: [{ c: [6, 12, 1.3] }, { c: [12, 12, 1.3] }, { c: [18, 12, 1.3] }],
  // plan kinds and travel
  car: ['M5 16.5V12l1.8-4.6A1.5 1.5 0 0 1 8.2 6.5h7.6a1.5 1.5 0 0 1 1.4.9L19 12v4.5', 'M3.5 12h17v4.5h-17z', 'M6 16.5V19M18 16.5V19', 'M7 14.2h.01M17 14.2h.01'],
  train: [{ r: [5.5, 3.5, 13, 13, 3] }, 'M5.5 10h13', 'M9 13.5h.01M15 13.5h.01', 'm8 20.5 2-4M16 20.5l-2-4'],
  sun: [{ c: [12, 12, 3.5] }, 'M12 3v2M12 19v2M3 12h2M19 12h2M5.6 5.6 7 7M17 17l1.4 1.4M5.6 18.4 7 17M17 7l1.4-1.4'],
  coffee: ['M4.5 9.5h12v5a5 5 0 0 1-5 5h-2a5 5 0 0 1-5-5z', 'M16.5 11h1a2.5 2.5 0 0 1 0 5h-1.2', 'M8 3.5v2.5M12 3.5v2.5'],
  pin: ['M12 21s6.5-6.1 6.5-11.5a6.5 6.5 0 0 0-13 0C5.5 14.9 12 21 12 21z', { c: [12, 9.5, 2.3] }],
  // navigation and actions
  suitcase: [{ r: [3.5, 7, 17, 12.5, 2] }, 'M9 7V5.5A1.5 1.5 0 0 1 10.5 4h3A1.5 1.5 0 0 1 15 5.5V7', 'M3.5 12.5h17'],
  chart: ['M4 20.5h16', 'M6.5 17V11M11 17V6M15.5 17v-4M20 17V8.5'],
  list: ['M9 6.5h11M9 12h11M9 17.5h11', 'm3.5 6.5 1.2 1.2L7 5.5M3.5 12l1.2 1.2L7 11M3.5 17.5l1.2 1.2L7 16.5'],
  gear: [{ c: [12, 12, 3] }, 'M12 2.8v2.4M12 18.8v2.4M2.8 12h2.4M18.8 12h2.4M5.5 5.5l1.7 1.7M16.8 16.8l1.7 1.7M5.5 18.5l1.7-1.7M16.8 7.2l1.7-1.7', { c: [12, 12, 6.5] }],
  undo: ['M9 14 4.5 9.5 9 5', 'M4.5 9.5H15a4.5 4.5 0 0 1 0 9h-3'],
  redo: ['m15 14 4.5-4.5L15 5', 'M19.5 9.5H9a4.5 4.5 0 0 0 0 9h3'],
  plus: ['M12 5v14M5 12h14'],
  bolt: ['M13 3 5 13.5h6L10.5 21 19 10.5h-6z'],
  keyboard: [{ r: [2.5, 6, 19, 12, 2] }, 'M6 9.5h.01M9 9.5h.01M12 9.5h.01M15 9.5h.01M18 9.5h.01M6 12.5h.01M18 12.5h.01M8.5 15h7'],
  close: ['M6 6l12 12M18 6 6 18'],
  more: [{ c: [12, 5.5, 1.3] }, { c: [12, 12, 1.3] }, { c: [12, 18.5, 1.3] }],
  back: ['M15 5.5 8.5 12l6.5 6.5'],
  chevronDown: ['m6 9 6 6 6-6'],
  home: ['M4 10.5 12 4l8 6.5', 'M6 9v11h12V9', 'M10 20v-5.5h4V20'],
  calendar: [{ r: [3.5, 5, 17, 15.5, 2] }, 'M3.5 10h17M8 3v4M16 3v4'],
  wallet: ['M4 7.5a2 2 0 0 1 2-2h11.5v3', { r: [4, 8.5, 16.5, 11, 2] }, 'M16 14h.01'],
  checklist: [{ r: [4.5, 3.5, 15, 17, 2] }, 'm8 9 1.5 1.5L12.5 7.5M8 15l1.5 1.5 3-3', 'M14.5 9.5H16M14.5 15.5H16'],
  lock: [{ r: [5, 10.5, 14, 10, 2] }, 'M8 10.5V7.5a4 4 0 0 1 8 0v3', 'M12 14.5v2'],
  alert: ['M12 4 2.8 19.5h18.4z', 'M12 10v4.5M12 17.3h.01'],
  trash: ['M4.5 7h15', 'M9.5 7V5h5v2', 'M6.5 7l1 13h9l1-13', 'M10 11v5.5M14 11v5.5'],
  restore: ['M4 12a8 8 0 1 0 2.4-5.7', 'M4 4.5v4h4'],
  edit: ['M4 20h4L19.5 8.5a2.1 2.1 0 0 0-3-3L5 17z', 'm14.5 7.5 3 3'],
  copy: [{ r: [8.5, 8.5, 12, 12, 2] }, 'M15.5 8.5v-3a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3'],
  check: ['m5 12.5 4.5 4.5L19 7.5'],
  // trip kinds
  person: [{ c: [12, 8, 3.5] }, 'M5 20a7 7 0 0 1 14 0'],
  family: [{ c: [8.5, 7.5, 2.8] }, { c: [16.5, 9, 2.2] }, 'M3.5 19.5a5 5 0 0 1 10 0', 'M14 19.5a3.5 3.5 0 0 1 7 0'],
  friends: [{ c: [8, 8.5, 3] }, { c: [16, 8.5, 3] }, 'M2.5 19.5a5.5 5.5 0 0 1 11 0', 'M10.5 19.5a5.5 5.5 0 0 1 11 0'],
  briefcase: [{ r: [3.5, 7.5, 17, 12, 2] }, 'M9 7.5v-2a1.5 1.5 0 0 1 1.5-1.5h3A1.5 1.5 0 0 1 15 5.5v2', 'M3.5 13h17', 'M12 12v2'],
  star: ['m12 3.8 2.5 5.3 5.7.7-4.2 3.9 1.1 5.7L12 16.6l-5.1 2.8L8 13.7 3.8 9.8l5.7-.7z'],
} satisfies Record<string, Shape[]>;

export type IconName = keyof typeof ICONS;

/** Icons of the plan kinds (item.type). */
export const PLAN_KIND_ICONS: Record<string, IconName> = {
  flight: 'plane',
  transfer: 'car',
  stay: 'bed',
  activity: 'ticket',
  food: 'utensils',
  free: 'sun',
};

/** Icons of the trip kinds (trip.kind). */
export const TRIP_KIND_ICONS: Record<string, IconName> = {
  personal: 'person',
  family: 'family',
  friends: 'friends',
  work: 'briefcase',
  other: 'star',
};

/** True when the name is one of the icons. */
export function isIcon(name: string): name is IconName {
  return Object.prototype.hasOwnProperty.call(ICONS, name);
}

export interface IconProps {
  /** An icon name; an unknown name (a category's icon from elsewhere) draws the three dots. */
  name: IconName | string;
  size?: number;
  /** A text for screen readers; without it the icon is decorative. */
  label?: string;
  class?: string;
}

const paths = new Map<IconName, string>();
function pathOf(name: IconName): string {
  let d = paths.get(name);
  if (d === undefined) paths.set(name, (d = iconPath(ICONS[name])));
  return d;
}

export function Icon({ name, size = 20, label, class: className }: IconProps) {
  return (
    <svg
      class={className ? `icon ${className}` : 'icon'}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={1.75}
      stroke-linecap="round"
      stroke-linejoin="round"
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      focusable="false"
    >
      <path d={pathOf(isIcon(name) ? name : 'dots')} />
    </svg>
  );
}

/** Every icon name, for the gallery in tests. */
export const ICON_NAMES = Object.keys(ICONS) as IconName[];
