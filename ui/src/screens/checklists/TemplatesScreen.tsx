// The templates screen ("Checklist templates"): the built-in and saved templates with their
// item counts; creating, renaming and deleting templates; adding, editing and deleting their
// items, grouped by their group headings.
import { useComputed } from '@preact/signals';
import { useState } from 'preact/hooks';
import { ask } from '../../app/dialogs';
import { phone } from '../../app/layout';
import { go, route } from '../../app/router';
import { Button } from '../../components/Button';
import { TextField } from '../../components/Field';
import { Form } from '../../components/Form';
import { SimpleList } from '../../components/Lists';
import {
  TEMPLATE_TEXT,
  createTemplate,
  deleteTemplate,
  deleteTemplateItem,
  deleteTemplateQuestion,
  itemsText,
  renameTemplate,
  templateGroups,
  templateItemLine,
  templateList,
  templatesExplanation,
} from '../../domain/checklists';
import type { TemplateRow } from '../../domain/records';
import { db } from '../../store';
import { ItemDialog, type ItemEditor } from './ItemDialog';
import './checklists.css';

function RenameForm({ template }: { template: TemplateRow }) {
  const [name, setName] = useState(template.name);
  const [error, setError] = useState<string | null>(null);
  return (
    <Form
      class="template-rename"
      label="Rename the template"
      onSubmit={() => {
        if (name.trim() === template.name) return;
        const renamed = renameTemplate(db, template, name);
        if (!renamed.ok) {
          setError(renamed.error);
          return false;
        }
        setError(null);
        db.commit(renamed.label, renamed.changes);
      }}
    >
      <TextField label="Name" value={name} error={error} autoComplete="off" onValue={setName} />
      <Button type="submit">Rename</Button>
    </Form>
  );
}

function TemplateDetail({ template, onEdit }: { template: TemplateRow; onEdit: (e: ItemEditor) => void }) {
  const groups = templateGroups(template.id, db.live('template_item'));
  const people = db.all('person');
  return (
    <section class="card template-detail stack" aria-labelledby="template-title">
      <div class="page-head">
        <h2 id="template-title">{template.name}</h2>
        <div class="page-actions">
          <Button icon="plus" variant="primary" onClick={() => onEdit({ kind: 'template', templateId: template.id, item: null })}>
            Add an item
          </Button>
          <Button
            icon="trash"
            variant="quiet-danger"
            onClick={() => {
              const q = deleteTemplateQuestion(template);
              ask({
                title: q.title,
                body: q.body,
                confirmLabel: q.button,
                danger: true,
                run: () => {
                  const gone = deleteTemplate(db, template, db.all('template_item'));
                  if (!gone.ok) return;
                  db.commit(gone.label, gone.changes, gone.announce !== undefined ? { announce: gone.announce } : {});
                  go({ name: 'templates' });
                },
              });
            }}
          >
            {TEMPLATE_TEXT.deleteButton}
          </Button>
        </div>
      </div>
      <RenameForm key={`${template.id}:${template.name}`} template={template} />
      {groups.length === 0 && <p class="list-empty">{TEMPLATE_TEXT.empty(template.name)}</p>}
      {groups.map((g) => (
        <div key={g.grp}>
          {g.grp !== '' && <h3 class="template-group">{g.grp}</h3>}
          <SimpleList
            label={g.grp === '' ? `Items of ${template.name}` : g.grp}
            items={g.items}
            rowKey={(i) => i.id}
            row={(i) => <span>{templateItemLine(i, people)}</span>}
            actions={(i) => [
              { label: `Edit “${i.text}”`, icon: 'edit', iconOnly: true, run: () => onEdit({ kind: 'template', templateId: template.id, item: i }) },
              {
                label: `Delete “${i.text}”`,
                icon: 'trash',
                iconOnly: true,
                danger: true,
                run: () => {
                  const gone = deleteTemplateItem(db, i);
                  if (gone.ok) db.commit(gone.label, gone.changes);
                },
              },
            ]}
          />
        </div>
      ))}
    </section>
  );
}

export function TemplatesScreen() {
  const list = useComputed(() => templateList(db.live('template'), db.live('template_item')));
  const [editor, setEditor] = useState<ItemEditor | null>(null);
  const r = route.value;
  const wanted = r.name === 'templates' ? r.templateId : undefined;
  const current = list.value.find((t) => t.template.id === wanted) ?? list.value[0] ?? null;

  const create = () => {
    const made = createTemplate(db, db.all('template'));
    if (!made.ok) return;
    db.commit(made.label, made.changes);
    go({ name: 'templates', templateId: made.id });
  };

  return (
    <div class="templates">
      <div class="page-head">
        <div>
          <h1 class="page-title">{TEMPLATE_TEXT.screenTitle}</h1>
          <p>{templatesExplanation(phone.value)}</p>
        </div>
        <div class="page-actions">
          <Button variant="primary" icon="plus" onClick={create}>
            {TEMPLATE_TEXT.newTemplate}
          </Button>
        </div>
      </div>
      {list.value.length === 0 ? (
        <div class="card empty ck-empty">
          <p>No templates yet. Make one with {TEMPLATE_TEXT.newTemplate}, or save a trip’s list as a template.</p>
        </div>
      ) : (
        <div class="templates-layout">
          <nav class="card template-nav" aria-label="Templates">
            <ul>
              {list.value.map(({ template, count }) => (
                <li key={template.id}>
                  <button
                    type="button"
                    class="template-link"
                    aria-current={current?.template.id === template.id ? 'true' : undefined}
                    onClick={() => go({ name: 'templates', templateId: template.id })}
                  >
                    <span>{template.name}</span>
                    <span class="muted small">{itemsText(count)}</span>
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          {current && <TemplateDetail key={current.template.id} template={current.template} onEdit={setEditor} />}
        </div>
      )}
      {editor && <ItemDialog editor={editor} onClose={() => setEditor(null)} />}
    </div>
  );
}
