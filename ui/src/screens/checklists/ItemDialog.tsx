// The item editor, for a trip's checklist item and for a template's item: what to pack or do,
// its list (new items), group, quantity, whom it is for, when it is due (days before or after
// departure day), and for packing items the bag and the weight of one.
import { useState } from 'preact/hooks';
import * as toast from '../../app/toasts';
import { NumberField, SelectField, TextField, type Option } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import {
  CHECKLIST_TEXT,
  checkItem,
  dueDaysText,
  itemForm,
  listNames,
  newItemForm,
  placementNote,
  saveItem,
  saveTemplateItem,
  templateItemForm,
  tripItems,
  type ItemForm,
} from '../../domain/checklists';
import { savedPeople } from '../../domain/people';
import type { ChecklistItemRow, Id, TemplateItemRow } from '../../domain/records';
import { db } from '../../store';
import { useUniqueId } from '../../components/ids';

export type ItemEditor =
  | {
      kind: 'trip';
      tripId: Id;
      item: ChecklistItemRow | null;
      /** The list a new item goes to (else the first list, else "My list"). */
      list?: string | null;
      /** The bag being viewed, which a new item goes into. */
      bagFilter?: string | null;
      /** In the narrow layout, the segment the item was added under. */
      addedUnder?: 'todo' | 'packing' | null;
    }
  | { kind: 'template'; templateId: Id; item: TemplateItemRow | null };

type ItemField = 'text' | 'qty' | 'due' | 'weight' | 'bag';

// Each of the editor's sentences belongs under one field.
const FIELD_OF: Readonly<Record<string, ItemField>> = {
  [CHECKLIST_TEXT.enterText]: 'text',
  [CHECKLIST_TEXT.textTooLong]: 'text',
  [CHECKLIST_TEXT.qty]: 'qty',
  [CHECKLIST_TEXT.dueDays]: 'due',
  [CHECKLIST_TEXT.weight]: 'weight',
  [CHECKLIST_TEXT.bagTooLong]: 'bag',
};

function distinct(values: readonly string[]): string[] {
  return [...new Set(values.filter((v) => v !== ''))];
}

function startForm(editor: ItemEditor): ItemForm {
  if (editor.item === null) return { ...newItemForm(editor.kind === 'trip' ? (editor.bagFilter ?? null) : null), dueAfter: false };
  if (editor.kind === 'template') return { ...templateItemForm(editor.item), bag: '', weight: '', unit: 'kg' };
  return itemForm(editor.item);
}

export function ItemDialog({ editor, onClose }: { editor: ItemEditor; onClose: () => void }) {
  const [form, setForm] = useState<ItemForm>(() => startForm(editor));
  const [list, setList] = useState(() => (editor.kind === 'trip' ? editor.list ?? '' : ''));
  const [error, setError] = useState<{ field: ItemField; text: string } | null>(null);
  const ids = useUniqueId();
  const trip = editor.kind === 'trip';
  const isNew = editor.item === null;

  const items = trip ? tripItems(editor.tripId, db.live('checklist_item')) : [];
  const lists = trip ? listNames(editor.tripId, items) : [];
  const groups = distinct(trip ? items.map((i) => i.grp) : db.live('template_item').filter((i) => i.template_id === editor.templateId).map((i) => i.grp));
  const bags = distinct(items.map((i) => i.bag));
  const people: Option[] = [{ value: '', label: CHECKLIST_TEXT.everyone }];
  for (const p of savedPeople(db.live('person'))) people.push({ value: p.id, label: p.name });
  const current = form.personId ? db.get('person', form.personId) : undefined;
  if (current && current.deleted_at !== null) people.push({ value: current.id, label: `${current.name} (removed)` });

  const dueTyped = String(form.dueDays ?? '').trim();
  const packing = dueTyped === '';
  const dueNumber = /^\d+$/.test(dueTyped) ? Number(dueTyped) : null;
  const err = (field: ItemField) => (error?.field === field ? error.text : null);

  const submit = () => {
    const checked = checkItem(form);
    if (!checked.ok) {
      setError({ field: FIELD_OF[checked.error] ?? 'text', text: checked.error });
      return false;
    }
    if (editor.kind === 'template') {
      const saved = saveTemplateItem(db, editor.templateId, form, db.all('template_item'), editor.item);
      if (!saved.ok) return false;
      db.commit(saved.label, saved.changes);
      onClose();
      return;
    }
    const saved = saveItem(db, editor.tripId, form, db.all('checklist_item'), {
      list: list.trim() || null,
      bagFilter: editor.bagFilter ?? null,
      existing: editor.item,
    });
    if (!saved.ok) return false;
    db.commit(saved.label, saved.changes);
    if (isNew && editor.addedUnder) {
      const note = placementNote(checked.values.text, editor.addedUnder, checked.values.due_days);
      if (note) toast.info(note, { key: 'placement' });
    }
    onClose();
  };

  return (
    <FormDialog
      title={isNew ? (trip ? 'Add an item' : 'Add a template item') : 'Edit item'}
      submitLabel={isNew ? 'Add item' : 'Save changes'}
      onSubmit={submit}
      onClose={onClose}
      width={520}
    >
      <TextField label={CHECKLIST_TEXT.whatToPack} value={form.text} error={err('text')} autoComplete="off" onValue={(text) => setForm({ ...form, text })} />
      {trip && isNew && (
        <>
          <TextField label="List" value={list} placeholder={lists[0] ?? 'My list'} list={`${ids}-lists`} autoComplete="off" onValue={setList} hint="Type a new name to start another list." />
          <datalist id={`${ids}-lists`}>
            {lists.map((l) => (
              <option key={l} value={l} />
            ))}
          </datalist>
        </>
      )}
      <div class="form-row">
        <TextField label={<>Group <span class="muted">(optional)</span></>} value={form.grp} list={`${ids}-groups`} autoComplete="off" onValue={(grp) => setForm({ ...form, grp })} />
        <datalist id={`${ids}-groups`}>
          {groups.map((g) => (
            <option key={g} value={g} />
          ))}
        </datalist>
        <NumberField label="Quantity" value={String(form.qty)} error={err('qty')} onValue={(qty) => setForm({ ...form, qty })} />
      </div>
      <SelectField label="For" value={form.personId ?? ''} options={people} onValue={(v) => setForm({ ...form, personId: v === '' ? null : v })} />
      <div class="form-row">
        <NumberField
          label={<>Due <span class="muted">(days, optional)</span></>}
          value={String(form.dueDays ?? '')}
          error={err('due')}
          hint={dueNumber !== null && dueNumber <= 365 ? dueDaysText(form.dueAfter ? -dueNumber : dueNumber) : 'Leave it empty for something to pack.'}
          onValue={(dueDays) => setForm({ ...form, dueDays })}
        />
        <SelectField
          label="Counted"
          value={form.dueAfter ? 'after' : 'before'}
          options={[
            { value: 'before', label: CHECKLIST_TEXT.dueBefore },
            { value: 'after', label: CHECKLIST_TEXT.dueAfter },
          ]}
          onValue={(v) => setForm({ ...form, dueAfter: v === 'after' })}
        />
      </div>
      {trip && packing && (
        <div class="form-row">
          <TextField label={<>Bag <span class="muted">(optional)</span></>} value={form.bag} error={err('bag')} list={`${ids}-bags`} autoComplete="off" onValue={(bag) => setForm({ ...form, bag })} />
          <datalist id={`${ids}-bags`}>
            {bags.map((b) => (
              <option key={b} value={b} />
            ))}
          </datalist>
          <NumberField label={<>Weight of one <span class="muted">(optional)</span></>} value={form.weight} error={err('weight')} onValue={(weight) => setForm({ ...form, weight })} />
          <SelectField
            label="Unit"
            value={form.unit}
            options={[
              { value: 'kg', label: 'kg' },
              { value: 'g', label: 'g' },
            ]}
            onValue={(unit) => setForm({ ...form, unit: unit as 'kg' | 'g' })}
          />
        </div>
      )}
    </FormDialog>
  );
}
