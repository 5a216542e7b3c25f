import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { BatchItem, PlanStatus, RenamePlan } from '../../api/dialogs';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill, pressEscape } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { choose, typeInto } from '../../test/input';
import { pendingReplies, type Pending } from '../../test/pending';
import { render, type Rendered } from '../../test/render';
import { BatchRenameDialog } from '.';
import { PLAN_ROW_HEIGHT } from './BatchRenameDialog';

beforeAll(installDialogPolyfill);

const DIR = '/home/u/photos';
const itemsOf = (n: number): BatchItem[] =>
  Array.from({ length: n }, (_, i) => ({ path: `${DIR}/f${i}.txt`, name: `f${i}.txt`, isDir: false }));

/** A plan of the given statuses, with counts and canApply as the back end gives them. */
function planOf(statuses: PlanStatus[]): RenamePlan {
  const count = (s: string) => statuses.filter((x) => x === s).length;
  const p = {
    entries: statuses.map((status, i) => ({ path: `${DIR}/f${i}.txt`, from: `f${i}.txt`, to: `g${i}.txt`, status })),
    okCount: count('ok'),
    unchangedCount: count('unchanged'),
    conflictCount: count('conflict'),
    invalidCount: count('invalid'),
    canApply: false,
  };
  p.canApply = p.okCount > 0 && p.conflictCount === 0 && p.invalidCount === 0;
  return p;
}

const BAD_RULE = { code: 'badRule', message: '替换规则的查找内容不能为空' };

let fake: FakeTransport;
let pending: Pending;
let view: Rendered;
let onClose: Mock<(...args: unknown[]) => void>;
let onApplied: Mock<(...args: unknown[]) => void>;

async function tick(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function open(items = itemsOf(3)) {
  view = render(<BatchRenameDialog dir={DIR} items={items} onClose={onClose} onApplied={onApplied} />);
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const applyButton = () => all('.dlg-actions button').find((b) => b.textContent === 'Apply Renames') as HTMLButtonElement;
const previews = () => pending.of('rename_batch_preview');
const find = () => q<HTMLInputElement>('.batch-find')!;

/** Answers the newest preview with a plan. */
async function answer(plan: RenamePlan) {
  const calls = previews();
  calls[calls.length - 1].resolve({ plan });
  await tick();
}

beforeEach(() => {
  vi.useFakeTimers();
  setLang('en');
  onClose = vi.fn();
  onApplied = vi.fn();
  pending = pendingReplies(['rename_batch_preview', 'rename_batch_apply']);
  fake = installFakeTransport(pending.answer);
});

afterEach(() => {
  view?.unmount();
  fake.uninstall();
  vi.useRealTimers();
});

describe('the batch-rename dialog', () => {
  it('starts with one replace rule whose empty find text is refused 120 ms later', async () => {
    open();
    expect(q('.dlg-title')!.textContent).toBe('Batch Rename (3 items)');
    expect(all('.rule-row')).toHaveLength(1);
    expect(q<HTMLSelectElement>('.rule-kind')!.value).toBe('replace');
    await tick(119);
    expect(previews()).toHaveLength(0);
    await tick(1);
    expect(fake.argsOf('rename_batch_preview')).toEqual([
      {
        args: {
          dir: DIR,
          items: itemsOf(3),
          rules: [{ kind: 'replace', find: '', replacement: '', regex: false, caseSensitive: false, scope: 'stem' }],
        },
      },
    ]);
    previews()[0].reject(BAD_RULE);
    await tick();
    expect(q('.batch-note')!.textContent).toBe('Invalid rename rule (bad regex or out-of-range option)');
    expect(q('.batch-table')).toBeNull();
    expect(q('.batch-counts')).toBeNull();
    expect(applyButton().disabled).toBe(true);
  });

  it('asks once after a burst of typing and drops the answer to an older request', async () => {
    open();
    await tick(120);
    typeInto(find(), 'f');
    await tick(60);
    typeInto(find(), 'f1');
    await tick(119);
    // The opening request is still out; the burst has not asked yet.
    expect(previews()).toHaveLength(1);
    await tick(1);
    expect(fake.argsOf('rename_batch_preview').map((a) => (a.args as { rules: { find: string }[] }).rules[0].find)).toEqual(['', 'f1']);
    const [first, second] = previews();
    second.resolve({ plan: planOf(['ok', 'unchanged', 'unchanged']) });
    await tick();
    first.reject(BAD_RULE);
    await tick();
    expect(q('.batch-note')).toBeNull();
    expect(q('.batch-counts')!.textContent).toBe('Rename 1 · unchanged 2 · conflicts 0 · invalid 0');
    expect(applyButton().disabled).toBe(false);
  });

  it('applies only the plan of the rules on screen: never while a newer preview is pending', async () => {
    open();
    await tick(120);
    typeInto(find(), 'f');
    await tick(120);
    await answer(planOf(['ok', 'ok', 'ok']));
    expect(applyButton().disabled).toBe(false);

    // A change makes the shown plan stale at once, before any answer.
    typeInto(find(), 'f0');
    expect(applyButton().disabled).toBe(true);
    expect(q('.batch-preview')!.classList.contains('stale')).toBe(true);
    act(() => applyButton().click());
    await tick(119);
    expect(fake.argsOf('rename_batch_apply')).toHaveLength(0);
    await tick(1);
    await answer(planOf(['ok', 'unchanged', 'unchanged']));
    expect(applyButton().disabled).toBe(false);

    act(() => applyButton().click());
    act(() => applyButton().click());
    const sent = fake.argsOf('rename_batch_apply');
    expect(sent).toHaveLength(1);
    expect((sent[0].args as { rules: { find: string }[] }).rules[0].find).toBe('f0');
    expect(applyButton().disabled).toBe(true);
    pending.of('rename_batch_apply')[0].resolve({ report: { done: 1, failed: 0, errors: [] } });
    await tick();
    expect(onApplied).toHaveBeenCalledWith({ done: 1, failed: 0, errors: [] });
  });

  it('shows a refused apply in the note and stays open', async () => {
    open();
    typeInto(find(), 'f');
    await tick(120);
    await answer(planOf(['ok']));
    act(() => applyButton().click());
    pending.of('rename_batch_apply')[0].reject({ code: 'badPlan', message: '批量改名被拒绝' });
    await tick();
    expect(q('.batch-note')!.textContent).toBe('Blocked: naming conflicts or invalid names remain');
    expect(onApplied).not.toHaveBeenCalled();
    expect(applyButton().disabled).toBe(false);
    // A plain-text refusal of the shell counts as "io".
    act(() => applyButton().click());
    pending.of('rename_batch_apply')[0].reject('invalid value: integer `-1`, expected u64');
    await tick();
    expect(q('.batch-note')!.textContent).toBe('Operation failed');
  });

  it('without rules every entry is unchanged and Apply says why it is blocked', async () => {
    open();
    act(() => q<HTMLButtonElement>('.rule-remove')!.click());
    expect(all('.rule-row')).toHaveLength(0);
    await tick(120);
    expect((fake.argsOf('rename_batch_preview')[0].args as { rules: unknown[] }).rules).toEqual([]);
    await answer(planOf(['unchanged', 'unchanged', 'unchanged']));
    expect(all('.batch-table tbody .badge').map((b) => [b.className, b.textContent])).toEqual(
      Array(3).fill(['badge st-unchanged', 'Unchanged']),
    );
    expect(applyButton().disabled).toBe(true);
    expect(applyButton().title).toBe('Blocked: naming conflicts or invalid names remain');
  });

  it('shows the first 200 of 250 entries, with statuses as badges', async () => {
    const items = itemsOf(250);
    open(items);
    typeInto(find(), 'f');
    await tick(120);
    const statuses = items.map((_, i) => (i === 3 ? 'conflict' : i === 4 ? 'invalid' : 'ok'));
    await answer(planOf(statuses));
    expect(q('.batch-more')!.textContent).toBe('(first 200 shown)');
    const row = all('.batch-table tbody tr.batch-row')[3];
    expect([...row.querySelectorAll('td')].map((c) => c.textContent)).toEqual(['f3.txt', 'g3.txt', 'Conflict']);
    expect(row.querySelector('.batch-cell')!.getAttribute('title')).toBe('f3.txt');
    expect(all('.batch-table tbody .badge')[4].className).toBe('badge st-invalid');
    expect(applyButton().disabled).toBe(true);

    // Only the rows in view and a few more are drawn; spacers stand for the
    // rest of the 200, and scrolling draws the rows it brings into view.
    const drawn = () => all('.batch-table tbody tr.batch-row').map((r) => r.querySelector('td')!.textContent);
    const spacers = () => all('.batch-table tbody tr.vspacer').map((r) => parseFloat(r.style.height));
    const shown = () => drawn().length + spacers().reduce((a, h) => a + h, 0) / PLAN_ROW_HEIGHT;
    expect(drawn()[0]).toBe('f0.txt');
    expect(drawn().length).toBeLessThan(40);
    expect(shown()).toBe(200);
    const scroller = q('.batch-preview')!;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, value: 195 * PLAN_ROW_HEIGHT });
    act(() => {
      scroller.dispatchEvent(new Event('scroll'));
    });
    expect(drawn()).toContain('f195.txt');
    expect(drawn().at(-1)).toBe('f199.txt');
    expect(shown()).toBe(200);
  });

  it('gives each kind its defaults, again after a change of kind, and reads number fields as integers', async () => {
    open();
    const kinds = () => all('.rule-kind').map((s) => (s as HTMLSelectElement).value);
    const addSel = q<HTMLSelectElement>('.batch-add select')!;
    expect(addSel.options[0].textContent).toBe('+ Add rule');
    expect(addSel.options[0].disabled).toBe(true);
    for (const k of ['insert', 'number', 'case']) choose(addSel, k);
    expect(kinds()).toEqual(['replace', 'insert', 'number', 'case']);
    expect(addSel.value).toBe('');

    const numberRow = () => all('.rule-row')[2];
    choose(numberRow().querySelector<HTMLSelectElement>('.rule-kind')!, 'replace');
    choose(numberRow().querySelector<HTMLSelectElement>('.rule-kind')!, 'number');
    const [start, step, pad] = [...numberRow().querySelectorAll<HTMLInputElement>('.batch-num')];
    expect([start.value, step.value, pad.value]).toEqual(['1', '1', '3']);
    // A number field holding no number reads as empty, which stores 0.
    typeInto(pad, '');
    typeInto(start, '2.6');
    typeInto(step, '4');
    typeInto(step, '-');
    await tick(120);
    const rules = (fake.argsOf('rename_batch_preview').at(-1)!.args as { rules: unknown[] }).rules;
    expect(rules).toEqual([
      { kind: 'replace', find: '', replacement: '', regex: false, caseSensitive: false, scope: 'stem' },
      { kind: 'insert', position: 'prefix', text: '' },
      { kind: 'number', position: 'suffix', start: 3, step: 0, pad: 0, sep: '-' },
      { kind: 'case', mode: 'lower', scope: 'all' },
    ]);
    // Only the last change asked: one request for the whole burst.
    expect(fake.argsOf('rename_batch_preview')).toHaveLength(1);
  });

  it('a fresh copy of the same items starts no preview', async () => {
    open();
    await tick(120);
    view.rerender(<BatchRenameDialog dir={DIR} items={itemsOf(3)} onClose={onClose} onApplied={onApplied} />);
    await tick(500);
    expect(fake.argsOf('rename_batch_preview')).toHaveLength(1);
  });

  it('Escape closes the dialog and goes no further', async () => {
    open();
    const heard = vi.fn();
    window.addEventListener('keydown', heard);
    pressEscape(find());
    await tick();
    window.removeEventListener('keydown', heard);
    expect(onClose).toHaveBeenCalled();
    expect(heard).not.toHaveBeenCalled();
  });

  it('follows the language', async () => {
    open();
    await tick(120);
    act(() => setLang('zh'));
    expect(q('.dlg-title')!.textContent).toBe('批量重命名（3 项）');
    expect(q('.rule-field span')!.textContent).toBe('查找');
    expect(q('.rule-remove')!.getAttribute('title')).toBe('移除此规则');
  });
});
