// Renames several entries of one folder by an ordered list of rules. The
// back end plans every name; the dialog shows its plan and applies only a
// plan made for exactly the rules on screen.
import { memo, useCallback, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import {
  failureNote,
  renameBatchApply,
  type BatchItem,
  type BatchRenameDialogProps,
  type RenamePlan,
  type RenameRule,
} from '../../api/dialogs';
import { useFirstRow } from '../../hooks/useFirstRow';
import { useLang } from '../../hooks/useLang';
import { translate, translateKey } from '../../i18n/i18n';
import { shownText } from '../../lib/paths';
import { poolSize, virtualWindow } from '../../lib/virtualWindow';
import { ModalDialog } from '../../ui/ModalDialog';
import { spacerRow } from '../../ui/SpacerRow';
import { RuleRow } from './RuleRow';
import { newRule, RULE_KINDS, type RuleKind } from './rules';
import { useLivePreview } from './useLivePreview';

export const PREVIEW_ROWS = 200;

export type { BatchRenameDialogProps };

interface Row {
  id: number;
  rule: RenameRule;
}

const sameItems = (a: readonly BatchItem[], b: readonly BatchItem[]) =>
  a.length === b.length && a.every((x, i) => x.path === b[i].path && x.name === b[i].name && x.isDir === b[i].isDir);

/** The items as last seen while their content stays the same, so that a caller's fresh copy starts no preview. */
function useStableItems(items: readonly BatchItem[]) {
  const kept = useRef(items);
  if (kept.current !== items && !sameItems(kept.current, items)) kept.current = items;
  return kept.current;
}

/** One plan row's height: batch.css keeps every row to it. */
export const PLAN_ROW_HEIGHT = 24;
/** Rows drawn beyond the view on either side. */
const PLAN_OVERSCAN = 8;
/** The preview's greatest height (batch.css): the most of the table ever in view. */
const PLAN_VIEW_HEIGHT = 300;

// Only where rows are left out, so a short plan's table holds its rows alone.
const spacer = (key: string, height: number) => height > 0 && spacerRow(key, height, 3);

// Only the rows in view and a few either side are drawn: a new plan over
// many entries would otherwise build and lay out every shown row at once.
interface PlanTableProps {
  plan: RenamePlan;
  lang: string;
  /** The preview box that scrolls the table. */
  scroller: RefObject<HTMLDivElement | null>;
}

const PlanTable = memo(function PlanTable({ plan, scroller }: PlanTableProps) {
  const count = Math.min(plan.entries.length, PREVIEW_ROWS);
  const first = Math.min(useFirstRow(scroller, PLAN_ROW_HEIGHT, count), Math.max(0, count - 1));
  const w = virtualWindow({
    count,
    rowHeight: PLAN_ROW_HEIGHT,
    scrollTop: first * PLAN_ROW_HEIGHT,
    viewportHeight: PLAN_VIEW_HEIGHT,
    overscan: PLAN_OVERSCAN,
  });
  // Keyed by slot in a pool as large as the window: a row scrolled out is
  // reused for the one scrolled in.
  const pool = poolSize(PLAN_VIEW_HEIGHT, PLAN_ROW_HEIGHT, PLAN_OVERSCAN);
  const rows = [];
  for (let i = w.start; i < w.end; i++) {
    const e = plan.entries[i];
    rows.push(
      <tr key={i % pool} className="batch-row">
        <td className="batch-cell" title={shownText(e.from)}>
          {shownText(e.from)}
        </td>
        <td className="batch-cell" title={shownText(e.to)}>
          {shownText(e.to)}
        </td>
        <td>
          <span className={`badge st-${e.status}`}>{translateKey(`batch.status.${e.status}`)}</span>
        </td>
      </tr>,
    );
  }
  return (
    <>
      <table className="batch-table">
        <thead>
          <tr>
            <th>{translate('batch.from')}</th>
            <th>{translate('batch.to')}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {spacer('pad-top', w.padTop)}
          {rows}
          {spacer('pad-bottom', w.padBottom)}
        </tbody>
      </table>
      {plan.entries.length > PREVIEW_ROWS && <div className="batch-more">{translate('batch.previewMore', { count: PREVIEW_ROWS })}</div>}
    </>
  );
});

export function BatchRenameDialog({ dir, items, onClose, onApplied }: BatchRenameDialogProps) {
  const lang = useLang();
  const nextId = useRef(1);
  const previewRef = useRef<HTMLDivElement>(null);
  const [rows, setRows] = useState<Row[]>(() => [{ id: 0, rule: newRule('replace') }]);
  const [applying, setApplying] = useState(false);
  const applyingRef = useRef(false);

  const stableItems = useStableItems(items);
  const rules = useMemo(() => rows.map((r) => r.rule), [rows]);
  const args = useMemo(() => ({ dir, items: stableItems, rules }), [dir, stableItems, rules]);
  const { shown, current, setNote } = useLivePreview(args);
  const { plan, note } = shown;

  const changeRule = useCallback((index: number, rule: RenameRule) => {
    setRows((rs) => rs.map((r, i) => (i === index ? { id: r.id, rule } : r)));
  }, []);
  const removeRule = useCallback((index: number) => setRows((rs) => rs.filter((_, i) => i !== index)), []);
  const addRule = (kind: RuleKind) => setRows((rs) => [...rs, { id: nextId.current++, rule: newRule(kind) }]);

  // Only a plan made for the rules on screen may be applied.
  const canApply = !!plan && plan.canApply && current && !applying;
  const apply = () => {
    if (!canApply || applyingRef.current) return;
    applyingRef.current = true;
    setApplying(true);
    setNote('');
    renameBatchApply(args)
      .then(
        (reply) => onApplied(reply.report),
        (e) => setNote(failureNote(e)),
      )
      .finally(() => {
        applyingRef.current = false;
        setApplying(false);
      });
  };

  const blocked = plan && !plan.canApply ? note || translate('err.badPlan') : undefined;
  // Escape closes the dialog and goes no further: the pane behind has keys of its own.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') e.stopPropagation();
  };

  return (
    <ModalDialog className="dlg dlg-wide" open onClose={onClose} onKeyDown={onKeyDown}>
      <div className="dlg-body batch">
        <div className="dlg-head">
          <span className="dlg-title">{translate('batch.title', { count: items.length })}</span>
          <button type="button" className="btn" onClick={onClose}>
            {translate('batch.cancel')}
          </button>
        </div>
        <div className="batch-cols">
          <div className="batch-rules">
            {rows.map((r, i) => (
              <RuleRow key={r.id} index={i} lang={lang} rule={r.rule} onChange={changeRule} onRemove={removeRule} />
            ))}
            <div className="batch-add">
              <select
                className="batch-ctl"
                aria-label={translate('batch.addRule')}
                value=""
                onChange={(e) => {
                  if (e.target.value) addRule(e.target.value as RuleKind);
                }}
              >
                <option value="" disabled>
                  {`+ ${translate('batch.addRule')}`}
                </option>
                {RULE_KINDS.map((k) => (
                  <option key={k} value={k}>
                    {translateKey(`batch.kind.${k}`)}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <div className="batch-preview-side">
            <div className="batch-preview-label">{translate('batch.preview')}</div>
            {plan && (
              <div className="batch-counts">
                {translate('batch.counts', {
                  ok: plan.okCount,
                  unchanged: plan.unchangedCount,
                  conflict: plan.conflictCount,
                  invalid: plan.invalidCount,
                })}
              </div>
            )}
            {note && <div className="batch-note">{note}</div>}
            <div ref={previewRef} className={current ? 'batch-preview' : 'batch-preview stale'} aria-busy={!current}>
              {plan && plan.entries.length > 0 && <PlanTable plan={plan} lang={lang} scroller={previewRef} />}
            </div>
          </div>
        </div>
        <div className="dlg-actions">
          <button type="button" className="btn" onClick={onClose}>
            {translate('batch.cancel')}
          </button>
          <button type="button" className="btn btn-primary" disabled={!canApply} title={blocked} onClick={apply}>
            {translate('batch.apply')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
