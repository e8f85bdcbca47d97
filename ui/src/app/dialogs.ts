// Which modal dialogs are open. Each slot is null or describes what to open; the shell draws
// at most one dialog per slot above the current screen.
import { computed, signal, type Signal } from '@preact/signals';

/** What a later screen's dialog needs to open (its own fields). */
export type DialogRequest = Readonly<Record<string, unknown>>;

/** The confirmation dialog: a title, a body, the confirm button's label and the action. */
export interface ConfirmRequest {
  title: string;
  body: string;
  confirmLabel: string;
  danger: boolean;
  run: () => void | Promise<void>;
}

export interface QuickAddRequest {
  tripId: string;
  day?: string;
}

export const tripDialog = signal<DialogRequest | null>(null);
export const itemDialog = signal<DialogRequest | null>(null);
export const expenseDialog = signal<DialogRequest | null>(null);
export const forexDialog = signal<DialogRequest | null>(null);
export const pastTripDialog = signal<DialogRequest | null>(null);
export const duplicateDialog = signal<DialogRequest | null>(null);
export const quickAdd = signal<QuickAddRequest | null>(null);
export const shareDialog = signal<DialogRequest | null>(null);
export const pasteBooking = signal<DialogRequest | null>(null);
export const print = signal<DialogRequest | null>(null);
export const confirm = signal<ConfirmRequest | null>(null);
export const shortcuts = signal(false);
/** An explanatory sheet (title and text, or a later screen's own request). */
export const explain = signal<DialogRequest | null>(null);

/** Dialogs mounted right now (the dialog frame counts itself in and out). */
export const openDialogs = signal(0);

/** The floating button's action in the narrow layout, set by the current screen. */
export interface FabAction {
  label: string;
  icon?: string;
  run: () => void;
}
export const fabAction = signal<FabAction | null>(null);

/** Every request slot, by name, for the dialog host. */
export const DIALOG_SLOTS = {
  tripDialog,
  itemDialog,
  expenseDialog,
  forexDialog,
  pastTripDialog,
  duplicateDialog,
  quickAdd,
  shareDialog,
  pasteBooking,
  print,
  confirm,
  explain,
} as const satisfies Record<string, Signal<unknown>>;

export type DialogSlot = keyof typeof DIALOG_SLOTS;

/** True while any dialog is mounted or any slot asks for one. */
export const modalOpen = computed(
  () => openDialogs.value > 0 || shortcuts.value || Object.values(DIALOG_SLOTS).some((s) => s.value !== null),
);

/** The sync controller holds while a dialog is mounted or quick add is open. */
export const syncShouldHold = computed(() => openDialogs.value > 0 || quickAdd.value !== null);

/** Opens the confirmation dialog. */
export function ask(request: ConfirmRequest): void {
  confirm.value = request;
}

/** Closes every dialog (a reload after restore, tests). */
export function closeAllDialogs(): void {
  for (const s of Object.values(DIALOG_SLOTS)) (s as Signal<unknown>).value = null;
  shortcuts.value = false;
}
