// "Use a checklist template": the templates with their item counts, which ones the trip already
// uses and which are suggested for it, a preview of the chosen one, and adding its items.
import { useState } from 'preact/hooks';
import { go } from '../../app/router';
import * as toast from '../../app/toasts';
import { Button } from '../../components/Button';
import { RadioGroup } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import {
  TEMPLATE_TEXT,
  addTemplateToTrip,
  itemsText,
  templateAddedText,
  templateButtonText,
  templateChoices,
  templatePreview,
} from '../../domain/checklists';
import { childOnTrip } from '../../domain/people';
import type { TripRow } from '../../domain/records';
import { db } from '../../store';
import { abroadOf } from '../people/tripPeople';

export function TemplateDialog({ trip, onClose }: { trip: TripRow; onClose: () => void }) {
  const templates = db.live('template');
  const templateItems = db.live('template_item');
  const items = db.live('checklist_item');
  const [{ choices, chosen: first }] = useState(() =>
    templateChoices(trip.id, templates, templateItems, items, {
      child: childOnTrip(trip, db.live('trip_traveller'), db.all('person')),
      abroad: abroadOf(trip),
    }),
  );
  const [chosen, setChosen] = useState(first ?? '');
  const choice = choices.find((c) => c.template.id === chosen) ?? null;

  if (choices.length === 0) {
    return (
      <FormDialog title={TEMPLATE_TEXT.dialogTitle} width={TEMPLATE_TEXT.dialogWidth} submitLabel="Go to Templates" onSubmit={() => { onClose(); go({ name: 'templates' }); }} onClose={onClose}>
        <p>{TEMPLATE_TEXT.none}</p>
      </FormDialog>
    );
  }

  const submit = () => {
    if (!choice) return false;
    const added = addTemplateToTrip(db, trip, choice.template, db.all('template_item'), db.all('checklist_item'), db.all('person'));
    if (!added.ok) return false;
    const text = templateAddedText(choice.template, added.added);
    if (added.added > 0) db.commit(added.label, added.changes, { announce: text });
    else toast.info(text);
    onClose();
  };

  const preview = choice ? templatePreview(choice.template.id, templateItems) : null;
  return (
    <FormDialog
      title={TEMPLATE_TEXT.dialogTitle}
      width={TEMPLATE_TEXT.dialogWidth}
      submitLabel={choice ? templateButtonText(choice.count, choice.used) : 'Add'}
      onSubmit={submit}
      onClose={onClose}
    >
      <div class="template-pick">
        <RadioGroup
          label="Templates"
          value={chosen}
          onValue={setChosen}
          options={choices.map((c) => ({ value: c.template.id, label: c.template.name, detail: `${itemsText(c.count)}${c.notes}` }))}
        />
        {preview && (
          <div class="template-preview" aria-label="Preview" role="group" data-view-only>
            {preview.groups.length === 0 && <p class="muted">{TEMPLATE_TEXT.empty(choice!.template.name)}</p>}
            {preview.groups.map((g) => (
              <div key={g.grp}>
                {g.grp !== '' && <p class="preview-group">{g.grp}</p>}
                <ul class="preview-items">
                  {g.items.map((i) => (
                    <li key={i.id}>{i.qty > 1 ? `${i.text} ×${i.qty}` : i.text}</li>
                  ))}
                </ul>
              </div>
            ))}
            {preview.more && <p class="muted small">{preview.more}</p>}
          </div>
        )}
      </div>
      <p class="small muted">
        <Button variant="ghost" size="small" onClick={() => { onClose(); go({ name: 'templates' }); }}>
          Edit templates
        </Button>
      </p>
    </FormDialog>
  );
}
