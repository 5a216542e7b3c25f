import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { pendingReplies, type Pending } from '../../test/pending';
import { render, settle, type Rendered } from '../../test/render';
import { TemplateDialog } from '.';

beforeAll(installDialogPolyfill);

const TPL = '/home/u/.local/share/com.tarnwick.app/templates';
const LIST = {
  dir: TPL,
  items: [
    { name: '新建 CSV.csv', size: 28 },
    { name: '新建 Markdown.md', size: 2048 },
  ],
};

let fake: FakeTransport;
let pending: Pending;
let view: Rendered;
let onClose: Mock<(...args: unknown[]) => void>;
let onCreated: Mock<(...args: unknown[]) => void>;

function open(dir = '/home/u/docs') {
  view = render(<TemplateDialog dir={dir} onClose={onClose} onCreated={onCreated} />);
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const cards = () => all('.tpl-card') as HTMLButtonElement[];

beforeEach(() => {
  setLang('en');
  onClose = vi.fn();
  onCreated = vi.fn();
  pending = pendingReplies(['template_list_cmd', 'template_create_cmd']);
  fake = installFakeTransport(pending.answer);
});

afterEach(() => {
  view?.unmount();
  fake.uninstall();
});

describe('the template dialog', () => {
  it('is busy while the list loads, then shows one card per template', async () => {
    open();
    expect(q('.tpl-grid')!.getAttribute('aria-busy')).toBe('true');
    expect(cards()).toHaveLength(0);
    pending.of('template_list_cmd')[0].resolve(LIST);
    await settle();
    expect(cards().map((c) => [c.title, c.querySelector('.tpl-name')!.textContent, c.querySelector('.tpl-size')!.textContent])).toEqual([
      ['新建 CSV.csv', '新建 CSV.csv', '28 B'],
      ['新建 Markdown.md', '新建 Markdown.md', '2.0 KB'],
    ]);
    expect(q('.tpl-hint')!.textContent).toBe('Click a template to create it; manage templates via Settings');
  });

  it('a click creates once, then closes and reports the template name', async () => {
    open();
    pending.of('template_list_cmd')[0].resolve(LIST);
    await settle();
    act(() => cards()[1].click());
    expect(cards().every((c) => c.disabled)).toBe(true);
    act(() => cards()[0].click());
    expect(fake.argsOf('template_create_cmd')).toEqual([{ dir: '/home/u/docs', name: '新建 Markdown.md' }]);
    pending.of('template_create_cmd')[0].resolve('/home/u/docs/新建 Markdown (2).md');
    await settle();
    expect(onClose).toHaveBeenCalled();
    expect(onCreated).toHaveBeenCalledWith('/home/u/docs/新建 Markdown (2).md', '新建 Markdown.md');
  });

  it('a failed creation keeps the dialog open with the error', async () => {
    open();
    pending.of('template_list_cmd')[0].resolve(LIST);
    await settle();
    act(() => cards()[0].click());
    pending.of('template_create_cmd')[0].reject({ code: 'notFound', message: 'template not found: 新建 CSV.csv' });
    await settle();
    expect(q('.dlg-error')!.textContent).toBe('Path not found — it may have been moved or deleted');
    expect(onClose).not.toHaveBeenCalled();
    expect(cards().every((c) => !c.disabled)).toBe(true);
  });

  it('an empty folder offers to open it; a failed list shows its error and no folder', async () => {
    open();
    pending.of('template_list_cmd')[0].resolve({ dir: TPL, items: [] });
    await settle();
    expect(q('.tpl-empty-text')!.textContent).toBe('No templates yet — open the templates folder to add some');
    act(() => q<HTMLButtonElement>('.tpl-empty .btn-primary')!.click());
    await settle();
    expect(fake.argsOf('open_path_cmd')).toEqual([{ path: TPL, reveal: true }]);
    view.unmount();

    open();
    pending.of('template_list_cmd')[0].reject({ code: 'intoSelf', message: 'disk on fire' });
    await settle();
    expect(q('.dlg-error')!.textContent).toBe('Operation failed (disk on fire)');
    expect(q('.tpl-empty .btn-primary')).toBeNull();
    // Without a known folder the footer's button does nothing.
    act(() => q<HTMLButtonElement>('.tpl-foot .btn')!.click());
    expect(fake.argsOf('open_path_cmd')).toHaveLength(1);
  });

  it.each([
    ['C:\\work\\docs', 'New in docs'],
    ['/home/u/docs', 'New in /home/u/docs'],
  ])('the subtitle of %s', (dir, text) => {
    open(dir);
    expect(q('.tpl-sub')!.textContent).toBe(text);
    expect(q('.tpl-sub')!.title).toBe(dir);
  });
});
