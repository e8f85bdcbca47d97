// The keyboard shortcuts dialog.
import { SHORTCUT_ROWS } from '../app/shortcuts';
import { Button } from '../components/Button';
import { Dialog } from '../components/Dialog';

/** Draws "Ctrl Z" as two keys, and longer descriptions as text. */
function Keys({ keys }: { keys: string }) {
  const words = keys.split(' ');
  if (words.length > 2 || keys.includes('+')) return <span>{keys}</span>;
  return (
    <span aria-label={keys}>
      {words.map((w, i) => (
        <span key={i}>
          {i > 0 && ' '}
          <kbd>{w}</kbd>
        </span>
      ))}
    </span>
  );
}

export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog
      title="Keyboard shortcuts"
      width={480}
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          Done
        </Button>
      }
    >
      <table class="keys-table">
        <thead>
          <tr>
            <th scope="col">Key</th>
            <th scope="col">Meaning</th>
          </tr>
        </thead>
        <tbody>
          {SHORTCUT_ROWS.map(([keys, meaning]) => (
            <tr key={keys}>
              <td>
                <Keys keys={keys} />
              </td>
              <td>{meaning}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Dialog>
  );
}
