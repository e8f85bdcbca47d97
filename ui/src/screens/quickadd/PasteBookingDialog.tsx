// Paste a booking: a pasted confirmation read into proposed flights and stays, each shown with
// what is still missing, whether it falls outside the trip or is in the plan already; the
// chosen ones are added in one commit. The reading and the records are the domain's.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { itemDialog } from '../../app/dialogs';
import { openTrip } from '../../app/router';
import { Button } from '../../components/Button';
import { Dialog } from '../../components/Dialog';
import { CheckboxField, TextArea } from '../../components/Field';
import { Icon, PLAN_KIND_ICONS } from '../../components/icons';
import {
  BOOKING_TEXT,
  addProposals,
  bookingContext,
  canAdd,
  chosenAtFirst,
  proposalPrefill,
  proposalView,
  readBooking,
  type Proposal,
} from '../../domain/bookingpaste';
import { numberFormatOf } from '../../domain/money';
import type { TripRow } from '../../domain/records';
import { currentZoneName, isValidZone, type TimeFormat } from '../../domain/time';
import { loadAirports, loadTownList } from '../../domain/townData';
import type { TownList } from '../../domain/towns';
import { db } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import './quickadd.css';

export const PASTE_TEXT = {
  title: 'Paste a booking',
  field: 'Confirmation e-mail or message',
  placeholder: 'Paste the whole confirmation here',
  found: (n: number) => (n === 1 ? 'Found 1 booking' : `Found ${n} bookings`),
  choose: (title: string) => `Add ${title}`,
  add: 'Add to trip',
  fill: 'Fill in the rest',
  check: 'Check the details first',
  reference: 'Reference',
  price: 'Price',
  loading: 'Loading the list of airports and towns…',
  loadFailed: (message: string) => `The list of airports and towns couldn’t be loaded: ${message}`,
  cancel: 'Cancel',
  gone: 'This trip isn’t available any more.',
} as const;

interface Reference {
  towns: TownList | null;
  airports: Readonly<Record<string, readonly [number, string]>> | null;
  error: string | null;
}

function text(v: unknown): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

function homeZone(): string {
  const z = currentZoneName(db.setting('home_tz', ''));
  return z && isValidZone(z) ? z : 'Asia/Kolkata';
}

/** A proposal's key while the same text is read: its kind, title and start. */
function keyOf(p: Proposal, i: number): string {
  return `${i}|${p.kind}|${p.plan.title}|${p.plan.start_local ?? ''}`;
}

export function PasteBookingDialog({ request, onClose }: SlotDialogProps) {
  const trip = db.get('trip', text(request['tripId']) ?? '');
  if (!trip || trip.deleted_at !== null || trip.summary_only === 1) {
    return (
      <Dialog title={PASTE_TEXT.title} onClose={onClose} footer={<Button onClick={onClose}>{PASTE_TEXT.cancel}</Button>}>
        <p>{PASTE_TEXT.gone}</p>
      </Dialog>
    );
  }
  return <PasteForm key={trip.id} trip={trip} onClose={onClose} />;
}

function PasteForm({ trip, onClose }: { trip: TripRow; onClose: () => void }) {
  const [pasted, setPasted] = useState('');
  const [choice, setChoice] = useState<Record<string, boolean>>({});
  const [problem, setProblem] = useState<string | null>(null);
  const [reference, setReference] = useState<Reference>({ towns: null, airports: null, error: null });

  // The airport and town lists are read from the application's own files on first use.
  useEffect(() => {
    let live = true;
    Promise.all([loadTownList(), loadAirports()]).then(
      ([towns, airports]) => live && setReference({ towns, airports: airports.airports, error: null }),
      (err: unknown) => live && setReference((r) => ({ ...r, error: err instanceof Error ? err.message : String(err) })),
    );
    return () => {
      live = false;
    };
  }, []);

  const plans = db.live('item');
  const cities = db.all('city');
  const context = useMemo(
    () => bookingContext({ trip, plans, cities, towns: reference.towns, airports: reference.airports, homeZone: homeZone() }),
    [trip, plans, cities, reference],
  );
  const read = useMemo(() => readBooking(pasted, context), [pasted, context]);
  const timeFormat: TimeFormat = db.setting('time_format', '24h') === '12h' ? '12h' : '24h';
  const numberFormat = numberFormatOf(db.setting('number_format', 'IN'));
  const loading = reference.towns === null && reference.error === null;

  const chosen = (p: Proposal, i: number) => canAdd(p) && (choice[keyOf(p, i)] ?? chosenAtFirst(p));
  const picked = read.proposals.filter(chosen);

  const edit = (value: string) => {
    setPasted(value);
    setChoice({});
    setProblem(null);
  };

  const add = () => {
    const result = addProposals(db, trip.id, picked);
    if (!result.ok) {
      setProblem(result.error);
      return;
    }
    db.commit(result.label, result.changes);
    onClose();
    const first = db.get('item', result.ids[0]);
    const day = first?.start_local.slice(0, 10);
    if (first && day && day >= trip.start_date && day <= trip.end_date) openTrip(trip.id, 'itinerary', { day, focusItem: first.id });
  };

  const openPlanDialog = (p: Proposal | null) => {
    onClose();
    if (p === null) {
      itemDialog.value = { tripId: trip.id };
      return;
    }
    const prefill = proposalPrefill(p);
    const day = prefill.start_local ? prefill.start_local.slice(0, 10) : undefined;
    itemDialog.value = { tripId: trip.id, kind: p.plan.type, prefill, ...(day ? { day } : {}) };
  };

  const nothing = pasted.trim() !== '' && !loading && read.proposals.length === 0;

  return (
    <Dialog
      title={PASTE_TEXT.title}
      width={640}
      onClose={onClose}
      class="paste-booking"
      footer={
        <>
          <Button onClick={onClose}>{PASTE_TEXT.cancel}</Button>
          <Button variant="primary" onClick={add} disabled={picked.length === 0}>
            {PASTE_TEXT.add}
          </Button>
        </>
      }
    >
      <p class="muted small">{BOOKING_TEXT.worksWith}</p>
      <TextArea
        label={PASTE_TEXT.field}
        value={pasted}
        onValue={edit}
        rows={6}
        placeholder={PASTE_TEXT.placeholder}
        spellcheck={false}
        data-autofocus
        class="paste-text"
      />
      {loading && pasted.trim() !== '' && <p class="muted small" role="status">{PASTE_TEXT.loading}</p>}
      {reference.error && <p class="form-error" role="alert">{PASTE_TEXT.loadFailed(reference.error)}</p>}
      {nothing && (
        <div class="paste-nothing" role="status">
          <p class="paste-nothing-title">{BOOKING_TEXT.nothingFound}</p>
          <p class="muted">{BOOKING_TEXT.nothingFoundHint}</p>
          <Button onClick={() => openPlanDialog(null)}>{BOOKING_TEXT.addYourself}</Button>
        </div>
      )}
      {read.proposals.length > 0 && (
        <section class="paste-found" aria-label={PASTE_TEXT.found(read.proposals.length)}>
          <h3 class="section-title" role="status">
            {PASTE_TEXT.found(read.proposals.length)}
          </h3>
          <ul class="paste-list">
            {read.proposals.map((p, i) => {
              const view = proposalView(p, timeFormat, numberFormat);
              const key = keyOf(p, i);
              const complete = canAdd(p);
              return (
                <li key={key} class="card paste-card">
                  <div class="paste-card-head">
                    <Icon name={PLAN_KIND_ICONS[p.plan.type] ?? 'dots'} size={20} />
                    {complete ? (
                      <CheckboxField
                        label={<strong>{view.title}</strong>}
                        checked={chosen(p, i)}
                        onChecked={(on) => setChoice((c) => ({ ...c, [key]: on }))}
                      />
                    ) : (
                      <strong>{view.title}</strong>
                    )}
                    {p.outside && <span class="badge paste-badge-warn">{BOOKING_TEXT.outside}</span>}
                    {p.already && <span class="badge">{BOOKING_TEXT.already}</span>}
                  </div>
                  {view.where && <p class="paste-line">{view.where}</p>}
                  {view.when && <p class="paste-line">{view.when}</p>}
                  {(view.reference || view.price) && (
                    <p class="paste-line muted small">
                      {[view.reference && `${PASTE_TEXT.reference} ${view.reference}`, view.price && `${PASTE_TEXT.price} ${view.price}`].filter(Boolean).join(' · ')}
                    </p>
                  )}
                  {view.missing && <p class="paste-missing">{view.missing}</p>}
                  <div class="paste-card-actions">
                    <Button size="small" variant={complete ? 'ghost' : 'secondary'} onClick={() => openPlanDialog(p)}>
                      {complete ? PASTE_TEXT.check : PASTE_TEXT.fill}
                    </Button>
                  </div>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {problem && <p class="form-error" role="alert">{problem}</p>}
    </Dialog>
  );
}
