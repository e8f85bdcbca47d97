// The world map of the places the user has been to: country outlines (visited countries
// drawn differently), a dot per place, the "World" and "Your places" views, a hover text,
// the caption, the note about places without a location and the footnote.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { loadWorldMap, type WorldMapData } from '../domain/townData';
import { countryName } from '../domain/towns';
import { viewBoxText } from '../domain/geo';
import {
  MAP_FAILED,
  MAP_FOOTNOTE,
  countryTip,
  mapModel,
  viewFor,
  viewScale,
  type MapPlace,
  type MapView,
} from './WorldMapModel';
import './WorldMap.css';

export type { MapPlace, MapView } from './WorldMapModel';

export interface WorldMapProps {
  places: readonly MapPlace[];
  /** The view shown first; by default "Your places" when any place has coordinates. */
  initialView?: MapView;
  /** Loads the map module (tests and the gallery pass their own). */
  load?: () => Promise<WorldMapData>;
  /** Country names for codes (default: the platform's English names). */
  nameOf?: (code: string) => string;
}

interface Tip {
  text: string;
  x: number;
  y: number;
}

export function WorldMap({ places, initialView, load = loadWorldMap, nameOf = countryName }: WorldMapProps) {
  const [data, setData] = useState<WorldMapData | null>(null);
  const [failed, setFailed] = useState(false);
  const model = useMemo(() => mapModel(places, nameOf), [places, nameOf]);
  const [view, setView] = useState<MapView>(initialView ?? (model.dots.length > 0 ? 'places' : 'world'));
  const [tip, setTip] = useState<Tip | null>(null);
  const frame = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    load().then(
      (d) => live && setData(d),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [load]);

  const box = data ? viewFor(view, model.dots, data.bounds) : null;
  const scale = data && box ? viewScale(box, data.bounds) : 1;

  const countries = useMemo(
    () =>
      data?.countries.map((c, i) => {
        const visited = c.c !== '' && model.visited.has(c.c);
        return (
          <path
            key={c.c || `x${i}`}
            d={c.d}
            class={visited ? 'map-country visited' : 'map-country'}
            data-code={c.c}
            data-tip={countryTip(c.c ? nameOf(c.c) || c.n : c.n, visited)}
          />
        );
      }) ?? null,
    [data, model.visited, nameOf],
  );

  const onMove = (e: PointerEvent) => {
    const target = e.target as Element | null;
    const text = target?.getAttribute?.('data-tip');
    const rect = frame.current?.getBoundingClientRect();
    if (!text || !rect) {
      if (tip) setTip(null);
      return;
    }
    setTip({ text, x: e.clientX - rect.left, y: e.clientY - rect.top });
  };

  return (
    <figure class="world-map">
      <div class="world-map-views" role="group" aria-label="Map view">
        {(['world', 'places'] as const).map((v) => (
          <button
            type="button"
            key={v}
            class={view === v ? 'btn btn-small world-map-view active' : 'btn btn-small btn-ghost world-map-view'}
            aria-pressed={view === v}
            onClick={() => setView(v)}
          >
            {v === 'world' ? 'World' : 'Your places'}
          </button>
        ))}
      </div>
      <div class="world-map-frame" ref={frame} onPointerLeave={() => setTip(null)}>
        {failed ? (
          <p class="world-map-failed" role="alert">
            {MAP_FAILED}
          </p>
        ) : data && box ? (
          <svg
            class="world-map-svg"
            viewBox={viewBoxText(box)}
            preserveAspectRatio="xMidYMid meet"
            role="img"
            aria-label={model.label}
            onPointerMove={onMove}
            style={{ '--map-scale': String(scale) }}
          >
            <path class="map-sphere" d={data.sphere} />
            <g class="map-countries" stroke-width={0.35 * scale}>
              {countries}
            </g>
            <g class="map-dots" stroke-width={1.2 * scale}>
              {model.dots.map((d) => (
                <circle
                  key={d.key}
                  class={d.home ? 'map-dot home' : 'map-dot'}
                  cx={d.x}
                  cy={d.y}
                  r={d.r * scale}
                  data-tip={d.tip}
                />
              ))}
            </g>
          </svg>
        ) : (
          <div class="world-map-loading" aria-busy="true" />
        )}
        {tip && (
          <div class="world-map-tip" role="tooltip" style={{ left: `${tip.x}px`, top: `${tip.y}px` }}>
            {tip.text}
          </div>
        )}
      </div>
      <figcaption class="world-map-caption">
        <span>{model.caption}</span>
        {model.note && <span class="world-map-note">{model.note}</span>}
        <span class="world-map-footnote">{MAP_FOOTNOTE}</span>
      </figcaption>
    </figure>
  );
}
