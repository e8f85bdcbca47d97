// Buttons of the design system.
import type { ComponentChildren, JSX } from 'preact';
import { Icon, type IconName } from './icons';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger' | 'quiet-danger';

export interface ButtonProps extends Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, 'icon' | 'size'> {
  variant?: ButtonVariant;
  size?: 'normal' | 'small';
  icon?: IconName;
  /** Draws only the icon; `label` then names the button for screen readers and its tooltip. */
  iconOnly?: boolean;
  label?: string;
  children?: ComponentChildren;
}

/** A button; `variant` sets its weight, `icon` adds an icon before the text. */
export function Button({ variant = 'secondary', size = 'normal', icon, iconOnly, label, children, class: cls, type, ...rest }: ButtonProps) {
  const classes = ['btn'];
  if (variant === 'primary') classes.push('btn-primary');
  else if (variant === 'danger') classes.push('btn-danger');
  else if (variant === 'ghost') classes.push('btn-ghost');
  else if (variant === 'quiet-danger') classes.push('btn-ghost', 'btn-quiet-danger');
  if (size === 'small') classes.push('btn-small');
  if (iconOnly) classes.push('btn-icon');
  if (cls) classes.push(String(cls));
  return (
    <button
      type={type ?? 'button'}
      class={classes.join(' ')}
      aria-label={iconOnly ? label : undefined}
      data-primary={variant === 'primary' ? '' : undefined}
      {...rest}
    >
      {icon && <Icon name={icon} size={size === 'small' ? 16 : 18} />}
      {iconOnly ? null : children ?? label}
    </button>
  );
}
