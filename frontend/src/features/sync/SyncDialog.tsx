// Compares two local folders and synchronises them. The back end scans and
// plans; the dialog shows the plan of the arguments on screen, asks before a
// plan that deletes, and applies. An apply with failures stays on screen
// with each failed path and why it failed.
import { useRef, useState, type KeyboardEvent } from 'react';
import { failureNote, syncApply, syncPreview, type SyncArgs, type SyncDirection, type SyncPlan, type SyncReport } from '../../api/dialogs';
import { useLang } from '../../hooks/useLang';
import { errorText } from '../../i18n/errorText';
import { translate, translateKey } from '../../i18n/i18n';
import { ModalDialog } from '../../ui/ModalDialog';

export const OPS_SHOWN = 200;

const DIRECTIONS: readonly SyncDirection[] = ['ltr', 'rtl', 'both'];

export interface SyncDialogProps {
  initLeft: string;
  initRight: string;
  onClose: () => void;
  onApplied: (report: SyncReport, left: string, right: string) => void;
}

const stopEscape = (e: KeyboardEvent) => {
  if (e.key === 'Escape') e.stopPropagation();
};

function OpsTable({ plan }: { plan: SyncPlan }) {
  return (
    <div className="batch-preview">
      <table className="batch-table">
        <thead>
          <tr>
            <th>{translate('sync.colOp')}</th>
            <th>{translate('sync.colPath')}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {plan.ops.slice(0, OPS_SHOWN).map((op, i) => (
            <tr key={i}>
              <td>
                <span className={`badge sync-op-${op.action}`}>{translateKey(`sync.act.${op.action}`)}</span>
              </td>
              <td className="batch-cell" title={op.rel}>
                {op.rel}
              </td>
              <td className="sync-reason">{translateKey(`sync.reason.${op.reason}`)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {plan.ops.length > OPS_SHOWN && <div className="batch-more">{translate('batch.previewMore', { count: OPS_SHOWN })}</div>}
    </div>
  );
}

// Why one operation failed: the text of its code; an io failure's only why
// is the system's own text, so it goes in brackets after the generic one.
const failureWhy = ({ code, message }: SyncReport['errors'][number]) =>
  code === 'io' ? `${translate('err.io')} (${message})` : errorText(code, message);

function FailuresTable({ report }: { report: SyncReport }) {
  return (
    <div className="batch-preview sync-failures">
      <table className="batch-table">
        <thead>
          <tr>
            <th>{translate('sync.colPath')}</th>
            <th>{translate('sync.colError')}</th>
          </tr>
        </thead>
        <tbody>
          {report.errors.slice(0, OPS_SHOWN).map((e, i) => (
            <tr key={i}>
              <td className="batch-cell" title={e.rel}>
                {e.rel}
              </td>
              <td className="sync-error">{failureWhy(e)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {report.errors.length > OPS_SHOWN && <div className="batch-more">{translate('batch.previewMore', { count: OPS_SHOWN })}</div>}
    </div>
  );
}

export function SyncDialog({ initLeft, initRight, onClose, onApplied }: SyncDialogProps) {
  useLang();
  const [left, setLeft] = useState(initLeft);
  const [right, setRight] = useState(initRight);
  const [direction, setDirection] = useState<SyncDirection>('ltr');
  const [mirror, setMirror] = useState(false);
  const [plan, setPlan] = useState<SyncPlan | null>(null);
  const [report, setReport] = useState<SyncReport | null>(null);
  const [note, setNote] = useState('');
  const [scanning, setScanning] = useState(false);
  const [applying, setApplying] = useState(false);
  const [confirming, setConfirming] = useState(false);
  // Numbers the arguments: a scan's answer is shown only while they are the
  // ones it was asked with, so a plan on screen is always that of the form.
  const version = useRef(0);
  const busy = useRef(false);

  const args: SyncArgs = { left, right, direction, deleteExtras: mirror };
  const edited = () => {
    version.current++;
    setPlan(null);
    setReport(null);
  };

  const scan = () => {
    if (busy.current) return;
    busy.current = true;
    const mine = ++version.current;
    setScanning(true);
    setNote('');
    setPlan(null);
    setReport(null);
    syncPreview(args)
      .then(
        (p) => mine === version.current && setPlan(p),
        (e) => mine === version.current && setNote(failureNote(e)),
      )
      .finally(() => {
        busy.current = false;
        setScanning(false);
      });
  };

  const deletes = plan ? plan.deleteL + plan.deleteR : 0;
  const canApply = !!plan && !plan.truncated && plan.ops.length > 0 && !applying;

  const run = () => {
    if (!plan || busy.current) return;
    busy.current = true;
    const { left: l, right: r } = plan;
    setApplying(true);
    setNote('');
    syncApply(args)
      .then(
        (done) => {
          // The plan is spent; what failed stays until the next scan.
          if (done.failed > 0) {
            version.current++;
            setPlan(null);
            setReport(done);
          }
          onApplied(done, l, r);
        },
        (e) => setNote(failureNote(e)),
      )
      .finally(() => {
        busy.current = false;
        setApplying(false);
      });
  };
  const apply = () => {
    if (!canApply) return;
    if (deletes > 0) setConfirming(true);
    else run();
  };

  const scanDisabled = scanning || applying || !left.trim() || !right.trim();

  return (
    <ModalDialog className="dlg dlg-wide" open onClose={onClose} onKeyDown={stopEscape}>
      <div className="dlg-body batch sync">
        <div className="dlg-head">
          <span className="dlg-title">{translate('sync.title')}</span>
          <button type="button" className="btn" onClick={onClose}>
            {translate('sync.cancel')}
          </button>
        </div>
        <div className="sync-form">
          <label className="sync-field">
            <span>{translate('sync.left')}</span>
            <input
              type="text"
              className="batch-ctl"
              spellCheck={false}
              value={left}
              onChange={(e) => {
                setLeft(e.target.value);
                edited();
              }}
            />
          </label>
          <label className="sync-field">
            <span>{translate('sync.right')}</span>
            <input
              type="text"
              className="batch-ctl"
              spellCheck={false}
              value={right}
              onChange={(e) => {
                setRight(e.target.value);
                edited();
              }}
            />
          </label>
          <label className="sync-field">
            <span>{translate('sync.direction')}</span>
            <select
              className="batch-ctl"
              value={direction}
              onChange={(e) => {
                setDirection(e.target.value as SyncDirection);
                edited();
              }}
            >
              {DIRECTIONS.map((d) => (
                <option key={d} value={d}>
                  {translateKey(`sync.dir.${d}`)}
                </option>
              ))}
            </select>
          </label>
          <label className="batch-check sync-mirror">
            <input
              type="checkbox"
              disabled={direction === 'both'}
              checked={direction !== 'both' && mirror}
              onChange={(e) => {
                setMirror(e.target.checked);
                edited();
              }}
            />
            {translate('sync.deleteExtras')}
          </label>
          <button type="button" className="btn" disabled={scanDisabled} onClick={scan}>
            {translate(scanning ? 'sync.scanning' : 'sync.scan')}
          </button>
        </div>
        <div className="sync-results">
          {plan && (
            <div className="batch-counts">
              {translate('sync.counts', {
                copyLtr: plan.copyLtr,
                copyRtl: plan.copyRtl,
                deleteL: plan.deleteL,
                deleteR: plan.deleteR,
                skip: plan.skip,
                conflict: plan.conflict,
              })}
              {plan.truncated && (
                <>
                  {' · '}
                  <span className="sync-warn">{translate('sync.truncated')}</span>
                </>
              )}
            </div>
          )}
          {plan && plan.conflict > 0 && <div className="batch-note">{translate('sync.conflictNote', { count: plan.conflict })}</div>}
          {note && <div className="batch-note">{note}</div>}
          {plan && plan.ops.length > 0 && <OpsTable plan={plan} />}
          {report && (
            <>
              <div className="batch-counts sync-warn">{translate('sync.done', { done: report.done, fail: report.failed })}</div>
              <FailuresTable report={report} />
            </>
          )}
        </div>
        <div className="dlg-actions">
          <button type="button" className="btn" onClick={onClose}>
            {translate('sync.cancel')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!canApply}
            title={plan?.truncated ? translate('sync.truncated') : undefined}
            onClick={apply}
          >
            {translate('sync.apply')}
          </button>
        </div>
        <ModalDialog className="dlg sync-confirm" open={confirming} onClose={() => setConfirming(false)}>
          <div className="dlg-body">
            <div className="dlg-head">
              <span className="dlg-title">{translate('sync.confirmDeleteTitle')}</span>
            </div>
            <div className="dlg-note">{translate('sync.confirmDeleteBody', { count: deletes })}</div>
            <div className="dlg-actions">
              <button type="button" className="btn" onClick={() => setConfirming(false)}>
                {translate('sync.cancel')}
              </button>
              <button
                type="button"
                className="btn btn-danger"
                disabled={applying}
                onClick={() => {
                  setConfirming(false);
                  run();
                }}
              >
                {translate('sync.confirmDeleteYes')}
              </button>
            </div>
          </div>
        </ModalDialog>
      </div>
    </ModalDialog>
  );
}
