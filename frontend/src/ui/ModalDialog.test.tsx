import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installDialogPolyfill, pressEscape } from '../test/dialog';
import { render, settle, type Rendered } from '../test/render';
import { setFocusHome } from './focusHome';
import { ModalDialog } from './ModalDialog';

beforeAll(installDialogPolyfill);

let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

function mount(props: { open: boolean; dismissible?: boolean }, onClose = vi.fn(), onKeyDown = vi.fn()) {
  const ui = (open: boolean) => (
    <ModalDialog className="dlg" open={open} onClose={onClose} dismissible={props.dismissible} onKeyDown={onKeyDown}>
      <button id="inside">ok</button>
    </ModalDialog>
  );
  view = render(ui(props.open));
  const dialog = view.container.querySelector('dialog')!;
  return { dialog, onClose, onKeyDown, setOpen: (open: boolean) => view!.rerender(ui(open)) };
}

describe('ModalDialog', () => {
  it('opens and closes with open, and hears its own closing', async () => {
    const d = mount({ open: false });
    expect(d.dialog.open).toBe(false);
    d.setOpen(true);
    expect(d.dialog.open).toBe(true);
    expect(d.dialog.className).toBe('dlg');
    d.setOpen(false);
    await settle();
    expect(d.dialog.open).toBe(false);
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it('a dismissible dialog closes on Escape and reports it', async () => {
    const d = mount({ open: true });
    pressEscape(d.dialog.querySelector('#inside')!);
    await settle();
    expect(d.dialog.open).toBe(false);
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it('a backdrop click reports without closing; content clicks do nothing', async () => {
    const d = mount({ open: true });
    (d.dialog.querySelector('#inside') as HTMLElement).click();
    expect(d.onClose).not.toHaveBeenCalled();
    d.dialog.click();
    expect(d.onClose).toHaveBeenCalledTimes(1);
    expect(d.dialog.open).toBe(true);
    d.setOpen(false);
    await settle();
    expect(d.onClose).toHaveBeenCalledTimes(2);
  });

  it('a dialog that may not be dismissed ignores Escape and backdrop clicks', async () => {
    const d = mount({ open: true, dismissible: false });
    pressEscape(d.dialog.querySelector('#inside')!);
    pressEscape(d.dialog);
    pressEscape(document.body.appendChild(document.createElement('span')));
    d.dialog.click();
    await settle();
    expect(d.dialog.open).toBe(true);
    expect(d.onClose).not.toHaveBeenCalled();
  });

  it('a forced close of a dialog that may not be dismissed brings it back', async () => {
    const d = mount({ open: true, dismissible: false });
    d.dialog.close();
    await settle();
    expect(d.dialog.open).toBe(true);
    expect(d.onClose).not.toHaveBeenCalled();
    d.setOpen(false);
    await settle();
    expect(d.dialog.open).toBe(false);
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape is only refused while such a dialog is open', () => {
    const d = mount({ open: true, dismissible: false });
    d.setOpen(false);
    const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
  });

  it('hands every key press inside to onKeyDown', () => {
    const d = mount({ open: true, dismissible: false });
    for (const key of ['a', 'Escape', 'Enter']) {
      d.dialog.querySelector('#inside')!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    }
    expect(d.onKeyDown.mock.calls.map(([e]) => e.key)).toEqual(['a', 'Escape', 'Enter']);
  });

  it('pins its first top edge when it opens, and again for another screen or window size', () => {
    const tops = [120, 80, 40];
    const ui = (screen: string) => (
      <ModalDialog className="dlg" open onClose={() => {}} screen={screen}>
        <button>ok</button>
      </ModalDialog>
    );
    view = render(<div />);
    const proto = HTMLDialogElement.prototype;
    const box = vi.spyOn(proto, 'getBoundingClientRect').mockImplementation(() => ({ top: tops[0] }) as DOMRect);
    try {
      view.rerender(ui('list'));
      const dialog = view.container.querySelector('dialog')!;
      expect([dialog.dataset.pinned, dialog.style.getPropertyValue('--dlg-top')]).toEqual(['', '120px']);
      tops.shift();
      view.rerender(ui('list'));
      expect(dialog.style.getPropertyValue('--dlg-top')).toBe('120px');
      view.rerender(ui('form'));
      expect(dialog.style.getPropertyValue('--dlg-top')).toBe('80px');
      tops.shift();
      window.dispatchEvent(new Event('resize'));
      expect(dialog.style.getPropertyValue('--dlg-top')).toBe('40px');
    } finally {
      box.mockRestore();
    }
  });

  it('gives the focus back home when it closes or goes, unless another open dialog holds it', async () => {
    const home = vi.fn();
    const unset = setFocusHome(home);
    try {
      const d = mount({ open: true });
      d.setOpen(false);
      await settle();
      expect(home).toHaveBeenCalledTimes(1);
      d.setOpen(true);
      view!.unmount();
      view = undefined;
      await settle();
      expect(home).toHaveBeenCalledTimes(2);

      // A confirmation over a dialog: closing it leaves the focus in the one below.
      const outer = render(
        <ModalDialog open onClose={() => {}}>
          <button id="below">below</button>
        </ModalDialog>,
      );
      (outer.container.querySelector('#below') as HTMLElement).focus();
      const d2 = mount({ open: true });
      (outer.container.querySelector('#below') as HTMLElement).focus();
      d2.setOpen(false);
      await settle();
      expect(home).toHaveBeenCalledTimes(2);
      outer.unmount();
    } finally {
      unset();
    }
  });
});
