// Filled in by its screen's own work; shows what it will hold until then.
import { Placeholder } from '../Placeholders';
import type { TripRoute } from '../../app/router';

export function ChecklistsTab(_props: { r: TripRoute }) {
  return <Placeholder icon="checklist" title="Before you go" text="Packing and to-do lists." />;
}
