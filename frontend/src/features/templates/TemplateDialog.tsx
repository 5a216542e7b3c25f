// Creates a file in a folder from one of the user's templates: one card per
// template, one click creates a copy under a free name.
import { useEffect, useRef, useState } from 'react';
import { openPath } from '../../api/backend';
import { failureNote, templateCreate, templateList, type TemplateList } from '../../api/dialogs';
import { useLang } from '../../hooks/useLang';
import { translate } from '../../i18n/i18n';
import { formatSize } from '../../lib/format';
import { baseName } from '../../lib/paths';
import { Icon } from '../../ui/Icon';
import { ModalDialog } from '../../ui/ModalDialog';

export interface TemplateDialogProps {
  /** The folder the new file goes into. */
  dir: string;
  onClose: () => void;
  onCreated: (path: string, name: string) => void;
}

export function TemplateDialog({ dir, onClose, onCreated }: TemplateDialogProps) {
  useLang();
  const [list, setList] = useState<TemplateList | null>(null);
  const [note, setNote] = useState('');
  const [creating, setCreating] = useState(false);
  const busy = useRef(false);

  useEffect(() => {
    let live = true;
    setList(null);
    setNote('');
    templateList().then(
      (l) => live && setList({ dir: String(l?.dir ?? ''), items: Array.isArray(l?.items) ? l.items : [] }),
      (e) => {
        if (!live) return;
        setNote(failureNote(e));
        setList({ dir: '', items: [] });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const create = (name: string) => {
    if (busy.current) return;
    busy.current = true;
    setCreating(true);
    templateCreate(dir, name)
      .then(
        (path) => {
          onClose();
          onCreated(String(path), name);
        },
        (e) => setNote(failureNote(e)),
      )
      .finally(() => {
        busy.current = false;
        setCreating(false);
      });
  };

  // Opening a folder has no visible effect here; a failure is not shown.
  const openFolder = () => {
    if (list?.dir) openPath(list.dir, true).catch(() => {});
  };

  const sub = baseName(dir) || dir;
  return (
    <ModalDialog className="dlg dlg-tpl" open onClose={onClose}>
      <div className="dlg-body">
        <div className="dlg-head">
          <div className="tpl-head-text">
            <span className="dlg-title">{translate('tpl.title')}</span>
            <span className="tpl-sub" title={dir}>
              {translate('tpl.targetDir', { dir: sub })}
            </span>
          </div>
        </div>
        {list === null ? (
          <div className="tpl-grid" aria-busy="true" />
        ) : list.items.length === 0 ? (
          <div className="tpl-empty">
            <span className="tpl-empty-ico">
              <Icon name="file" size={22} />
            </span>
            <span className="tpl-empty-text">{translate('tpl.empty')}</span>
            {list.dir && (
              <button type="button" className="btn btn-primary" onClick={openFolder}>
                {translate('tpl.openFolder')}
              </button>
            )}
          </div>
        ) : (
          <div className="tpl-grid">
            {list.items.map((t) => (
              <button key={t.name} type="button" className="tpl-card" title={t.name} disabled={creating} onClick={() => create(t.name)}>
                <span className="tpl-ico">
                  <Icon name="file" size={18} />
                </span>
                <span className="tpl-meta">
                  <span className="tpl-name">{t.name}</span>
                  <span className="tpl-size">{formatSize(Number(t.size) || 0)}</span>
                </span>
              </button>
            ))}
          </div>
        )}
        <div className="dlg-actions tpl-foot">
          <span className="tpl-hint">{translate('tpl.hintShort')}</span>
          <button type="button" className="btn" onClick={openFolder}>
            {translate('tpl.openFolder')}
          </button>
        </div>
        {note && <div className="dlg-error">{note}</div>}
      </div>
    </ModalDialog>
  );
}
