// A trip's "Before you go" tab ("Pack" in the narrow layout, with the segments Packing, To-do
// and Travellers): its lists with groups, to-dos and packing items, ticking with undo, adding and
// editing items, templates, suggestions from the plan, bags with their limits, and who is going.
import { useComputed, useSignal, type ReadonlySignal, type Signal } from '@preact/signals';
import { memo } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { today } from '../../app/clock';
import { ask, fabAction } from '../../app/dialogs';
import { phone } from '../../app/layout';
import type { TripRoute } from '../../app/router';
import { Button } from '../../components/Button';
import { SelectField, Switch } from '../../components/Field';
import { WindowedList } from '../../components/Lists';
import { Menu } from '../../components/Menu';
import { Icon } from '../../components/icons';
import { bagLimitsKey, bagSummaries, readBagLimits, BAG_TEXT, type BagSummary } from '../../domain/checklist-bags';
import { SUGGESTION_TEXT, addSuggestion, dismissSuggestion, dismissedKey, suggestions, type Suggestion } from '../../domain/checklist-suggestions';
import {
  CHECKLIST_TEXT,
  NO_BAG,
  checklistRows,
  deleteItem,
  itemView,
  listViews,
  removeList,
  removeListQuestion,
  saveListAsTemplate,
  setDone,
  type ChecklistRow,
  type ListView,
} from '../../domain/checklists';
import type { ChecklistItemRow, PersonRow, TripRow } from '../../domain/records';
import { db } from '../../store';
import { WhosGoing } from '../people/WhosGoing';
import { abroadOf } from '../people/tripPeople';
import { ItemDialog, type ItemEditor } from './ItemDialog';
import { TemplateDialog } from './TemplateDialog';
import { Bags } from './Bags';
import './checklists.css';

type Segment = 'packing' | 'todo' | 'travellers';
const SEGMENTS: ReadonlyArray<readonly [Segment, string]> = [
  ['packing', 'Packing'],
  ['todo', 'To-do'],
  ['travellers', 'Travellers'],
];

/** Every row of the lists has this height, so only the rows in sight need drawing. */
const ROW_HEIGHT = 56;

// The bag filter's value for "Not in a bag" in the drop-down (bag names are never empty).
const NONE = '\u0000none';

function tick(item: ChecklistItemRow, done: boolean): void {
  const e = setDone(db, item, done);
  if (e.ok) db.commit(e.label, e.changes);
}

function remove(item: ChecklistItemRow): void {
  const e = deleteItem(db, item);
  if (e.ok) db.commit(e.label, e.changes, e.announce !== undefined ? { announce: e.announce } : {});
}

interface LineProps {
  item: ChecklistItemRow;
  trip: TripRow;
  people: readonly PersonRow[];
  day: string;
  bagFilter: string | null;
  onEdit: (item: ChecklistItemRow) => void;
}

/** One item: its tick box and text, then quantity, person, bag or weight and when it is due. */
const ItemLine = memo(function ItemLine({ item, trip, people, day, bagFilter, onEdit }: LineProps) {
  const v = itemView(item, trip, people, day, bagFilter);
  const id = `ck-${item.id}`;
  const meta: string[] = [];
  if (v.qty) meta.push(v.qty);
  if (v.person) meta.push(v.person);
  if (v.weight) meta.push(v.weight);
  return (
    <div class={item.done ? 'ck-item is-done' : 'ck-item'}>
      <input id={id} type="checkbox" class="check-box" checked={item.done === 1} onChange={(e) => tick(item, e.currentTarget.checked)} aria-describedby={`${id}-meta`} />
      <div class="ck-text">
        <label for={id} class="ck-label">
          {v.text}
        </label>
        <span class="ck-meta" id={`${id}-meta`}>
          {meta.map((m) => (
            <span key={m}>{m}</span>
          ))}
          {v.bag && (
            <span class="ck-bag" title={v.bagTooltip ?? undefined}>
              <Icon name="bag" size={14} /> {v.bag}
              {v.bagTooltip && <span class="visually-hidden">, {v.bagTooltip}</span>}
            </span>
          )}
          {v.due && <span class={v.overdue ? 'ck-due is-overdue' : 'ck-due'}>{v.due}</span>}
        </span>
      </div>
      <span class="list-actions">
        <Button size="small" variant="ghost" icon="edit" iconOnly label={`Edit “${item.text}”`} title={`Edit “${item.text}”`} onClick={() => onEdit(item)} />
        <Button size="small" variant="quiet-danger" icon="trash" iconOnly label={`Delete “${item.text}”`} title={`Delete “${item.text}”`} onClick={() => remove(item)} />
      </span>
    </div>
  );
});

function ListHeader({ trip, view, onAdd }: { trip: TripRow; view: ListView; onAdd: (list: string | null) => void }) {
  const percent = view.total === 0 ? 0 : Math.round((view.done / view.total) * 100);
  return (
    <div class="ck-list-head">
      <div class="ck-list-title">
        <h3>{view.name}</h3>
        <span class="muted small">
          {view.done} of {view.total} done
        </span>
        <progress class="ck-progress" max={view.total} value={view.done} aria-label={`${view.name}: ${percent}% done`} />
      </div>
      <span class="list-actions">
        <Button size="small" variant="ghost" icon="plus" iconOnly label={`Add an item to “${view.name}”`} title={`Add an item to “${view.name}”`} onClick={() => onAdd(view.name)} />
        <Menu
          label={`More for “${view.name}”`}
          items={[
            {
              label: 'Save as a template',
              icon: 'copy',
              run: () => {
                const saved = saveListAsTemplate(db, trip.id, view.name, db.all('checklist_item'), db.all('template'));
                if (saved.ok) db.commit(saved.label, saved.changes, saved.announce !== undefined ? { announce: saved.announce } : {});
              },
            },
            {
              label: 'Remove list',
              icon: 'trash',
              danger: true,
              run: () => {
                const q = removeListQuestion(trip.id, view.name, db.all('checklist_item'));
                ask({
                  title: q.title,
                  body: q.body,
                  confirmLabel: q.button,
                  danger: true,
                  run: () => {
                    const removed = removeList(db, trip.id, view.name, db.all('checklist_item'));
                    if (removed.ok) db.commit(removed.label, removed.changes, removed.announce !== undefined ? { announce: removed.announce } : {});
                  },
                });
              },
            },
          ]}
        />
      </span>
    </div>
  );
}

function Suggestions({ trip, suggested }: { trip: TripRow; suggested: ReadonlySignal<Suggestion[]> }) {
  const list = suggested.value;
  if (list.length === 0) return null;
  return (
    <section class="card suggestions" aria-labelledby={`suggest-${trip.id}`}>
      <h2 class="section-title" id={`suggest-${trip.id}`}>
        {SUGGESTION_TEXT.heading}
      </h2>
      <ul class="list">
        {list.map((s) => (
          <li key={s.key} class="list-row">
            <div class="list-main">
              <p class="suggestion-text">{s.text}</p>
              <p class="muted small">Because {s.reason}</p>
            </div>
            <span class="list-actions">
              <Button
                size="small"
                icon="plus"
                aria-label={`${SUGGESTION_TEXT.add} “${s.text}”`}
                onClick={() => {
                  const added = addSuggestion(db, trip.id, s, db.all('checklist_item'));
                  if (added.ok) db.commit(added.label, added.changes);
                }}
              >
                {SUGGESTION_TEXT.add}
              </Button>
              <Button
                size="small"
                variant="ghost"
                icon="close"
                iconOnly
                label={SUGGESTION_TEXT.dismiss(s.text)}
                title={SUGGESTION_TEXT.dismiss(s.text)}
                onClick={() => {
                  const d = dismissSuggestion(db, trip.id, s.key, db.setting(dismissedKey(trip.id), ''));
                  if (d.ok) db.commit(d.label, d.changes);
                }}
              />
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The bag filter ("Choose a bag to see only what goes in it"), when the trip has bags. */
function BagFilter({ bags, bag }: { bags: ReadonlySignal<string>; bag: Signal<string | null> }) {
  const choices = JSON.parse(bags.value) as [string, string][];
  if (choices.length === 0) return null;
  return (
    <SelectField
      class="ck-bag-filter"
      label="Bag"
      hint={BAG_TEXT.chooseBag}
      value={bag.value === null ? '' : bag.value === NO_BAG ? NONE : bag.value}
      options={[{ value: '', label: 'All bags' }, ...choices.map(([value, label]) => ({ value, label }))]}
      onValue={(v) => (bag.value = v === '' ? null : v === NONE ? NO_BAG : v)}
    />
  );
}

function BagsOf({ tripId, bags, bag }: { tripId: string; bags: ReadonlySignal<BagSummary[]>; bag: Signal<string | null> }) {
  return <Bags tripId={tripId} bags={bags.value} filter={bag.value} onFilter={(b) => (bag.value = b)} />;
}

/**
 * The lists' rows, drawn by a windowed list: the only part of the tab drawn again when an item
 * is ticked (with the bags), and within it only the rows whose item changed.
 */
function Lists(props: {
  trip: TripRow;
  rows: ReadonlySignal<ChecklistRow[]>;
  hasItems: ReadonlySignal<boolean>;
  bag: Signal<string | null>;
  onEdit: (item: ChecklistItemRow) => void;
  onAdd: (list: string | null) => void;
}) {
  const { trip, rows, hasItems, bag, onEdit, onAdd } = props;
  const people = db.live('person');
  const day = today.value;
  if (!hasItems.value) {
    return (
      <div class="card empty ck-empty">
        <p>Nothing on this trip’s lists yet. Add what to pack and what to do before you go, or start from a template.</p>
      </div>
    );
  }
  return (
    <WindowedList
      label="Checklists"
      class="ck-rows"
      items={rows.value}
      rowHeight={ROW_HEIGHT}
      rowKey={(r) => r.key}
      empty={<p class="list-empty">Nothing to show here.</p>}
      row={(r) =>
        r.kind === 'list' ? (
          <ListHeader trip={trip} view={r.view} onAdd={onAdd} />
        ) : r.kind === 'group' ? (
          <h4 class="ck-group">{r.grp}</h4>
        ) : (
          <ItemLine item={r.item} trip={trip} people={people} day={day} bagFilter={bag.value} onEdit={onEdit} />
        )
      }
    />
  );
}

function Checklists({ trip }: { trip: TripRow }) {
  const narrow = phone.value;
  const segment = useSignal<Segment>('packing');
  const bag = useSignal<string | null>(null);
  const hideDone = useSignal(false);
  const [editor, setEditor] = useState<ItemEditor | null>(null);
  const [choosing, setChoosing] = useState(false);

  // The rows of the lists as they are drawn: filtered by bag, by segment in the narrow layout,
  // and without ticked items on request.
  const rows = useComputed<ChecklistRow[]>(() => {
    const todo = phone.value ? (segment.value === 'todo' ? true : segment.value === 'packing' ? false : null) : null;
    return checklistRows(listViews(trip.id, db.live('checklist_item'), { bag: bag.value, hideDone: hideDone.value, todo }));
  });
  const bags = useComputed(() => bagSummaries(trip.id, db.live('checklist_item'), readBagLimits(db.setting(bagLimitsKey(trip.id), ''))));
  // The bags' names alone, as one text, so that the filter is drawn again only when they change.
  const bagChoices = useComputed(() => JSON.stringify(bags.value.map((b) => [b.bag ?? NONE, b.label])));
  const suggested = useComputed(() => {
    const current = db.get('trip', trip.id);
    if (!current) return [];
    return suggestions({
      trip: current,
      plans: db.live('item'),
      items: db.live('checklist_item'),
      links: db.live('trip_traveller'),
      people: db.all('person'),
      abroad: abroadOf(current),
      dismissed: db.setting(dismissedKey(trip.id), ''),
      today: today.value,
    });
  });
  const hasItems = useComputed(() => db.live('checklist_item').some((i) => i.trip_id === trip.id));

  // A stable edit handler, so unchanged rows are not drawn again when one item changes.
  const openRef = useRef((item: ChecklistItemRow) => setEditor({ kind: 'trip', tripId: trip.id, item }));
  const addItem = (list: string | null = null) =>
    setEditor({
      kind: 'trip',
      tripId: trip.id,
      item: null,
      list,
      bagFilter: bag.value && bag.value !== NO_BAG ? bag.value : null,
      addedUnder: phone.value && segment.value !== 'travellers' ? segment.value : null,
    });

  useEffect(() => {
    fabAction.value = { label: 'Add an item', icon: 'plus', run: () => addItem() };
    return () => {
      fabAction.value = null;
    };
  }, []);

  const showLists = !narrow || segment.value !== 'travellers';
  const showPeople = !narrow || segment.value === 'travellers';

  return (
    <div class="checklists">
      {narrow && (
        <div class="segments" role="tablist" aria-label="Pack">
          {SEGMENTS.map(([s, text]) => (
            <button
              key={s}
              type="button"
              role="tab"
              class="segment"
              aria-selected={segment.value === s}
              onClick={() => (segment.value = s)}
            >
              {text}
            </button>
          ))}
        </div>
      )}
      <div class={narrow ? 'ck-layout' : 'ck-layout ck-wide'}>
        {showLists && (
          <div class="stack ck-main">
            <div class="ck-toolbar">
              <Button variant="primary" icon="plus" onClick={() => addItem()}>
                Add an item
              </Button>
              <Button icon="list" onClick={() => setChoosing(true)}>
                Use a template
              </Button>
              <Switch label={CHECKLIST_TEXT.hideDone} checked={hideDone.value} onChecked={(on) => (hideDone.value = on)} />
              <BagFilter bags={bagChoices} bag={bag} />
            </div>
            <Suggestions trip={trip} suggested={suggested} />
            <Lists trip={trip} rows={rows} hasItems={hasItems} bag={bag} onEdit={openRef.current} onAdd={addItem} />
          </div>
        )}
        <aside class="stack ck-side" aria-label="Bags and travellers">
          {showLists && <BagsOf tripId={trip.id} bags={bags} bag={bag} />}
          {showPeople && (
            <div class="card side-card">
              <WhosGoing trip={trip} />
            </div>
          )}
        </aside>
      </div>
      {editor && <ItemDialog editor={editor} onClose={() => setEditor(null)} />}
      {choosing && <TemplateDialog trip={trip} onClose={() => setChoosing(false)} />}
    </div>
  );
}

export function ChecklistsTab({ r }: { r: TripRoute }) {
  const trip = db.get('trip', r.tripId);
  if (!trip) return null;
  return <Checklists key={trip.id} trip={trip} />;
}
