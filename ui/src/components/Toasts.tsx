// The toast stack: info toasts are announced as status, error toasts as alerts.
import { dismiss, runAction, toasts } from '../app/toasts';
import { Icon } from './icons';

export function Toasts() {
  const list = toasts.value;
  return (
    <div class="toasts">
      {list.map((t) => (
        <div
          key={t.id}
          class={t.kind === 'error' ? 'toast toast-error' : 'toast'}
          role={t.kind === 'error' ? 'alert' : 'status'}
          data-toast-key={t.key}
        >
          <span class="toast-text">{t.text}</span>
          {t.action && (
            <button type="button" class="toast-action" onClick={() => runAction(t)}>
              {t.action.label}
            </button>
          )}
          <button type="button" class="toast-close" aria-label="Dismiss" title="Dismiss" onClick={() => dismiss(t.id)}>
            <Icon name="close" size={16} />
          </button>
        </div>
      ))}
    </div>
  );
}
