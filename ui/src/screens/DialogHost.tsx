// Draws the open dialogs above the current screen, at most one per slot, each with the dialog
// its screen registered in DIALOGS.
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
export const DIALOGS: Record<Exclude<DialogSlot, 'confirm'>, ComponentType<SlotDialogProps>> = {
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
  explain: ExplainDialog,
};

/** The explanatory sheet: a title and its text, closed with Close or Esc. */
function ExplainDialog({ request, onClose }: SlotDialogProps) {
  const title = typeof request['title'] === 'string' ? request['title'] : 'About this';
  const text = typeof request['text'] === 'string' ? request['text'] : '';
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
      {text.split('\n\n').map((para, i) => (
        <p key={i}>{para}</p>
      ))}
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
        return <Own key={slot} request={request as DialogRequest} onClose={close} />;
      })}
      {shortcuts.value && <ShortcutsDialog onClose={() => (shortcuts.value = false)} />}
    </>
  );
}
