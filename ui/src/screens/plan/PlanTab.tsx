// Filled in by its screen's own work; shows what it will hold until then.
import { Placeholder } from '../Placeholders';
import type { TripRoute } from '../../app/router';

export function PlanTab(_props: { r: TripRoute }) {
  return <Placeholder icon="calendar" title="Plan" text="The plans of the trip, day by day." />;
}
