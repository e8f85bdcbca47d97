// Development gallery of the town picker and the world map (served by the Vite dev server at
// /src/components/TownPickerGallery.html; not part of the application build). The browser
// test drives it. `?hold=1` keeps the town list from arriving until `releaseTowns()` is
// called; `?narrow=1` draws the picker's narrow layout.

import { render } from 'preact';
import { useState } from 'preact/hooks';
import type { CityRow } from '../domain/records';
import { loadTownList } from '../domain/townData';
import type { TownList, TownOption } from '../domain/towns';
import { TownPicker } from './TownPicker';
import { WorldMap, type MapPlace } from './WorldMap';

declare global {
  interface Window {
    releaseTowns?: () => void;
    /** How long the first load of the town list took, in milliseconds (for measuring). */
    townLoadMs?: number;
  }
}

const params = new URLSearchParams(location.search);
let release: () => void = () => {};
const held = params.has('hold') ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
window.releaseTowns = () => release();
const loadList = async (): Promise<TownList> => {
  await held;
  const started = performance.now();
  const list = await loadTownList();
  window.townLoadMs ??= performance.now() - started;
  return list;
};

const STAMP = '2026-01-01T00:00:00.000Z';
const saved: CityRow[] = [
  {
    id: 'c-home',
    name: 'Pune',
    country: 'IN',
    tz: 'Asia/Kolkata',
    geoname_id: 1259229,
    created_at: STAMP,
    updated_at: STAMP,
    deleted_at: null,
    lat: 18.52,
    lon: 73.855,
  },
];
const lately: TownOption[] = [
  { key: 'c:c-home', name: 'Pune', country: 'IN', tz: 'Asia/Kolkata', geonameId: 1259229, cityId: 'c-home', population: 3125, lat: 18.52, lon: 73.855 },
];

const places: MapPlace[] = [
  { key: 'pune', name: 'Pune', country: 'IN', lat: 18.52, lon: 73.855, trips: 6, home: true },
  { key: 'kochi', name: 'Kochi', country: 'IN', lat: 9.94, lon: 76.26, trips: 3 },
  { key: 'munnar', name: 'Munnar', country: 'IN', lat: 10.089, lon: 77.06, trips: 1 },
  { key: 'leh', name: 'Leh', country: 'IN', lat: 34.166, lon: 77.584, trips: 1 },
  { key: 'bkk', name: 'Bangkok', country: 'TH', lat: 13.754, lon: 100.501, trips: 2 },
  { key: 'ktm', name: 'Kathmandu', country: 'NP', lat: 27.702, lon: 85.321, trips: 1 },
  { key: 'zrh', name: 'Zürich', country: 'CH', lat: 47.367, lon: 8.55, trips: 1 },
  { key: 'hand', name: 'Grandma’s village', country: 'IN', lat: null, lon: null, trips: 2 },
];

function Gallery() {
  const [town, setTown] = useState<TownOption | null>(null);
  return (
    <main>
      <h1>Town picker and world map</h1>
      <section>
        <h2>Town</h2>
        <TownPicker
          value={town}
          onChange={setTown}
          cities={saved}
          usedLately={lately}
          narrow={params.has('narrow')}
          label="Town"
          loadList={loadList}
        />
        <output id="picked">{town ? JSON.stringify(town) : ''}</output>
      </section>
      <section>
        <WorldMap places={places} />
      </section>
    </main>
  );
}

render(<Gallery />, document.getElementById('app')!);
