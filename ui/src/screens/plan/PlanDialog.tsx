// The plan dialog: add or edit a plan of any kind. The form's rules (defaults, switching kind,
// the end following the start, the checks and what is saved) are the domain's; this wires
// them to the shared fields and saves one commit.
import { useMemo, useRef, useState } from 'preact/hooks';
import { ask, pasteBooking, type DialogRequest } from '../../app/dialogs';
import { phone } from '../../app/layout';
import { openTrip } from '../../app/router';
import { Button } from '../../components/Button';
import { DateField, DateTimeField, ZoneField } from '../../components/DateTime';
import { Dialog } from '../../components/Dialog';
import { Field, RadioGroup, SelectField, TextArea, TextField } from '../../components/Field';
import { FormDialog } from '../../components/Form';
import { AmountField } from '../../components/MoneyField';
import { TownPicker } from '../../components/TownPicker';
import {
  type PlanErrors,
  type PlanForm,
  type PlanPrefill,
  PLAN_FORM_TEXT,
  changeBooking,
  changePayLater,
  changeReference,
  changeSubtype,
  fieldsShown,
  formChanged,
  likedStays,
  madeTitle,
  moveStart,
  newPlanForm,
  notAgainWarning,
  pickFromTown,
  pickTown,
  planFormFromRow,
  planRecord,
  readPlanForm,
  switchKind,
  townLabel,
} from '../../domain/plan-form';
import { BOOKING_LABELS, KIND_LIST, STAY_VERDICT_LABELS, TRANSFER_SUBTYPES, isItemType } from '../../domain/plans';
import type { BookingStatus, ItemType } from '../../domain/records';
import { storePickedTown } from '../../domain/townStore';
import type { TownOption } from '../../domain/towns';
import { isValidDate, zoneList, zoneOffsetText } from '../../domain/time';
import { db, label, type Change } from '../../store';
import type { SlotDialogProps } from '../DialogHost';
import { citiesById, townsUsedLately, tripPlan } from './model';
import './PlanTab.css';

export const PLAN_DIALOG_TEXT = {
  add: 'Add plan',
  save: 'Save changes',
  paste: 'Paste a booking',
  type: 'Type',
  subtype: 'Travelling by',
  subtypePlaceholder: 'Choose (car if you don’t)',
  title: 'Title',
  from: 'From',
  zoneChange: 'Change time zone',
  zone: 'Time zone',
  startZone: 'Time zone where it leaves',
  endZone: 'Time zone where it arrives',
  cost: 'Planned cost (optional)',
  booking: 'Booking',
  reference: 'Booking reference (optional)',
  cancelBy: 'Free cancellation until (optional)',
  payment: 'Payment',
  paidInFull: 'Paid in full',
  payLater: 'Pay later',
  payBy: 'Pay by',
  paid: 'Paid so far (optional)',
  payer: 'Paid by',
  payerPlaceholder: 'Choose who paid',
  placeName: 'Name of the place (optional)',
  address: 'Address (optional)',
  driverName: 'Driver’s name (optional)',
  driverPhone: 'Driver’s phone (optional)',
  notes: 'Notes (optional)',
  optionalTime: 'The time is optional.',
  noTrip: 'That trip no longer exists.',
  summaryOnly: 'This past trip only keeps a summary, so it can’t hold plans or expenses.',
  noPlan: 'That plan no longer exists. It may have been deleted.',
  close: 'Close',
} as const;

const START_LABEL: Record<ItemType, string> = {
  flight: 'Takes off',
  transfer: 'Leaves',
  stay: 'Check-in',
  activity: 'Starts',
  food: 'Starts',
  free: 'Starts',
};
const END_LABEL: Record<ItemType, string> = {
  flight: 'Lands',
  transfer: 'Arrives',
  stay: 'Check-out',
  activity: 'Ends',
  food: 'Ends',
  free: 'Ends',
};

let zonesCache: string[] | null = null;
function zonesWith(extra: readonly string[]): string[] {
  if (zonesCache === null) zonesCache = zoneList();
  const missing = extra.filter((z) => z !== '' && !zonesCache!.includes(z));
  return missing.length === 0 ? zonesCache : zoneList(missing);
}

// Ids of the dialog's fields, one set per dialog opened (generated ids are not unique inside
// the dialog layer, which is drawn apart from the page).
let dialogCount = 0;

const NO_TOWNS: readonly TownOption[] = [];

function text(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/** The dialog in the `itemDialog` slot. */
export function PlanDialog({ request, onClose }: SlotDialogProps) {
  const tripId = text(request['tripId']) ?? '';
  const itemId = text(request['itemId']);
  const state = tripPlan(tripId).value;
  if (!state || state.trip.summary_only === 1) {
    return <Notice title={itemId ? 'Edit plan' : 'Add a plan'} text={state ? PLAN_DIALOG_TEXT.summaryOnly : PLAN_DIALOG_TEXT.noTrip} onClose={onClose} />;
  }
  const before = itemId ? db.get('item', itemId) : undefined;
  if (itemId && (!before || before.deleted_at !== null || before.trip_id !== tripId)) {
    return <Notice title="Edit plan" text={PLAN_DIALOG_TEXT.noPlan} onClose={onClose} />;
  }
  return <PlanFormDialog request={request} tripId={tripId} onClose={onClose} />;
}

function Notice({ title, text: body, onClose }: { title: string; text: string; onClose: () => void }) {
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          {PLAN_DIALOG_TEXT.close}
        </Button>
      }
    >
      <p>{body}</p>
    </Dialog>
  );
}

function PlanFormDialog({ request, tripId, onClose }: { request: DialogRequest; tripId: string; onClose: () => void }) {
  const state = tripPlan(tripId).value!;
  const { trip, travellers } = state;
  const itemId = text(request['itemId']);
  const before = itemId ? (db.get('item', itemId) ?? null) : null;
  const isNew = before === null;
  const city = (id: string) => citiesById.value.get(id);

  const initial = useMemo<PlanForm>(() => {
    if (before) return planFormFromRow(before, { city });
    const kind = request['kind'];
    const prefill = request['prefill'];
    return newPlanForm(
      { trip, plans: state.plans, city, homeZone: db.setting('home_tz', '') },
      {
        day: text(request['day']) ?? null,
        kind: isItemType(kind) ? kind : null,
        time: text(request['time']) ?? null,
        prefill: prefill && typeof prefill === 'object' ? (prefill as PlanPrefill) : null,
      },
    );
  }, []);
  const [form, setForm] = useState<PlanForm>(initial);
  const [errors, setErrors] = useState<PlanErrors>({});
  const [showZones, setShowZones] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const idBase = useMemo(() => `plan-dialog-${++dialogCount}`, []);
  const fid = (name: string) => `${idBase}-${name}`;
  const formRef = useRef(form);
  formRef.current = form;

  const update = (next: PlanForm) => setForm(next);
  const cities = db.live('city');
  // only the narrow layout offers towns used lately
  const lately = phone.value ? townsUsedLately.value : NO_TOWNS;
  const shown = fieldsShown(form, travellers.filter((t) => !t.removed).length);
  const type = form.type;
  const travel = type === 'flight' || type === 'transfer';
  const zones = showZones || errors.startTz || errors.endTz ? zonesWith([form.startTz, form.endTz]) : [];
  const liked = isNew && type === 'stay' ? likedStays(db.live('item'), city, form.town) : [];
  const warning = type === 'stay' ? notAgainWarning(db.live('item'), city, form.town, form.title, before?.id ?? null) : null;
  const autoTitle = type === '' ? null : madeTitle(form);
  const firstCurrencies = useMemo(() => [trip.main_currency, trip.home_currency], [trip.main_currency, trip.home_currency]);

  const zoneText = (tz: string) => {
    const offset = tz ? zoneOffsetText(tz, Date.now()) : '';
    return tz ? `${tz.replace(/_/g, ' ')}${offset ? ` (${offset})` : ''}` : '';
  };

  const submit = () => {
    const read = readPlanForm(formRef.current, travellers.filter((t) => !t.removed).length);
    if (!read.ok) {
      setErrors(read.errors);
      if (read.errors.startTz || read.errors.endTz) setShowZones(true);
      return false;
    }
    setErrors({});
    const changes: Change[] = [];
    try {
      const fromCityId = read.fromTown ? storePickedTown(db, read.fromTown, changes) : null;
      const cityId = read.town ? storePickedTown(db, read.town, changes) : null;
      const record = planRecord(read.values, { fromCityId, cityId }, before, tripId);
      const id = before?.id ?? db.newId();
      changes.push(before ? db.patch('item', id, record) : db.put('item', { ...record, id }));
      db.commit(before ? label.plan.edited(record.title) : label.plan.added(record.title), changes);
      onClose();
      const day = record.start_local.slice(0, 10);
      if (!before && day >= trip.start_date && day <= trip.end_date) openTrip(tripId, 'itinerary', { day, focusItem: id });
    } catch (err) {
      setSaveError(err instanceof Error ? err.message : String(err));
      return false;
    }
    return true;
  };

  const pasteInstead = () => {
    const open = () => {
      onClose();
      pasteBooking.value = { tripId };
    };
    if (!formChanged(initial, formRef.current)) {
      open();
      return;
    }
    ask({
      title: PLAN_FORM_TEXT.pasteInsteadTitle,
      body: PLAN_FORM_TEXT.pasteInsteadBody,
      confirmLabel: PLAN_FORM_TEXT.pasteInsteadConfirm,
      danger: false,
      run: open,
    });
  };

  const kindOptions = KIND_LIST.map((k) => ({ value: k.type, label: k.label }));
  const bookingOptions = (Object.keys(BOOKING_LABELS) as BookingStatus[]).map((b) => ({ value: b, label: BOOKING_LABELS[b] }));
  const payerOptions = travellers.filter((t) => !t.removed || t.person.id === form.paidBy).map((t) => ({ value: t.person.id, label: t.person.name }));

  return (
    <FormDialog
      title={isNew ? PLAN_FORM_TEXT.addTitle : PLAN_FORM_TEXT.editTitle}
      submitLabel={isNew ? PLAN_DIALOG_TEXT.add : PLAN_DIALOG_TEXT.save}
      onSubmit={submit}
      onClose={onClose}
      width={600}
      error={saveError}
      class="plan-dialog"
      extraButtons={
        isNew ? (
          <Button variant="ghost" icon="copy" onClick={pasteInstead} class="plan-dialog-paste">
            {PLAN_DIALOG_TEXT.paste}
          </Button>
        ) : undefined
      }
    >
      <RadioGroup
        label={PLAN_DIALOG_TEXT.type}
        name={fid('type')}
        value={type}
        onValue={(t) => update(switchKind(form, t as ItemType, isNew))}
        options={kindOptions}
        inline
        error={errors.type}
      />
      {shown.subtype && (
        <SelectField
          id={fid('subtype')}
          label={PLAN_DIALOG_TEXT.subtype}
          value={form.subtype}
          onValue={(s) => update(changeSubtype(form, s, isNew))}
          options={TRANSFER_SUBTYPES.map((s) => ({ value: s, label: s }))}
          placeholder={PLAN_DIALOG_TEXT.subtypePlaceholder}
          error={errors.subtype}
        />
      )}
      <TextField
        id={fid('title')}
        label={PLAN_DIALOG_TEXT.title}
        value={form.title}
        onValue={(v) => update({ ...form, title: v })}
        placeholder={autoTitle ?? undefined}
        hint={autoTitle ? `Leave it empty for “${autoTitle}”.` : undefined}
        error={errors.title}
        maxLength={400}
        data-autofocus=""
        autoComplete="off"
      />
      {warning && (
        <p class="plan-warning" role="status">
          {warning}
        </p>
      )}
      {liked.length > 0 && (
        <div class="plan-liked">
          <p class="field-label">{PLAN_FORM_TEXT.likedStays}</p>
          <div class="plan-liked-list">
            {liked.map((s) => (
              <Button
                key={s.id}
                size="small"
                onClick={() => update({ ...form, title: s.title, address: form.address || s.address })}
              >
                {s.title} · {STAY_VERDICT_LABELS[s.verdict]}
              </Button>
            ))}
          </div>
        </div>
      )}
      <div class={travel ? 'form-row' : undefined}>
        {shown.fromTown && (
          <Field id={fid('from')} label={PLAN_DIALOG_TEXT.from} error={errors.fromTown}>
            {(ids) => (
              <TownPicker id={ids.id} label={PLAN_DIALOG_TEXT.from} value={form.fromTown} onChange={(o) => update(pickFromTown(form, o))} cities={cities} usedLately={lately} />
            )}
          </Field>
        )}
        <Field id={fid('town')} label={townLabel(type)} error={errors.town}>
          {(ids) => (
            <TownPicker id={ids.id} label={townLabel(type)} value={form.town} onChange={(o) => update(pickTown(form, o))} cities={cities} usedLately={lately} />
          )}
        </Field>
      </div>
      <DateTimeField
        id={fid('start')}
        label={type === '' ? 'Starts' : START_LABEL[type]}
        date={form.startDate}
        time={form.startTime}
        zone={zoneText(form.startTz)}
        hint={travel ? undefined : PLAN_DIALOG_TEXT.optionalTime}
        onValue={(d, t, s) => update({ ...moveStart(form, { startDate: d, startTime: t }), partial: { ...form.partial, start: s.incomplete } })}
        error={errors.start}
      />
      <DateTimeField
        id={fid('end')}
        label={type === '' ? 'Ends' : END_LABEL[type]}
        date={form.endDate}
        time={form.endTime}
        zone={zoneText(travel ? form.endTz : form.startTz)}
        hint={travel ? undefined : PLAN_DIALOG_TEXT.optionalTime}
        onValue={(d, t, s) => update({ ...form, endDate: d, endTime: t, partial: { ...form.partial, end: s.incomplete } })}
        error={errors.end}
      />
      {zones.length > 0 ? (
        <div class={travel ? 'form-row' : undefined}>
          <ZoneField
            id={fid('start-zone')}
            label={travel ? PLAN_DIALOG_TEXT.startZone : PLAN_DIALOG_TEXT.zone}
            value={form.startTz}
            zones={zones}
            onValue={(z) => update(travel ? { ...form, startTz: z } : { ...form, startTz: z, endTz: z })}
            error={errors.startTz}
          />
          {travel && (
            <ZoneField id={fid('end-zone')} label={PLAN_DIALOG_TEXT.endZone} value={form.endTz} zones={zones} onValue={(z) => update({ ...form, endTz: z })} error={errors.endTz} />
          )}
        </div>
      ) : (
        <div>
          <Button variant="ghost" size="small" onClick={() => setShowZones(true)}>
            {PLAN_DIALOG_TEXT.zoneChange}
          </Button>
        </div>
      )}
      <AmountField
        id={fid('cost')}
        label={PLAN_DIALOG_TEXT.cost}
        text={form.cost}
        onText={(v) => update({ ...form, cost: v })}
        currency={form.currency}
        onCurrency={(c) => update({ ...form, currency: c })}
        first={firstCurrencies}
        error={errors.cost}
      />
      <RadioGroup
        label={PLAN_DIALOG_TEXT.booking}
        name={fid('booking')}
        value={form.booking}
        onValue={(b) => update(changeBooking(form, b as BookingStatus))}
        options={bookingOptions}
        inline
        error={errors.booking}
      />
      <TextField
        id={fid('reference')}
        label={PLAN_DIALOG_TEXT.reference}
        value={form.bookingRef}
        onValue={(v) => update(changeReference(form, v))}
        error={errors.bookingRef}
        autoComplete="off"
      />
      {shown.bookedDetails && (
        <>
          <DateField
            id={fid('cancel-by')}
            label={PLAN_DIALOG_TEXT.cancelBy}
            value={form.cancelBy}
            onValue={(v, s) => update({ ...form, cancelBy: v, partial: { ...form.partial, cancelBy: s.incomplete } })}
            error={errors.cancelBy}
          />
          <RadioGroup
            label={PLAN_DIALOG_TEXT.payment}
            name={fid('payment')}
            value={form.payLater ? 'later' : 'full'}
            onValue={(v) => update(changePayLater(form, v === 'later', trip.start_date))}
            options={[
              { value: 'full', label: PLAN_DIALOG_TEXT.paidInFull },
              { value: 'later', label: PLAN_DIALOG_TEXT.payLater },
            ]}
            inline
          />
          {shown.payLater && (
            <div class="form-row">
              <DateField
                id={fid('pay-by')}
                label={PLAN_DIALOG_TEXT.payBy}
                value={isValidDate(form.payBy) ? form.payBy : ''}
                onValue={(v, s) => update({ ...form, payBy: v, partial: { ...form.partial, payBy: s.incomplete } })}
                error={errors.payBy}
              />
              <AmountField id={fid('paid')} label={PLAN_DIALOG_TEXT.paid} text={form.paid} onText={(v) => update({ ...form, paid: v })} currency={form.currency} error={errors.paid} />
            </div>
          )}
          {!shown.payLater && errors.paid && (
            <AmountField id={fid('paid-alone')} label={PLAN_DIALOG_TEXT.paid} text={form.paid} onText={(v) => update({ ...form, paid: v })} currency={form.currency} error={errors.paid} />
          )}
        </>
      )}
      {shown.payer && (
        <SelectField
          id={fid('payer')}
          label={PLAN_DIALOG_TEXT.payer}
          value={form.paidBy ?? ''}
          onValue={(v) => update({ ...form, paidBy: v || null })}
          options={payerOptions}
          placeholder={PLAN_DIALOG_TEXT.payerPlaceholder}
          error={errors.paidBy}
        />
      )}
      {shown.placeName && (
        <TextField id={fid('place-name')} label={PLAN_DIALOG_TEXT.placeName} value={form.placeName} onValue={(v) => update({ ...form, placeName: v })} error={errors.placeName} />
      )}
      {shown.address && (
        <TextField id={fid('address')} label={PLAN_DIALOG_TEXT.address} value={form.address} onValue={(v) => update({ ...form, address: v })} error={errors.address} autoComplete="off" />
      )}
      {shown.driver && (
        <div class="form-row">
          <TextField id={fid('driver')} label={PLAN_DIALOG_TEXT.driverName} value={form.driverName} onValue={(v) => update({ ...form, driverName: v })} error={errors.driverName} autoComplete="off" />
          <TextField
            id={fid('phone')}
            label={PLAN_DIALOG_TEXT.driverPhone}
            type="tel"
            value={form.driverPhone}
            onValue={(v) => update({ ...form, driverPhone: v })}
            error={errors.driverPhone}
            autoComplete="off"
          />
        </div>
      )}
      <TextArea id={fid('notes')} label={PLAN_DIALOG_TEXT.notes} value={form.notes} onValue={(v) => update({ ...form, notes: v })} error={errors.notes} rows={3} />
    </FormDialog>
  );
}
