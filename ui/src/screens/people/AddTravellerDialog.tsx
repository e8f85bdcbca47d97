// "Add someone to this trip": a saved person who is not on the trip yet (one press adds them
// with their own cost share), or someone new with a name and a type, saved and added at once.
import { useState } from 'preact/hooks';
import { Button } from '../../components/Button';
import { RadioGroup, TextField } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import { PEOPLE_TEXT, PERSON_KINDS, PERSON_KIND_LABELS, addNewPersonToTrip, addPersonToTrip, peopleToAdd } from '../../domain/people';
import type { PersonKind, TripRow } from '../../domain/records';
import { db } from '../../store';

const KIND_OPTIONS = PERSON_KINDS.map((k) => ({ value: k, label: PERSON_KIND_LABELS[k] }));

export function AddTravellerDialog({ trip, onClose }: { trip: TripRow; onClose: () => void }) {
  const [name, setName] = useState('');
  const [kind, setKind] = useState<PersonKind>('adult');
  const [error, setError] = useState<string | null>(null);
  const saved = peopleToAdd(trip, db.live('trip_traveller'), db.all('person'));

  const addSaved = (personId: string) => {
    const person = db.get('person', personId);
    if (!person) return;
    const added = addPersonToTrip(db, trip, person, db.all('trip_traveller'));
    if (added.ok) db.commit(added.label, added.changes);
    onClose();
  };

  const submit = () => {
    const added = addNewPersonToTrip(db, trip, { name, kind }, db.all('person'));
    if (!added.ok) {
      setError(added.error);
      return false;
    }
    db.commit(added.label, added.changes);
    onClose();
  };

  return (
    <FormDialog title={PEOPLE_TEXT.addToTrip} submitLabel="Add to the trip" onSubmit={submit} onClose={onClose} width={480}>
      {saved.length > 0 && (
        <div class="stack" data-view-only>
          <p class="field-label">{PEOPLE_TEXT.savedPeople}</p>
          <ul class="saved-people">
            {saved.map((p) => (
              <li key={p.id}>
                <Button icon="plus" onClick={() => addSaved(p.id)} aria-label={`Add ${p.name} to the trip`}>
                  {p.name}
                </Button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <h3 class="section-title">{PEOPLE_TEXT.someoneNew}</h3>
      <TextField label={PEOPLE_TEXT.nameField} value={name} onValue={setName} error={error} autoComplete="off" />
      <RadioGroup<PersonKind> label={PEOPLE_TEXT.typeField} value={kind} onValue={setKind} options={KIND_OPTIONS} inline />
    </FormDialog>
  );
}
