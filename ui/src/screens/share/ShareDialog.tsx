// Sharing a trip's plan: the text for messaging apps (copied to the clipboard), the calendar
// file (saved through the platform), and the print view (its own dialog slot, printed with
// the print style sheet).
import { useEffect, useMemo, useState } from 'preact/hooks';
import { now } from '../../app/clock';
import { platform } from '../../app/platform';
import * as toast from '../../app/toasts';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { RadioGroup, Switch } from '../../components/Field';
import { CALENDAR_TEXT, calendarFileName, tripCalendar } from '../../domain/calendar';
import type { ItemRow } from '../../domain/records';
import { entryLine, SHARE_TEXT, sharePlan, shareText } from '../../domain/share';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import { saveFile } from '../save-file';
import { citiesById, clock, numberFormat } from '../home/model';
import '../../styles/print.css';

export const SHARE_DIALOG_TEXT = {
  title: 'Share the plan',
  calendarTitle: CALENDAR_TEXT.button,
  preview: 'What gets copied',
  copied: 'Copied the plan. Paste it into your chat.',
  calendarLead: 'Saves the trip as a calendar file: timed plans in their own time zones, stays as whole days.',
  saveCalendar: 'Save calendar file',
  printTitle: 'Print or save as PDF',
  print: 'Print',
  paper: 'Paper',
  close: 'Close',
} as const;

function tripOf(request: SlotDialogProps['request']) {
  const id = typeof request['tripId'] === 'string' ? request['tripId'] : '';
  const trip = db.get('trip', id);
  return trip && trip.deleted_at === null ? trip : null;
}

function plansOf(tripId: string): ItemRow[] {
  return db.live('item').filter((p) => p.trip_id === tripId);
}

export function ShareDialog({ request, onClose }: SlotDialogProps) {
  const trip = tripOf(request);
  const calendar = request['calendar'] === true;
  const [references, setReferences] = useState(false);
  const [costs, setCosts] = useState(false);
  const [busy, setBusy] = useState(false);
  const plans = useMemo(() => (trip ? plansOf(trip.id) : []), [trip]);
  const text = useMemo(
    () => (trip ? shareText(sharePlan(trip, plans, citiesById.value, { references, costs }, clock.value, numberFormat.value)) : ''),
    [trip, plans, references, costs],
  );
  useEffect(() => {
    if (!trip) onClose();
  }, [trip]);
  if (!trip) return null;

  const copy = async () => {
    try {
      await platform().copyText(text);
      toast.info(SHARE_DIALOG_TEXT.copied);
      onClose();
    } catch (err) {
      toast.error(err instanceof Error ? err.message : String(err));
    }
  };

  // Saved: said with the file's name and the dialog closes. Cancelled: the dialog stays, nothing
  // said. Failed: the host's sentence, and the dialog stays for another try.
  const save = async () => {
    setBusy(true);
    try {
      const text = tripCalendar(trip, plans, citiesById.value, { references }, now.value);
      const saved = await saveFile({ defaultName: calendarFileName(trip), mime: 'text/calendar', text }, CALENDAR_TEXT.saved);
      if (saved) onClose();
    } catch (err) {
      toast.error(err instanceof Error ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  };

  if (calendar) {
    return (
      <Dialog
        title={SHARE_DIALOG_TEXT.calendarTitle}
        width={480}
        onClose={onClose}
        footer={
          <>
            <Button onClick={onClose}>Cancel</Button>
            <Button variant="primary" icon="calendar" disabled={busy} onClick={save}>
              {SHARE_DIALOG_TEXT.saveCalendar}
            </Button>
          </>
        }
      >
        <p class="muted">{SHARE_DIALOG_TEXT.calendarLead}</p>
        <Switch label={CALENDAR_TEXT.references} checked={references} onChecked={setReferences} />
      </Dialog>
    );
  }

  return (
    <Dialog
      title={SHARE_DIALOG_TEXT.title}
      width={600}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" icon="copy" onClick={copy}>
            {SHARE_TEXT.copy}
          </Button>
        </>
      }
    >
      <Switch label={SHARE_TEXT.references} checked={references} onChecked={setReferences} />
      <Switch label={SHARE_TEXT.costs} checked={costs} onChecked={setCosts} />
      <h3 class="section-title" id="share-preview">
        {SHARE_DIALOG_TEXT.preview}
      </h3>
      <pre class="share-preview" aria-labelledby="share-preview" tabIndex={0}>
        {text}
      </pre>
    </Dialog>
  );
}

type Paper = 'a4' | 'letter';

export function PrintDialog({ request, onClose }: SlotDialogProps) {
  const trip = tripOf(request);
  const [references, setReferences] = useState(false);
  const [costs, setCosts] = useState(false);
  const [paper, setPaper] = useState<Paper>('a4');
  const plans = useMemo(() => (trip ? plansOf(trip.id) : []), [trip]);
  const plan = useMemo(
    () => (trip ? sharePlan(trip, plans, citiesById.value, { references, costs }, clock.value, numberFormat.value) : null),
    [trip, plans, references, costs],
  );
  useEffect(() => {
    if (!trip) onClose();
  }, [trip]);
  if (!trip || !plan) return null;
  return (
    <Dialog
      title={SHARE_DIALOG_TEXT.printTitle}
      width={820}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{SHARE_DIALOG_TEXT.close}</Button>
          <Button variant="primary" icon="list" onClick={() => window.print()}>
            {SHARE_DIALOG_TEXT.print}
          </Button>
        </>
      }
    >
      <div class="print-controls">
        <Switch label={SHARE_TEXT.references} checked={references} onChecked={setReferences} />
        <Switch label={SHARE_TEXT.costs} checked={costs} onChecked={setCosts} />
        <RadioGroup<Paper>
          label={SHARE_DIALOG_TEXT.paper}
          inline
          value={paper}
          onValue={setPaper}
          options={[
            { value: 'a4', label: 'A4' },
            { value: 'letter', label: 'Letter' },
          ]}
        />
      </div>
      <article class="print-view" data-paper={paper} aria-label={plan.name}>
        <h1>{plan.name}</h1>
        <p class="print-dates">{plan.dates}</p>
        {plan.days.map((d) => (
          <section key={d.date} class="print-day" aria-label={d.heading}>
            <h2>{d.heading}</h2>
            {d.entries.length === 0 ? (
              <p>{SHARE_TEXT.freeDay}</p>
            ) : (
              <ul>
                {d.entries.map((e, i) => (
                  <li key={i} data-line={entryLine(e)}>
                    <span class="print-emoji" aria-hidden="true">
                      {e.emoji}
                    </span>
                    {e.time && <span class="print-time">{e.time}</span>}
                    <span>{e.title}</span>
                    {e.extras.map((x, j) => (
                      <span key={j} class="print-extra">
                        {' · '}
                        {x}
                      </span>
                    ))}
                  </li>
                ))}
              </ul>
            )}
          </section>
        ))}
      </article>
    </Dialog>
  );
}
