// The confirmation dialog (440 px): Cancel and the confirm button. For a dangerous action
// Cancel has the initial focus, otherwise the confirm button.

import type { ConfirmRequest } from '../app/dialogs';
import * as toast from '../app/toasts';
import { messageOf } from '../store';
import { Button } from './Button';
import { Dialog } from './Dialog';
import { useUniqueId } from './ids';

export interface ConfirmDialogProps {
  request: ConfirmRequest;
  onClose: () => void;
}

export function ConfirmDialog({ request, onClose }: ConfirmDialogProps) {
  const bodyId = useUniqueId();
  const confirmIt = async () => {
    onClose();
    try {
      await request.run();
    } catch (err) {
      toast.error(messageOf(err));
    }
  };
  return (
    <Dialog
      title={request.title}
      width={440}
      onClose={onClose}
      describedBy={bodyId}
      footer={
        <>
          <Button onClick={onClose} data-autofocus={request.danger ? '' : undefined}>
            Cancel
          </Button>
          <Button
            variant={request.danger ? 'danger' : 'primary'}
            onClick={() => void confirmIt()}
            data-autofocus={request.danger ? undefined : ''}
          >
            {request.confirmLabel}
          </Button>
        </>
      }
    >
      <p id={bodyId}>{request.body}</p>
    </Dialog>
  );
}
