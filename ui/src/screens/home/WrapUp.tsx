// The wrap-up after a trip: a verdict and a note for each stay, a note for the next trip, and
// "Wrap up" (or, once wrapped up, opening it again). Each change is one commit.
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { Button } from '../../components/Button';
import { RadioGroup, TextArea, TextField } from '../../components/Field';
import { Form } from '../../components/Form';
import type { EditResult } from '../../domain/edits';
import { STAY_VERDICT_LABELS } from '../../domain/plans';
import type { ItemRow, StayVerdict, TripRow } from '../../domain/records';
import { dateText } from '../../domain/time';
import { reopenWrapUp, saveWrapNote, setStayNote, setVerdict, wrapStays, wrapUp, WRAP_TEXT } from '../../domain/wrapup';
import { db } from '../../store';
import { citiesById } from './model';

type Choice = StayVerdict | 'none';

const CHOICES: { value: Choice; label: string }[] = [
  { value: 'again', label: STAY_VERDICT_LABELS.again },
  { value: 'maybe', label: STAY_VERDICT_LABELS.maybe },
  { value: 'not_again', label: STAY_VERDICT_LABELS.not_again },
  { value: 'none', label: 'No verdict' },
];

/** Commits an edit; answers its refusal sentence (empty when there was nothing to change). */
function run(result: EditResult): string | null {
  if (!result.ok) return result.error || null;
  db.commit(result.label, result.changes);
  return null;
}

function StayVerdictRow({ stay }: { stay: ItemRow }) {
  const [note, setNote] = useState(stay.stay_note);
  const [error, setError] = useState<string | null>(null);
  const town = stay.city_id ? citiesById.value.get(stay.city_id)?.name : undefined;
  return (
    <li class="wrap-stay">
      <RadioGroup<Choice>
        label={
          <>
            {stay.title}
            {town && <span class="muted"> · {town}</span>}
          </>
        }
        inline
        value={stay.stay_verdict ?? 'none'}
        options={CHOICES}
        onValue={(v) => {
          run(setVerdict(db, stay, v === 'none' ? null : v));
          if (v === 'none') setNote('');
        }}
      />
      {stay.stay_verdict !== null && (
        <Form
          class="wrap-note-form"
          label={`${WRAP_TEXT.stayNote}: ${stay.title}`}
          onSubmit={() => {
            const e = run(setStayNote(db, stay, note));
            setError(e);
            return e === null;
          }}
        >
          <TextField label={WRAP_TEXT.stayNote} value={note} onValue={setNote} error={error} maxLength={400} />
          <Button type="submit" size="small">
            {WRAP_TEXT.saveNote}
          </Button>
        </Form>
      )}
    </li>
  );
}

export function WrapUp({ trip, plans }: { trip: TripRow; plans: readonly ItemRow[] }) {
  const [note, setNote] = useState(trip.wrap_note);
  const [error, setError] = useState<string | null>(null);
  const stays = wrapStays(trip.id, plans);
  if (trip.wrapped_at) {
    return (
      <section class="card home-card" aria-labelledby="wrap-title">
        <h2 id="wrap-title">{WRAP_TEXT.wrapped(dateText(trip.wrapped_at))}</h2>
        {trip.wrap_note !== '' && <p class="home-note-text">{trip.wrap_note}</p>}
        <Button onClick={() => run(reopenWrapUp(db, trip))}>{WRAP_TEXT.reopen}</Button>
      </section>
    );
  }
  return (
    <section class="card home-card" aria-labelledby="wrap-title">
      <h2 id="wrap-title">{WRAP_TEXT.heading}</h2>
      <p class="muted">{WRAP_TEXT.lead}</p>
      <h3>{WRAP_TEXT.stays}</h3>
      {stays.length === 0 ? (
        <p class="muted">{WRAP_TEXT.noStays}</p>
      ) : (
        <ul class="wrap-stays">
          {stays.map((s) => (
            <StayVerdictRow key={s.id} stay={s} />
          ))}
        </ul>
      )}
      <Form
        label={WRAP_TEXT.heading}
        onSubmit={() => {
          const e = run(wrapUp(db, trip, note, today.value));
          setError(e);
          return e === null;
        }}
      >
        <TextArea label={WRAP_TEXT.tripNote} value={note} onValue={setNote} error={error} rows={3} />
        <div class="wrap-actions">
          <Button
            variant="ghost"
            onClick={() => {
              const e = run(saveWrapNote(db, trip, note));
              setError(e);
            }}
          >
            {WRAP_TEXT.saveNote}
          </Button>
          <Button type="submit" variant="primary">
            {WRAP_TEXT.wrapButton}
          </Button>
        </div>
      </Form>
    </section>
  );
}
