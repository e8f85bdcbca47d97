// Adding or editing a saved person: name, date of birth (typed day first, or picked on the
// calendar), type (worked out from the date of birth when there is one) and cost share.
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { DateField } from '../../components/DateTime';
import { NumberField, SelectField, TextField } from '../../components/Field';
import { FormDialog, type FieldErrors } from '../../components/Form';
import {
  PEOPLE_TEXT,
  PERSON_KINDS,
  PERSON_KIND_LABELS,
  birthDateText,
  formKind,
  parseBirthDate,
  personForm,
  savePerson,
  shareAfterKindChange,
  type PersonForm,
} from '../../domain/people';
import type { PersonKind, PersonRow } from '../../domain/records';
import { db } from '../../store';

const KIND_OPTIONS = PERSON_KINDS.map((k) => ({ value: k, label: PERSON_KIND_LABELS[k] }));

export function PersonDialog({ person, onClose, onSaved }: { person: PersonRow | null; onClose: () => void; onSaved?: (id: string) => void }) {
  const [form, setForm] = useState<PersonForm>(() => personForm(person));
  const [errors, setErrors] = useState<FieldErrors>({});
  const day = today.value;
  const shown = formKind(form, day);
  const parsedBirth = parseBirthDate(form.birth, day);

  // A change of type, chosen or worked out from a new date of birth, resets the cost share.
  const change = (next: PersonForm) => {
    const after = formKind(next, day).kind;
    setForm({ ...next, share: String(shareAfterKindChange(shown.kind, after, next.share)) });
  };

  const submit = () => {
    const saved = savePerson(db, form, { today: day, existing: person, people: db.all('person') });
    if (!saved.ok) {
      setErrors('errors' in saved ? saved.errors : {});
      return false;
    }
    db.commit(saved.label, saved.changes);
    onSaved?.(saved.id);
    onClose();
  };

  return (
    <FormDialog title={person ? `Edit ${person.name}` : 'Add a person'} submitLabel={person ? 'Save changes' : 'Add person'} onSubmit={submit} onClose={onClose} width={480}>
      <TextField label={PEOPLE_TEXT.nameField} value={form.name} onValue={(name) => setForm({ ...form, name })} error={errors['name']} maxLength={200} autoComplete="off" />
      <div class="form-row">
        <TextField
          label={PEOPLE_TEXT.birthField}
          value={form.birth}
          onValue={(birth) => change({ ...form, birth })}
          placeholder={PEOPLE_TEXT.birthPlaceholder}
          error={errors['birth']}
          autoComplete="off"
        />
        <DateField
          label="Pick on the calendar"
          value={parsedBirth.ok && parsedBirth.value !== null ? parsedBirth.value : ''}
          max={day}
          min="1900-01-01"
          onValue={(iso) => iso !== '' && change({ ...form, birth: birthDateText(iso) })}
        />
      </div>
      <SelectField<PersonKind>
        label={PEOPLE_TEXT.typeField}
        value={shown.kind ?? ''}
        placeholder={PEOPLE_TEXT.chooseType}
        options={KIND_OPTIONS}
        disabled={shown.fromBirth}
        hint={shown.fromBirth ? PEOPLE_TEXT.kindFromBirth : undefined}
        error={errors['kind']}
        onValue={(kind) => change({ ...form, kind })}
      />
      <NumberField label={PEOPLE_TEXT.shareField} value={String(form.share)} onValue={(share) => setForm({ ...form, share })} error={errors['share']} />
    </FormDialog>
  );
}
