// Draws the open dialogs above the current screen, at most one per slot. Later screens put
// their dialog for a slot in DIALOGS; a slot without one shows a placeholder frame.
import type { ComponentType } from 'preact';
import {
  confirm,
  DIALOG_SLOTS,
  shortcuts,
  type DialogRequest,
  type DialogSlot,
} from '../app/dialogs';
import { Button } from '../components/Button';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { Dialog } from '../components/Dialog';
import { ShortcutsDialog } from './ShortcutsDialog';
import { PasteBookingDialog } from './quickadd/PasteBookingDialog';
import { QuickAddDialog } from './quickadd/QuickAddDialog';
import { DuplicateDialog } from './trips/DuplicateDialog';
import { PastTripDialog } from './trips/PastTripDialog';
import { TripDialog } from './trips/TripDialog';
import { PlanDialog } from './plan/PlanDialog';
import { ExpenseDialog } from './money/ExpenseDialog';
import { ForexDialog } from './money/ForexDialog';
import { PrintDialog, ShareDialog } from './share/ShareDialog';

export interface SlotDialogProps {
  request: DialogRequest;
  onClose: () => void;
}

/** The dialog drawn for each request slot (confirm and shortcuts are the shell's own). */
export const DIALOGS: Partial<Record<Exclude<DialogSlot, 'confirm'>, ComponentType<SlotDialogProps>>> = {
  quickAdd: QuickAddDialog,
  pasteBooking: PasteBookingDialog,
  tripDialog: TripDialog,
  pastTripDialog: PastTripDialog,
  duplicateDialog: DuplicateDialog,
  itemDialog: PlanDialog,
  expenseDialog: ExpenseDialog,
  forexDialog: ForexDialog,
  shareDialog: ShareDialog,
  print: PrintDialog,
};

const PLACEHOLDER_TITLES: Record<Exclude<DialogSlot, 'confirm'>, (r: DialogRequest) => string> = {
  tripDialog: (r) => (r['tripId'] ? 'Edit trip' : 'New trip'),
  itemDialog: (r) => (r['itemId'] ? 'Edit plan' : 'Add a plan'),
  expenseDialog: (r) => (r['expenseId'] ? 'Edit expense' : 'Add an expense'),
  forexDialog: () => 'Forex purchase',
  pastTripDialog: (r) => (r['tripId'] ? 'Edit past trip' : 'Add a past trip'),
  duplicateDialog: () => 'Duplicate trip',
  quickAdd: () => 'Quick add',
  shareDialog: () => 'Share the plan',
  pasteBooking: () => 'Paste a booking',
  print: () => 'Print',
  explain: (r) => (typeof r['title'] === 'string' ? r['title'] : 'About this'),
};

function PlaceholderDialog({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          Close
        </Button>
      }
    >
      <p class="muted">Not available in this build yet.</p>
    </Dialog>
  );
}

export function DialogHost() {
  const slots = Object.entries(DIALOG_SLOTS) as Array<[DialogSlot, (typeof DIALOG_SLOTS)[DialogSlot]]>;
  return (
    <>
      {slots.map(([slot, signal]) => {
        const request = signal.value;
        if (request === null) return null;
        const close = () => {
          (signal as { value: unknown }).value = null;
        };
        if (slot === 'confirm') return <ConfirmDialog key={slot} request={confirm.value!} onClose={close} />;
        const Own = DIALOGS[slot];
        const r = request as DialogRequest;
        return Own ? (
          <Own key={slot} request={r} onClose={close} />
        ) : (
          <PlaceholderDialog key={slot} title={PLACEHOLDER_TITLES[slot](r)} onClose={close} />
        );
      })}
      {shortcuts.value && <ShortcutsDialog onClose={() => (shortcuts.value = false)} />}
    </>
  );
}
