// A native modal dialog driven by `open`. onClose hears every closing, the
// caller's own included, so callers set open to false in it and accept being
// called twice for one closing. An open dialog keeps the top edge it first
// had: it grows downwards only, so nothing in it moves under the pointer.
// When it closes, or goes while open, the focus returns to the page's list.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { returnFocus } from './focusHome';

export interface ModalDialogProps {
  className?: string;
  open: boolean;
  onClose: () => void;
  /** Whether Escape and a click on the backdrop close the dialog. */
  dismissible?: boolean;
  onKeyDown?: (e: KeyboardEvent<HTMLDialogElement>) => void;
  /**
   * A dialog that shows another screen in place of the one it opened with
   * (a list, then a form) gives each screen its own key: a new screen is
   * placed afresh, as if the dialog had just opened.
   */
  screen?: string;
  children?: ReactNode;
}

/**
 * Pins the dialog's top edge where the browser centred it for its first
 * content; stylesheet rules keep it there and bound its height by the room
 * below it.
 */
function pin(dialog: HTMLDialogElement): void {
  delete dialog.dataset.pinned;
  dialog.style.removeProperty('--dlg-top');
  const top = Math.max(0, Math.round(dialog.getBoundingClientRect().top));
  dialog.style.setProperty('--dlg-top', `${top}px`);
  dialog.dataset.pinned = '';
}

export function ModalDialog({ className, open, onClose, dismissible = true, onKeyDown, screen, children }: ModalDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const latest = useRef({ open, onClose, dismissible });
  latest.current = { open, onClose, dismissible };
  // Set while a close asked for through `open` is on its way.
  const closing = useRef(false);

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      dialog.showModal();
      pin(dialog);
    } else if (!open && dialog.open) {
      closing.current = true;
      dialog.close();
    }
  }, [open]);

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const onCancel = (e: Event) => {
      if (!latest.current.dismissible) e.preventDefault();
    };
    const onNativeClose = () => {
      const asked = closing.current;
      closing.current = false;
      const { open: wanted, dismissible: may, onClose: notify } = latest.current;
      // Browsers may force a close past a refused cancel (a second Escape
      // without user activation): a dialog that may not be dismissed and is
      // still wanted comes straight back.
      if (!asked && wanted && !may) {
        if (!dialog.open) dialog.showModal();
        return;
      }
      notify();
      returnFocus();
    };
    dialog.addEventListener('cancel', onCancel);
    dialog.addEventListener('close', onNativeClose);
    return () => {
      dialog.removeEventListener('cancel', onCancel);
      dialog.removeEventListener('close', onNativeClose);
      // Taken out of the page while open: no close is heard, and the focus
      // it held has fallen to the body once the page is drawn without it.
      if (dialog.open) queueMicrotask(returnFocus);
    };
  }, []);

  // Another screen is placed afresh, before it is drawn.
  const shown = useRef(screen);
  useLayoutEffect(() => {
    if (shown.current === screen) return;
    shown.current = screen;
    if (ref.current?.open) pin(ref.current);
  }, [screen]);

  // A window of another size places an open dialog afresh.
  useEffect(() => {
    if (!open) return;
    const again = () => {
      if (ref.current?.open) pin(ref.current);
    };
    window.addEventListener('resize', again);
    return () => window.removeEventListener('resize', again);
  }, [open]);

  // Escape is refused where the key goes down, before the browser turns it
  // into a close request, wherever the focus is while the dialog is up.
  useEffect(() => {
    if (!open || dismissible) return;
    const refuse = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') e.preventDefault();
    };
    document.addEventListener('keydown', refuse, true);
    return () => document.removeEventListener('keydown', refuse, true);
  }, [open, dismissible]);

  const onClick = (e: MouseEvent<HTMLDialogElement>) => {
    // Clicks on the content hit the content; the dialog itself is its backdrop.
    if (dismissible && e.target === e.currentTarget) onClose();
  };

  return (
    <dialog ref={ref} className={className} onClick={onClick} onKeyDown={onKeyDown}>
      {children}
    </dialog>
  );
}
