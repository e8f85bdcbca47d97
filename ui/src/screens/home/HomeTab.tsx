// Filled in by its screen's own work; shows what it will hold until then.
import { Placeholder } from '../Placeholders';
import type { TripRoute } from '../../app/router';

export function HomeTab(_props: { r: TripRoute }) {
  return <Placeholder icon="home" title="Home" text="The trip at a glance: what to do next, readiness and the days." />;
}
