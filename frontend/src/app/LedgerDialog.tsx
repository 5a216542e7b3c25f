import type { LogRecord } from '../api/types';
import { translate } from '../i18n/i18n';
import { formatTime } from '../lib/format';
import { ModalDialog } from '../ui/ModalDialog';
import { DialogHead } from './DialogHead';

/** The newest records of the operation log. */
export function LedgerDialog({ records, onClose }: { records: LogRecord[] | null; onClose: () => void }) {
  return (
    <ModalDialog className="dlg dlg-wide ledger-dlg" open={records !== null} onClose={onClose}>
      {records && (
        <div className="dlg-body">
          <DialogHead title={translate('ledger.title', { count: records.length })} onClose={onClose} />
          {records.length === 0 ? (
            <div className="dlg-empty">{translate('ledger.empty')}</div>
          ) : (
            <table className="ledger-table">
              <thead>
                <tr>
                  <th>{translate('ledger.time')}</th>
                  <th>{translate('ledger.section')}</th>
                  <th>{translate('ledger.action')}</th>
                  <th>{translate('ledger.detail')}</th>
                </tr>
              </thead>
              <tbody>
                {records.map((r, i) => (
                  <tr key={i}>
                    <td className="ledger-time">{formatTime(r.ts)}</td>
                    <td>
                      <span className="badge">{String(r.section ?? '')}</span>
                    </td>
                    <td>{String(r.action ?? '')}</td>
                    <td className="ledger-detail" title={String(r.detail ?? '')}>
                      {String(r.detail ?? '')}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
    </ModalDialog>
  );
}
