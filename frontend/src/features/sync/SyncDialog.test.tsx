import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { SyncOp, SyncPlan } from '../../api/dialogs';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill, pressEscape } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { choose, toggle, typeInto } from '../../test/input';
import { pendingReplies, type Pending } from '../../test/pending';
import { render, settle, type Rendered } from '../../test/render';
import { SyncDialog } from '.';

beforeAll(installDialogPolyfill);

const L = '/home/u/left';
const R = '/home/u/right';

function planOf(ops: SyncOp[], extra: Partial<SyncPlan> = {}): SyncPlan {
  const n = (a: string) => ops.filter((o) => o.action === a).length;
  return {
    left: L,
    right: R,
    direction: 'ltr',
    ops,
    copyLtr: n('copyLtr'),
    copyRtl: n('copyRtl'),
    deleteL: n('deleteL'),
    deleteR: n('deleteR'),
    skip: 0,
    conflict: 0,
    truncated: false,
    scanned: 10,
    ...extra,
  };
}
const copy = (rel: string): SyncOp => ({ action: 'copyLtr', rel, reason: 'missing' });
const del = (rel: string): SyncOp => ({ action: 'deleteR', rel, reason: 'extra' });

let fake: FakeTransport;
let pending: Pending;
let view: Rendered;
let onClose: Mock<(...args: unknown[]) => void>;
let onApplied: Mock<(...args: unknown[]) => void>;

function open(left = L, right = R) {
  view = render(<SyncDialog initLeft={left} initRight={right} onClose={onClose} onApplied={onApplied} />);
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const button = (text: string) => all('button').find((b) => b.textContent === text) as HTMLButtonElement;
const inputs = () => all('.sync-form input[type="text"]') as HTMLInputElement[];
const mirror = () => q<HTMLInputElement>('.sync-mirror input')!;
const direction = () => q<HTMLSelectElement>('.sync-form select')!;

async function scanWith(plan: SyncPlan) {
  act(() => button('Scan & Preview').click());
  pending.of('sync_preview_cmd').at(-1)!.resolve(plan);
  await settle();
}

beforeEach(() => {
  setLang('en');
  onClose = vi.fn();
  onApplied = vi.fn();
  pending = pendingReplies(['sync_preview_cmd', 'sync_apply_cmd']);
  fake = installFakeTransport(pending.answer);
});

afterEach(() => {
  view?.unmount();
  fake.uninstall();
});

describe('the folder sync dialog', () => {
  it('scans only with both folders, sends the form as typed and shows the plan', async () => {
    open(L, '');
    expect(inputs().map((i) => i.value)).toEqual([L, '']);
    expect(button('Scan & Preview').disabled).toBe(true);
    typeInto(inputs()[1], '   ');
    expect(button('Scan & Preview').disabled).toBe(true);
    typeInto(inputs()[1], ` ${R} `);
    act(() => button('Scan & Preview').click());
    expect(fake.argsOf('sync_preview_cmd')).toEqual([{ args: { left: L, right: ` ${R} `, direction: 'ltr', deleteExtras: false } }]);
    expect(button('Scanning…').disabled).toBe(true);
    expect(button('Apply Sync').disabled).toBe(true);
    pending
      .of('sync_preview_cmd')[0]
      .resolve(planOf([copy('a.txt'), { action: 'copyLtr', rel: 'sub/b.txt', reason: 'newer' }], { skip: 4 }));
    await settle();
    expect(q('.batch-counts')!.textContent).toBe('Copy L→R 2 · Copy R→L 0 · Del L 0 · Del R 0 · skip 4 · ambiguous 0');
    expect(all('.batch-table tbody tr').map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent))).toEqual([
      ['Copy L→R', 'a.txt', 'missing'],
      ['Copy L→R', 'sub/b.txt', 'newer'],
    ]);
    expect(q('.batch-table .badge')!.className).toBe('badge sync-op-copyLtr');
    expect(button('Apply Sync').disabled).toBe(false);
  });

  it('any change of the form drops the plan, and an answer to an older form is not shown', async () => {
    open();
    await scanWith(planOf([copy('a')]));
    typeInto(inputs()[1], `${R}2`);
    expect(q('.batch-counts')).toBeNull();
    expect(button('Apply Sync').disabled).toBe(true);

    // Edited while the scan runs: its plan is not the form's.
    act(() => button('Scan & Preview').click());
    typeInto(inputs()[1], R);
    pending.of('sync_preview_cmd')[0].resolve(planOf([copy('a')]));
    await settle();
    expect(q('.batch-counts')).toBeNull();
    expect(button('Apply Sync').disabled).toBe(true);
    expect(button('Scan & Preview').disabled).toBe(false);
  });

  it('the mirror box is off and disabled for a two-way merge and keeps its own state', async () => {
    open();
    toggle(mirror());
    expect(mirror().checked).toBe(true);
    await scanWith(planOf([copy('a')]));
    choose(direction(), 'both');
    expect(q('.batch-counts')).toBeNull();
    expect([mirror().checked, mirror().disabled]).toEqual([false, true]);
    choose(direction(), 'ltr');
    expect([mirror().checked, mirror().disabled]).toEqual([true, false]);
    choose(direction(), 'both');
    act(() => button('Scan & Preview').click());
    expect(fake.argsOf('sync_preview_cmd').at(-1)).toEqual({ args: { left: L, right: R, direction: 'both', deleteExtras: true } });
  });

  it('asks before deleting; cancelling changes nothing, confirming applies', async () => {
    open();
    toggle(mirror());
    await scanWith(planOf([copy('a'), del('x'), del('y'), del('z')]));
    act(() => button('Apply Sync').click());
    const confirm = q('dialog.sync-confirm')!;
    expect(confirm.hasAttribute('open')).toBe(true);
    expect(confirm.querySelector('.dlg-note')!.textContent).toBe(
      'This sync will delete 3 file(s) — they will be moved to the Recycle Bin and can be restored. Continue?',
    );
    act(() => (confirm.querySelector('.btn:not(.btn-danger)') as HTMLButtonElement).click());
    await settle();
    expect(confirm.hasAttribute('open')).toBe(false);
    expect(fake.argsOf('sync_apply_cmd')).toHaveLength(0);

    // Escape in the confirmation closes only it.
    act(() => button('Apply Sync').click());
    pressEscape(confirm.querySelector('button')!);
    await settle();
    expect(confirm.hasAttribute('open')).toBe(false);
    expect(onClose).not.toHaveBeenCalled();

    act(() => button('Apply Sync').click());
    act(() => button('Delete & Sync').click());
    expect(fake.argsOf('sync_apply_cmd')).toEqual([{ args: { left: L, right: R, direction: 'ltr', deleteExtras: true } }]);
    expect(button('Apply Sync').disabled).toBe(true);
    pending.of('sync_apply_cmd')[0].resolve({ done: 4, failed: 0, errors: [] });
    await settle();
    expect(onApplied).toHaveBeenCalledWith({ done: 4, failed: 0, errors: [] }, L, R);
  });

  it('a plan with nothing to do, a truncated plan and a conflict note', async () => {
    open();
    await scanWith(planOf([], { skip: 3 }));
    expect(q('.batch-counts')!.textContent).toContain('skip 3');
    expect(q('.batch-table')).toBeNull();
    expect(button('Apply Sync').disabled).toBe(true);

    await scanWith(planOf([copy('a')], { truncated: true, conflict: 2 }));
    expect(q('.sync-warn')!.textContent).toBe('Folder too large — scan limit hit, results incomplete');
    expect(q('.batch-counts')!.textContent).toContain(' · Folder too large');
    expect(q('.batch-note')!.textContent).toBe(
      '2 item(s) share the same timestamp but differ in size — skipped for safety, review manually',
    );
    expect(button('Apply Sync').disabled).toBe(true);
    expect(button('Apply Sync').title).toBe('Folder too large — scan limit hit, results incomplete');
  });

  it('shows 200 of 1,000 operations', async () => {
    open();
    await scanWith(planOf(Array.from({ length: 1000 }, (_, i) => copy(`f${i}`))));
    expect(all('.batch-table tbody tr')).toHaveLength(200);
    expect(q('.batch-more')!.textContent).toBe('(first 200 shown)');
  });

  it.each([
    [{ code: 'notADir', message: 'not a directory: /x' }, 'Target is not a folder'],
    [{ code: 'sameDir', message: 'left and right are the same directory' }, 'Operation failed (left and right are the same directory)'],
    ['missing field `left`', 'Operation failed'],
  ])('a refused scan shows its text: %j', async (error, text) => {
    open();
    act(() => button('Scan & Preview').click());
    pending.of('sync_preview_cmd')[0].reject(error);
    await settle();
    expect(q('.batch-note')!.textContent).toBe(text);
  });

  it('an apply with failures shows each failed path and why, in either language, until the next scan', async () => {
    open();
    await scanWith(planOf([copy('a'), copy('b')]));
    act(() => button('Apply Sync').click());
    const report = {
      done: 1,
      failed: 2,
      errors: [
        { rel: 'locked', code: 'permission', message: 'access denied' },
        { rel: 'b', code: 'io', message: 'io error: File too large (os error 27)' },
      ],
    };
    pending.of('sync_apply_cmd')[0].resolve(report);
    await settle();
    expect(onApplied).toHaveBeenCalledWith(report, L, R);
    const rows = () => all('.sync-failures tbody tr').map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));
    expect(q('.sync-results .batch-counts')!.textContent).toBe('Sync finished: 1 succeeded, 2 failed');
    expect(all('.sync-failures th').map((th) => th.textContent)).toEqual(['Relative path', 'Why it failed']);
    expect(rows()).toEqual([
      ['locked', 'You do not have permission to access this location'],
      ['b', 'Operation failed (io error: File too large (os error 27))'],
    ]);
    // The spent plan is gone: nothing to apply again.
    expect(all('.sync-results .batch-table')).toHaveLength(1);
    expect(button('Apply Sync').disabled).toBe(true);
    act(() => setLang('zh'));
    await settle();
    expect(q('.sync-results .batch-counts')!.textContent).toBe('同步完成：成功 1 项，失败 2 项');
    expect(rows()[0]).toEqual(['locked', '没有访问该位置的权限']);
    act(() => setLang('en'));

    await scanWith(planOf([copy('b')]));
    expect(q('.sync-failures')).toBeNull();
    expect(button('Apply Sync').disabled).toBe(false);
  });

  it('a refused apply stays open with its note', async () => {
    open();
    await scanWith(planOf([copy('a')]));
    act(() => button('Apply Sync').click());
    pending
      .of('sync_apply_cmd')[0]
      .reject({ code: 'truncated', message: 'plan is incomplete (scan limit hit) — rescan with narrower scope' });
    await settle();
    expect(q('.batch-note')!.textContent).toBe('Operation failed (plan is incomplete (scan limit hit) — rescan with narrower scope)');
    expect(onApplied).not.toHaveBeenCalled();
    expect(button('Apply Sync').disabled).toBe(false);
  });
});
