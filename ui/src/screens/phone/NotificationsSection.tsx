// Notifications (phone kind): the switch, the kinds of note by group, the times with their
// checks, the lock-screen choice; the offer on a trip's Home; the trip menu's mute entry.
// The controller (app/reminders) keeps the settings and hands the plan to the phone.
import { useState } from 'preact/hooks';
import { reminderController, type ReminderController } from '../../app/reminders';
import * as toast from '../../app/toasts';
import { Button } from '../../components/Button';
import { Switch } from '../../components/Field';
import { Form, FormError, hasErrors } from '../../components/Form';
import { TimeField } from '../../components/DateTime';
import {
  REMINDER_GROUP_TITLES,
  REMINDER_KINDS,
  checkTimes,
  type ReminderGroup,
  type TimeField as TimeName,
} from '../../domain/reminders';

export const NOTIFY_TEXT = {
  heading: 'Notifications',
  intro: 'A morning note and an evening note at most, and only on days with something to do. Notes are silent, and nothing comes in quiet hours.',
  loading: 'Loading…',
  switchLabel: 'Notifications',
  waiting: 'Waiting for Android…',
  refused: 'Android isn’t letting Trekmoor send notifications. Allow them in Android’s settings, then turn Notifications on here.',
  openSettings: 'Open Android settings',
  times: 'Times',
  morning: 'Morning note',
  evening: 'Evening note',
  quietFrom: 'Quiet hours from',
  quietTo: 'to',
  saveTimes: 'Save times',
  lock: 'Show details on the lock screen',
  lockHint: 'Off: the lock screen shows only how many notifications there are, such as “2 notifications”. What they say shows once the phone is unlocked.',
  perTrip: 'To stop notifications for one trip, use Mute notifications in that trip’s ⋮ menu.',
  offerTitle: 'Get notifications before deadlines and departures?',
  offerBody: 'A morning note and an evening note at most, only on days with something to do. You can change this any time in Settings, Notifications.',
  turnOn: 'Turn on',
  notNow: 'Not now',
  offerOn: 'Notifications are on. Change them in Settings, Notifications.',
  offerRefused: 'Android isn’t letting Trekmoor send notifications. You can allow them later in Settings, Notifications.',
  mute: 'Mute notifications',
  unmute: 'Unmute notifications',
} as const;

const GROUPS: readonly ReminderGroup[] = ['before', 'during', 'after', 'phone'];

function Times({ controller }: { controller: ReminderController }) {
  const s = controller.settings.value;
  const [times, setTimes] = useState({ morning: s.morning, evening: s.evening, quietFrom: s.quietFrom, quietTo: s.quietTo });
  const [errors, setErrors] = useState<Partial<Record<TimeName, string>>>({});
  const [failed, setFailed] = useState<string | null>(null);
  const set = (name: TimeName) => (value: string) => setTimes((t) => ({ ...t, [name]: value }));
  return (
    <Form
      label={NOTIFY_TEXT.times}
      onSubmit={async () => {
        const found = checkTimes(times);
        setErrors(found);
        if (hasErrors(found)) return false;
        const saved = await controller.save(times);
        setFailed(saved ? null : 'Couldn’t save the times.');
        return saved;
      }}
    >
      <h3 class="subsection-title">{NOTIFY_TEXT.times}</h3>
      <div class="notify-times">
        <TimeField label={NOTIFY_TEXT.morning} value={times.morning} onValue={set('morning')} error={errors.morning ?? null} />
        <TimeField label={NOTIFY_TEXT.evening} value={times.evening} onValue={set('evening')} error={errors.evening ?? null} />
        <TimeField label={NOTIFY_TEXT.quietFrom} value={times.quietFrom} onValue={set('quietFrom')} error={errors.quietFrom ?? null} />
        <TimeField label={NOTIFY_TEXT.quietTo} value={times.quietTo} onValue={set('quietTo')} error={errors.quietTo ?? null} />
      </div>
      <FormError error={failed} />
      <div class="button-row">
        <Button type="submit">{NOTIFY_TEXT.saveTimes}</Button>
      </div>
    </Form>
  );
}

export function NotificationsSection() {
  const controller = reminderController.value;
  const [refused, setRefused] = useState(false);
  if (!controller || !controller.loaded.value) {
    return (
      <section class="card settings-card" aria-labelledby="notify-heading">
        <h2 class="section-title" id="notify-heading">
          {NOTIFY_TEXT.heading}
        </h2>
        <p>{NOTIFY_TEXT.intro}</p>
        <p role="status">{NOTIFY_TEXT.loading}</p>
      </section>
    );
  }
  const s = controller.settings.value;
  const active = controller.active.value;
  const asking = controller.asking.value;
  const showRefused = refused || (s.enabled && controller.permission.value === 'denied');
  return (
    <div class="stack">
      <section class="card settings-card" aria-labelledby="notify-heading">
        <h2 class="section-title" id="notify-heading">
          {NOTIFY_TEXT.heading}
        </h2>
        <p>{NOTIFY_TEXT.intro}</p>
        <Switch
          label={NOTIFY_TEXT.switchLabel}
          checked={active}
          disabled={asking}
          hint={asking ? NOTIFY_TEXT.waiting : undefined}
          onChecked={async (on) => {
            if (on) setRefused(!(await controller.turnOn()));
            else {
              setRefused(false);
              await controller.turnOff();
            }
          }}
        />
        {showRefused && (
          <div role="alert">
            <p>{NOTIFY_TEXT.refused}</p>
            <Button onClick={() => void controller.openAndroidSettings()}>{NOTIFY_TEXT.openSettings}</Button>
          </div>
        )}
      </section>
      {active && (
        <>
          {GROUPS.map((g) => (
            <section key={g} class="card settings-card" aria-labelledby={`notify-group-${g}`}>
              <h3 class="subsection-title" id={`notify-group-${g}`}>
                {REMINDER_GROUP_TITLES[g]}
              </h3>
              {REMINDER_KINDS.filter((k) => k.group === g).map((k) => (
                <Switch
                  key={k.kind}
                  label={k.label}
                  hint={k.explanation}
                  checked={s.kinds[k.kind]}
                  onChecked={(on) => void controller.setKind(k.kind, on)}
                />
              ))}
            </section>
          ))}
          <section class="card settings-card">
            <Times controller={controller} />
          </section>
          <section class="card settings-card">
            <Switch label={NOTIFY_TEXT.lock} hint={NOTIFY_TEXT.lockHint} checked={s.lockDetails} onChecked={(on) => void controller.save({ lockDetails: on })} />
            <p class="small">{NOTIFY_TEXT.perTrip}</p>
          </section>
        </>
      )}
    </div>
  );
}

/** The offer on the Home of the trip that holds it (phone kind, until answered). */
export function NotificationOffer({ tripId }: { tripId: string }) {
  const controller = reminderController.value;
  const [busy, setBusy] = useState(false);
  if (!controller || !controller.loaded.value) return null;
  const s = controller.settings.value;
  if (s.asked || s.enabled || s.cardTrip !== tripId) return null;
  return (
    <section class="card notify-offer" aria-labelledby="notify-offer-heading">
      <h2 class="section-title" id="notify-offer-heading">
        {NOTIFY_TEXT.offerTitle}
      </h2>
      <p>{NOTIFY_TEXT.offerBody}</p>
      <div class="button-row">
        <Button
          variant="primary"
          disabled={busy}
          onClick={async () => {
            setBusy(true);
            try {
              toast.info((await controller.turnOn()) ? NOTIFY_TEXT.offerOn : NOTIFY_TEXT.offerRefused);
            } finally {
              setBusy(false);
            }
          }}
        >
          {NOTIFY_TEXT.turnOn}
        </Button>
        <Button onClick={() => void controller.notNow()}>{NOTIFY_TEXT.notNow}</Button>
      </div>
    </section>
  );
}

/** The trip menu's entry (phone kind): its label, and what choosing it does. */
export function muteMenuEntry(tripId: string): { label: string; run: () => void } | null {
  const controller = reminderController.value;
  if (!controller || !controller.loaded.value) return null;
  const muted = controller.settings.value.muted.includes(tripId);
  return { label: muted ? NOTIFY_TEXT.unmute : NOTIFY_TEXT.mute, run: () => void controller.setMuted(tripId, !muted) };
}
