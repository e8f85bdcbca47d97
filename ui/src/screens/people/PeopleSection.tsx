// Settings, "People and documents": the household's saved people with their documents, and
// adding, editing and removing both.
import { useComputed } from '@preact/signals';
import { useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { ask } from '../../app/dialogs';
import { Button } from '../../components/Button';
import { SimpleList } from '../../components/Lists';
import {
  PEOPLE_TEXT,
  documentName,
  expiryStatus,
  personDocuments,
  personLine,
  removePerson,
  savedPeople,
} from '../../domain/people';
import type { DocumentRow, PersonRow } from '../../domain/records';
import { db } from '../../store';
import { DocumentDialog, removeDocumentNow } from './DocumentDialog';
import { PersonDialog } from './PersonDialog';
import './people.css';

/** The dialog the people screens have open. */
export type PeopleDialog =
  | { kind: 'person'; person: PersonRow | null }
  | { kind: 'document'; person: PersonRow; document: DocumentRow | null };

/** Draws the open person or document dialog. */
export function PeopleDialogs({ open, onClose }: { open: PeopleDialog | null; onClose: () => void }) {
  if (open === null) return null;
  if (open.kind === 'person') return <PersonDialog person={open.person} onClose={onClose} />;
  return <DocumentDialog person={open.person} document={open.document} onClose={onClose} />;
}

/** Asks, then removes a person and their documents in one commit. */
export function askRemovePerson(person: PersonRow): void {
  ask({
    title: PEOPLE_TEXT.removeTitle(person.name),
    body: PEOPLE_TEXT.removeBody(person.name),
    confirmLabel: PEOPLE_TEXT.removeButton,
    danger: true,
    run: () => {
      const removed = removePerson(db, person, db.live('document'));
      if (removed.ok) db.commit(removed.label, removed.changes, removed.announce !== undefined ? { announce: removed.announce } : {});
    },
  });
}

/** A person's documents with their expiry, each editable and removable. */
export function DocumentList({ person, documents, onOpen }: { person: PersonRow; documents: readonly DocumentRow[]; onOpen: (d: PeopleDialog) => void }) {
  const day = today.value;
  return (
    <SimpleList
      label={`${person.name}’s documents`}
      class="doc-list"
      items={personDocuments(person.id, documents)}
      rowKey={(d) => d.id}
      empty="No documents saved."
      row={(d) => {
        const status = expiryStatus(d, day);
        return (
          <span class="doc-row">
            <span class="doc-name">{documentName(d)}</span>
            <span class={`badge expiry-${status.level}`}>{status.text}</span>
          </span>
        );
      }}
      actions={(d) => [
        { label: `Edit ${documentName(d)}`, icon: 'edit', iconOnly: true, run: () => onOpen({ kind: 'document', person, document: d }) },
        { label: `Remove ${documentName(d)}`, icon: 'trash', iconOnly: true, danger: true, run: () => removeDocumentNow(person, d) },
      ]}
    />
  );
}

export function PeopleSection() {
  const people = useComputed(() => savedPeople(db.live('person')));
  const documents = db.live('document');
  const day = today.value;
  const [open, setOpen] = useState<PeopleDialog | null>(null);
  return (
    <section class="people stack" aria-labelledby="people-title">
      <div class="people-head">
        <div>
          <h2 id="people-title" class="section-title">
            {PEOPLE_TEXT.settingsTitle}
          </h2>
          <p class="muted">{PEOPLE_TEXT.settingsIntro}</p>
        </div>
        <Button icon="plus" variant="primary" onClick={() => setOpen({ kind: 'person', person: null })}>
          Add a person
        </Button>
      </div>
      {people.value.length === 0 ? (
        <p class="list-empty">No one saved yet. Add the people you travel with to split costs and check their documents.</p>
      ) : (
        <ul class="people-list" aria-label={PEOPLE_TEXT.settingsTitle}>
          {people.value.map((p) => (
            <li key={p.id} class="card person-card">
              <div class="person-head">
                <div>
                  <h3 class="person-name">{p.name}</h3>
                  <p class="muted small">{personLine(p, day)}</p>
                </div>
                <span class="list-actions">
                  <Button size="small" variant="ghost" icon="edit" onClick={() => setOpen({ kind: 'person', person: p })} aria-label={`Edit ${p.name}`}>
                    Edit
                  </Button>
                  <Button size="small" variant="quiet-danger" icon="trash" onClick={() => askRemovePerson(p)} aria-label={`Remove ${p.name}`}>
                    Remove
                  </Button>
                </span>
              </div>
              <DocumentList person={p} documents={documents} onOpen={setOpen} />
              <div>
                <Button size="small" icon="plus" onClick={() => setOpen({ kind: 'document', person: p, document: null })} aria-label={`Add a document for ${p.name}`}>
                  Add a document
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
      <PeopleDialogs open={open} onClose={() => setOpen(null)} />
    </section>
  );
}
