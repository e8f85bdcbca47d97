// Adding or editing one of a person's documents: type, country (the one a visa is for, else the
// optional issuer), an optional name, expiry and notes. Numbers are never kept.
import { useMemo, useState } from 'preact/hooks';
import { Button } from '../../components/Button';
import { DateField } from '../../components/DateTime';
import { SelectField, TextArea, TextField } from '../../components/Field';
import { FormDialog, type FieldErrors } from '../../components/Form';
import {
  DOCUMENT_KINDS,
  DOCUMENT_LABELS,
  DOCUMENT_TEXT,
  countryChoices,
  documentCountryField,
  documentForm,
  documentWords,
  isDocumentKind,
  newDocumentForm,
  removeDocument,
  saveDocument,
  type DocumentForm,
} from '../../domain/people';
import type { DocumentKind, DocumentRow, PersonRow } from '../../domain/records';
import { db } from '../../store';

const KIND_OPTIONS = DOCUMENT_KINDS.map((k) => ({ value: k, label: DOCUMENT_LABELS[k] }));

export interface DocumentDialogProps {
  person: PersonRow;
  /** The document to edit, or null for a new one. */
  document: DocumentRow | null;
  onClose: () => void;
}

/** Removes a document at once; the toast's Undo brings it back. */
export function removeDocumentNow(person: PersonRow, doc: DocumentRow): void {
  const removed = removeDocument(db, person, doc);
  if (removed.ok) db.commit(removed.label, removed.changes);
}

export function DocumentDialog({ person, document: doc, onClose }: DocumentDialogProps) {
  const [form, setForm] = useState<DocumentForm>(() => (doc ? documentForm(doc) : newDocumentForm(person.id, db.live('document'))));
  const [errors, setErrors] = useState<FieldErrors>({});
  // A half-typed expiry reads as empty in the control; it is sent to the check as unreadable.
  const [halfTyped, setHalfTyped] = useState(false);
  const countries = useMemo(() => countryChoices().map((c) => ({ value: c.code, label: c.name })), []);
  const countryField = documentCountryField(form.kind);
  const kind: DocumentKind | null = isDocumentKind(form.kind) ? form.kind : null;

  const submit = () => {
    const saved = saveDocument(db, person, halfTyped ? { ...form, expires: 'unreadable' } : form, doc);
    if (!saved.ok) {
      setErrors('errors' in saved ? saved.errors : {});
      return false;
    }
    db.commit(saved.label, saved.changes);
    onClose();
  };

  return (
    <FormDialog
      title={doc ? `Edit ${person.name}’s ${documentWords(doc)}` : `Add a document for ${person.name}`}
      submitLabel={doc ? 'Save changes' : 'Add document'}
      onSubmit={submit}
      onClose={onClose}
      width={520}
      describedBy="document-numbers-note"
      extraButtons={
        doc && (
          <Button variant="quiet-danger" icon="trash" onClick={() => {
              removeDocumentNow(person, doc);
              onClose();
            }}>
            Remove
          </Button>
        )
      }
    >
      <p class="muted small" id="document-numbers-note">
        {DOCUMENT_TEXT.numbersNote}
      </p>
      <SelectField<DocumentKind>
        label={DOCUMENT_TEXT.type}
        value={kind ?? ''}
        placeholder={DOCUMENT_TEXT.chooseType}
        options={KIND_OPTIONS}
        error={errors['kind']}
        onValue={(k) => setForm({ ...form, kind: k })}
      />
      <SelectField
        label={countryField.label}
        value={form.country}
        placeholder={form.kind === 'visa' ? countryField.empty : undefined}
        options={form.kind === 'visa' ? countries : [{ value: '', label: countryField.empty }, ...countries]}
        error={errors['country']}
        onValue={(country) => setForm({ ...form, country })}
      />
      <TextField
        label={
          <>
            {DOCUMENT_TEXT.name} <span class="muted">(optional)</span>
          </>
        }
        value={form.name}
        placeholder={kind ? DOCUMENT_TEXT.namePlaceholder(kind) : ''}
        error={errors['name']}
        autoComplete="off"
        onValue={(name) => setForm({ ...form, name })}
      />
      <DateField
        label={DOCUMENT_TEXT.expires}
        value={form.expires}
        hint="Leave it empty if it doesn’t expire."
        error={errors['expires']}
        onValue={(expires, state) => {
          setHalfTyped(state.incomplete);
          setForm({ ...form, expires });
        }}
      />
      <TextArea
        label={
          <>
            Notes <span class="muted">(optional)</span>
          </>
        }
        value={form.notes}
        rows={3}
        error={errors['notes']}
        onValue={(notes) => setForm({ ...form, notes })}
      />
    </FormDialog>
  );
}
