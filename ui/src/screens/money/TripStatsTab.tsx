// Filled in by its screen's own work; shows what it will hold until then.
import { Placeholder } from '../Placeholders';
import type { TripRoute } from '../../app/router';

export function TripStatsTab(_props: { r: TripRoute }) {
  return <Placeholder icon="chart" title="Stats" text="How the trip went, in figures." />;
}
