// Charts drawn as plain SVG from d3 scales and shapes, each with a table alternative: the
// drawing is hidden from screen readers and the same figures are in a table that is always in
// the page for them, and shown to everyone with "Show as a table".
//
//   <BarChart title="By category" bars={[{ key, label, value, color }]} format={fmt}
//             columns={[{ header: 'Share', cell: (b) => `${b.percent}%` }]} />
//   <ColumnChart title="Cost by day" points={[{ key, label, value }]} format={fmt}
//                tick={compact} reference={{ value: avg, label: 'Average' }} />
//   <LineChart title="Running total" points={[{ key, label, value }]} format={fmt} tick={compact}
//              reference={{ value: budget, label: 'Budget' }} />
//
// Bars take their own colour when given, else the accent colour; negative values (refunds)
// grow the other way from the zero line.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { scaleBand, scaleLinear } from 'd3-scale';
import { line as d3line } from 'd3-shape';
import './Charts.css';
import { useUniqueId } from './ids';

export interface ChartColumn<T> {
  header: string;
  cell: (item: T) => ComponentChildren;
  /** Right-aligned (figures). */
  numeric?: boolean;
}

interface FrameProps {
  title: string;
  /** A sentence under the title. */
  note?: ComponentChildren;
  /** The table alternative. */
  table: ComponentChildren;
  children: ComponentChildren;
}

function ChartFrame({ title, note, table, children }: FrameProps) {
  const [showTable, setShowTable] = useState(false);
  const id = useUniqueId();
  return (
    <figure class="chart" aria-labelledby={`${id}-title`}>
      <div class="chart-head">
        <figcaption id={`${id}-title`} class="chart-title">
          {title}
        </figcaption>
        <button type="button" class="btn btn-ghost btn-small chart-toggle" aria-pressed={showTable} aria-controls={`${id}-table`} onClick={() => setShowTable(!showTable)}>
          {showTable ? 'Show as a chart' : 'Show as a table'}
        </button>
      </div>
      {note && <p class="chart-note">{note}</p>}
      {!showTable && (
        <div class="chart-drawing" aria-hidden="true">
          {children}
        </div>
      )}
      <div id={`${id}-table`} class={showTable ? 'chart-table-wrap' : 'visually-hidden'}>
        {table}
      </div>
    </figure>
  );
}

function DataTable<T>({ caption, rows, rowKey, columns }: { caption: string; rows: readonly T[]; rowKey: (r: T) => string; columns: readonly ChartColumn<T>[] }) {
  return (
    <table class="chart-table">
      <caption class="visually-hidden">{caption}</caption>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c.header} scope="col" class={c.numeric ? 'num' : undefined}>
              {c.header}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr key={rowKey(r)}>
            {columns.map((c, i) =>
              i === 0 ? (
                <th key={c.header} scope="row">
                  {c.cell(r)}
                </th>
              ) : (
                <td key={c.header} class={c.numeric ? 'num' : undefined}>
                  {c.cell(r)}
                </td>
              ),
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// ---------------------------------------------------------------------------------------------
// Horizontal bars

export interface BarItem {
  key: string;
  label: string;
  value: number;
  color?: string | null;
}

export interface BarChartProps<T extends BarItem> {
  title: string;
  note?: ComponentChildren;
  bars: readonly T[];
  /** The figure beside each bar and in the table. */
  format: (value: number) => string;
  /** Table columns after the label and the figure. */
  columns?: readonly ChartColumn<T>[];
  /** The header of the label column (default "Name"). */
  labelHeader?: string;
  valueHeader?: string;
  empty?: ComponentChildren;
}

const BAR_HEIGHT = 22;
const BAR_GAP = 12;
const LABEL_WIDTH = 150;
const VALUE_WIDTH = 110;
const BAR_AREA = 420;

export function BarChart<T extends BarItem>(props: BarChartProps<T>) {
  const { title, note, bars, format, columns = [], labelHeader = 'Name', valueHeader = 'Amount', empty } = props;
  if (bars.length === 0) return empty ? <p class="muted">{empty}</p> : null;
  const max = bars.reduce((m, b) => Math.max(m, b.value), 0);
  const min = bars.reduce((m, b) => Math.min(m, b.value), 0);
  const x = scaleLinear().domain([min, max > min ? max : min + 1]).range([0, BAR_AREA]);
  const zero = x(0);
  const y = scaleBand<string>().domain(bars.map((b) => b.key)).range([0, bars.length * (BAR_HEIGHT + BAR_GAP)]).paddingInner(BAR_GAP / (BAR_HEIGHT + BAR_GAP));
  const width = LABEL_WIDTH + BAR_AREA + VALUE_WIDTH;
  const height = bars.length * (BAR_HEIGHT + BAR_GAP);
  const table = (
    <DataTable
      caption={title}
      rows={bars}
      rowKey={(b) => b.key}
      columns={[{ header: labelHeader, cell: (b: T) => b.label }, { header: valueHeader, cell: (b: T) => format(b.value), numeric: true }, ...columns]}
    />
  );
  return (
    <ChartFrame title={title} note={note} table={table}>
      <svg class="chart-svg" viewBox={`0 0 ${width} ${height}`} width="100%" preserveAspectRatio="xMinYMin meet" role="presentation">
        {bars.map((b) => {
          const top = y(b.key) ?? 0;
          const end = x(b.value);
          const left = Math.min(zero, end);
          const w = Math.max(Math.abs(end - zero), b.value === 0 ? 0 : 2);
          return (
            <g key={b.key} transform={`translate(0 ${top})`}>
              <text class="chart-label" x={LABEL_WIDTH - 8} y={BAR_HEIGHT / 2} text-anchor="end" dominant-baseline="central">
                {b.label.length > 22 ? `${b.label.slice(0, 21)}…` : b.label}
              </text>
              <rect
                class={b.value < 0 ? 'chart-bar chart-bar-negative' : 'chart-bar'}
                x={LABEL_WIDTH + left}
                y={0}
                width={w}
                height={BAR_HEIGHT}
                rx={3}
                style={b.color ? { fill: b.color } : undefined}
              />
              <text class="chart-value" x={LABEL_WIDTH + BAR_AREA + 8} y={BAR_HEIGHT / 2} dominant-baseline="central">
                {format(b.value)}
              </text>
            </g>
          );
        })}
      </svg>
    </ChartFrame>
  );
}

// ---------------------------------------------------------------------------------------------
// Columns (one per day) and a running line

export interface PointItem {
  key: string;
  /** The long name, for the table ("Mon 5 Jan"). */
  label: string;
  /** The short name under the column ("5"), default the label. */
  short?: string;
  value: number;
  /** Drawn in the muted colour (a day outside the trip). */
  muted?: boolean;
}

export interface Reference {
  value: number;
  label: string;
}

export interface PointChartProps<T extends PointItem> {
  title: string;
  note?: ComponentChildren;
  points: readonly T[];
  format: (value: number) => string;
  /** The axis figures (short). */
  tick: (value: number) => string;
  reference?: Reference | null;
  columns?: readonly ChartColumn<T>[];
  labelHeader?: string;
  valueHeader?: string;
  empty?: ComponentChildren;
}

const PLOT_HEIGHT = 200;
const AXIS_WIDTH = 64;
const FOOT = 28;

function plotScale(values: readonly number[], reference: Reference | null | undefined) {
  const all = reference ? [...values, reference.value] : values;
  const max = all.reduce((m, v) => Math.max(m, v), 0);
  const min = all.reduce((m, v) => Math.min(m, v), 0);
  return scaleLinear()
    .domain([min, max > min ? max : min + 1])
    .range([PLOT_HEIGHT, 8])
    .nice(4);
}

function Axis({ y, width, tick }: { y: ReturnType<typeof plotScale>; width: number; tick: (v: number) => string }) {
  return (
    <g>
      {y.ticks(4).map((t) => (
        <g key={t}>
          <line class={t === 0 ? 'chart-zero' : 'chart-grid'} x1={AXIS_WIDTH} x2={width} y1={y(t)} y2={y(t)} />
          <text class="chart-tick" x={AXIS_WIDTH - 6} y={y(t)} text-anchor="end" dominant-baseline="central">
            {tick(t)}
          </text>
        </g>
      ))}
    </g>
  );
}

function ReferenceLine({ y, width, reference, tick }: { y: ReturnType<typeof plotScale>; width: number; reference: Reference; tick: (v: number) => string }) {
  return (
    <g>
      <line class="chart-reference" x1={AXIS_WIDTH} x2={width} y1={y(reference.value)} y2={y(reference.value)} />
      <text class="chart-reference-label" x={width - 4} y={y(reference.value) - 6} text-anchor="end">
        {`${reference.label} ${tick(reference.value)}`}
      </text>
    </g>
  );
}

function pointTable<T extends PointItem>(props: PointChartProps<T>) {
  const { title, points, format, columns = [], labelHeader = 'Day', valueHeader = 'Amount' } = props;
  return (
    <DataTable
      caption={title}
      rows={points}
      rowKey={(p) => p.key}
      columns={[{ header: labelHeader, cell: (p: T) => p.label }, { header: valueHeader, cell: (p: T) => format(p.value), numeric: true }, ...columns]}
    />
  );
}

/** One column per point (days), with an optional reference line (such as the average). */
export function ColumnChart<T extends PointItem>(props: PointChartProps<T>) {
  const { title, note, points, tick, reference, empty } = props;
  if (points.length === 0) return empty ? <p class="muted">{empty}</p> : null;
  const step = Math.max(8, Math.min(36, Math.floor(720 / points.length)));
  const width = AXIS_WIDTH + points.length * step + 8;
  const x = scaleBand<string>().domain(points.map((p) => p.key)).range([AXIS_WIDTH, width - 8]).padding(0.2);
  const y = plotScale(points.map((p) => p.value), reference);
  const zero = y(0);
  // Label every day when they fit, else every n-th.
  const every = Math.ceil(28 / step);
  return (
    <ChartFrame title={title} note={note} table={pointTable(props)}>
      <svg class="chart-svg" viewBox={`0 0 ${width} ${PLOT_HEIGHT + FOOT}`} width="100%" preserveAspectRatio="xMinYMin meet" role="presentation">
        <Axis y={y} width={width} tick={tick} />
        {points.map((p, i) => {
          const top = Math.min(zero, y(p.value));
          const h = Math.abs(y(p.value) - zero);
          const cx = (x(p.key) ?? 0) + x.bandwidth() / 2;
          return (
            <g key={p.key}>
              <rect
                class={`chart-bar${p.value < 0 ? ' chart-bar-negative' : ''}${p.muted ? ' chart-bar-muted' : ''}`}
                x={x(p.key)}
                y={top}
                width={x.bandwidth()}
                height={p.value === 0 ? 0 : Math.max(h, 1)}
                rx={2}
              />
              {i % every === 0 && (
                <text class="chart-tick" x={cx} y={PLOT_HEIGHT + 16} text-anchor="middle">
                  {p.short ?? p.label}
                </text>
              )}
            </g>
          );
        })}
        {reference && <ReferenceLine y={y} width={width} reference={reference} tick={tick} />}
      </svg>
    </ChartFrame>
  );
}

/** A line through the points (such as a running total), with an optional reference line (a budget). */
export function LineChart<T extends PointItem>(props: PointChartProps<T>) {
  const { title, note, points, tick, reference, empty } = props;
  if (points.length === 0) return empty ? <p class="muted">{empty}</p> : null;
  const step = Math.max(8, Math.min(36, Math.floor(720 / points.length)));
  const width = AXIS_WIDTH + points.length * step + 8;
  const x = scaleBand<string>().domain(points.map((p) => p.key)).range([AXIS_WIDTH, width - 8]).padding(0.2);
  const y = plotScale(points.map((p) => p.value), reference);
  const cx = (p: T) => (x(p.key) ?? 0) + x.bandwidth() / 2;
  const path = d3line<T>().x(cx).y((p) => y(p.value))(points) ?? '';
  const every = Math.ceil(28 / step);
  return (
    <ChartFrame title={title} note={note} table={pointTable(props)}>
      <svg class="chart-svg" viewBox={`0 0 ${width} ${PLOT_HEIGHT + FOOT}`} width="100%" preserveAspectRatio="xMinYMin meet" role="presentation">
        <Axis y={y} width={width} tick={tick} />
        {reference && <ReferenceLine y={y} width={width} reference={reference} tick={tick} />}
        <path class="chart-line" d={path} />
        {points.map((p, i) => (
          <g key={p.key}>
            <circle class="chart-dot" cx={cx(p)} cy={y(p.value)} r={2.5} />
            {i % every === 0 && (
              <text class="chart-tick" x={cx(p)} y={PLOT_HEIGHT + 16} text-anchor="middle">
                {p.short ?? p.label}
              </text>
            )}
          </g>
        ))}
      </svg>
    </ChartFrame>
  );
}
