// The travellers of a trip as the trip dialog lists them: every saved person (and removed ones
// already on the trip, marked), each with a tick and the trip's cost share. The dialog keeps the
// state and saves it with `travellerChanges` in its own commit.
//
//   const [ticks, setTicks] = useState(() => shareTexts(startingTicks(tripId, db.all('trip_traveller'), db.all('person'))));
//   <TravellerTicks people={tripDialogPeople(trip, links, people)} ticks={ticks} onTicks={setTicks} errors={shareErrors} />
import { CheckboxField, NumberField } from '../../components/Field';
import { PERSON_KIND_LABELS, shareText } from '../../domain/people';
import type { Id, PersonRow } from '../../domain/records';

/** Ticked people → the cost share as typed. */
export type Ticks = ReadonlyMap<Id, string>;

/** Shares as the fields show them. */
export function shareTexts(ticks: ReadonlyMap<Id, number>): Map<Id, string> {
  return new Map([...ticks].map(([id, w]) => [id, shareText(w)]));
}

export function TravellerTicks({
  people,
  ticks,
  onTicks,
  errors = {},
}: {
  people: readonly PersonRow[];
  ticks: Ticks;
  onTicks: (next: Map<Id, string>) => void;
  /** A cost share sentence per person id. */
  errors?: Readonly<Record<Id, string | undefined>>;
}) {
  if (people.length === 0) return <p class="list-empty">No one saved yet. Add people under Settings, People and documents.</p>;
  return (
    <fieldset class="field traveller-ticks">
      <legend class="field-label">Travellers</legend>
      <ul class="list">
        {people.map((p) => {
          const share = ticks.get(p.id);
          return (
            <li key={p.id} class="list-row">
              <CheckboxField
                class="list-main"
                label={
                  <>
                    {p.name} <span class="muted small">{p.deleted_at !== null ? 'Removed' : PERSON_KIND_LABELS[p.kind]}</span>
                  </>
                }
                checked={share !== undefined}
                onChecked={(on) => {
                  const next = new Map(ticks);
                  if (on) next.set(p.id, shareText(p.weight));
                  else next.delete(p.id);
                  onTicks(next);
                }}
              />
              {share !== undefined && (
                <NumberField
                  class="share-input"
                  label={<span class="visually-hidden">Cost share of {p.name}</span>}
                  value={share}
                  error={errors[p.id]}
                  onValue={(v) => onTicks(new Map(ticks).set(p.id, v))}
                />
              )}
            </li>
          );
        })}
      </ul>
    </fieldset>
  );
}
