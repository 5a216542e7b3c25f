// The pane's address: its folder as breadcrumbs, or a text field that
// completes folder names from a listing of the folder typed so far.
import { Fragment, useCallback, useEffect, useRef, useState, type KeyboardEvent, type WheelEvent } from 'react';
import { listDir } from '../../api/backend';
import { translate } from '../../i18n/i18n';
import { isSftpPath } from '../../lib/addresses';
import { completedText, completionCandidates, splitCompletion, type CompletionItem } from '../../lib/completion';
import { breadcrumbs, shownText } from '../../lib/paths';
import { useEndInView } from '../../hooks/useEndInView';
import { Icon } from '../../ui/Icon';

export interface AddressBarProps {
  cwd: string;
  onNavigate: (path: string) => void;
}

interface Completion {
  dir: string;
  all: CompletionItem[];
  idx: number;
}

function Crumbs({ cwd, onNavigate, onEdit }: AddressBarProps & { onEdit: () => void }) {
  const crumbs = cwd ? breadcrumbs(cwd) : [];
  const ref = useRef<HTMLElement>(null);
  const cut = useEndInView(ref, cwd);
  // A wheel turned over the row scrolls it sideways, towards the first crumbs.
  const onWheel = (e: WheelEvent<HTMLElement>) => {
    if (e.deltaX === 0 && e.deltaY !== 0) e.currentTarget.scrollLeft += e.deltaY;
  };
  return (
    <nav ref={ref} className={cut ? 'crumbs cut' : 'crumbs'} aria-label="breadcrumb" onDoubleClick={onEdit} onWheel={onWheel}>
      {crumbs.map((c, i) => (
        <Fragment key={c.path}>
          {i > 0 && crumbs[i - 1].label !== '/' && (
            <span className="crumb-sep">{isSftpPath(c.path) || c.path.startsWith('/') ? '/' : '\\'}</span>
          )}
          <button type="button" className="crumb" title={c.path} onClick={() => onNavigate(c.path)}>
            {shownText(c.label)}
          </button>
        </Fragment>
      ))}
    </nav>
  );
}

export function AddressBar({ cwd, onNavigate }: AddressBarProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState('');
  const [completion, setCompletion] = useState<Completion | null>(null);
  const remembered = useRef('');
  const seq = useRef(0);
  const input = useRef<HTMLInputElement>(null);

  const stop = useCallback(() => {
    setEditing(false);
    setCompletion(null);
    remembered.current = '';
    seq.current++;
  }, []);

  const update = useCallback((value: string) => {
    const { dir } = splitCompletion(value);
    if (!dir) {
      setCompletion(null);
      remembered.current = '';
      return;
    }
    if (dir === remembered.current) {
      setCompletion((c) => (c ? { ...c, idx: 0 } : c));
      return;
    }
    remembered.current = dir;
    const mine = ++seq.current;
    listDir(dir, true, 'name', 'asc').then(
      (listing) => {
        if (mine !== seq.current) return;
        const entries = Array.isArray(listing?.entries) ? listing.entries : [];
        setCompletion({ dir, all: entries.map((e) => ({ name: e.name, isDir: e.isDir })), idx: 0 });
      },
      () => {
        if (mine === seq.current) setCompletion(null);
      },
    );
  }, []);

  const change = (value: string) => {
    setText(value);
    update(value);
  };

  const edit = () => {
    setText(cwd);
    setEditing(true);
    update(cwd);
  };

  useEffect(() => {
    if (editing) input.current?.focus();
  }, [editing]);

  const candidates = completion ? completionCandidates(completion.all, splitCompletion(text).partial) : [];
  const highlighted = Math.min(completion?.idx ?? 0, candidates.length - 1);

  // Takes a candidate into the field; the held listing stays, so the
  // candidates are then those of the new partial text within it.
  const take = (i: number, next: number) => {
    if (!completion) return;
    setText(completedText(completion.dir, candidates[i]));
    setCompletion({ ...completion, idx: next });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = candidates.length;
    if (e.key === 'Tab' && n > 0) {
      e.preventDefault();
      take(highlighted, (highlighted + 1) % n);
    } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && n > 0) {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : n - 1;
      setCompletion((c) => (c ? { ...c, idx: (highlighted + step) % n } : c));
    } else if (e.key === 'Enter') {
      const target = text.trim();
      if (!target) return;
      e.preventDefault();
      stop();
      onNavigate(target);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      stop();
    }
  };

  return (
    <div className="crumbbar">
      {editing ? (
        <div className="path-ac-wrap">
          <input
            ref={input}
            className="path-input"
            value={text}
            placeholder={translate('path.hint')}
            spellCheck={false}
            onChange={(e) => change(e.target.value)}
            onKeyDown={onKeyDown}
            onBlur={stop}
            role="combobox"
            aria-expanded={candidates.length > 0}
            aria-autocomplete="list"
          />
          {candidates.length > 0 && (
            <ul className="ac-list" role="listbox">
              {candidates.map((c, i) => (
                <li
                  key={c.name}
                  className={i === highlighted ? 'ac-item on' : 'ac-item'}
                  role="option"
                  aria-selected={i === highlighted}
                  onMouseDown={(e) => {
                    // The field keeps the focus.
                    e.preventDefault();
                    take(i, i);
                  }}
                >
                  <Icon name={c.isDir ? 'folder' : 'file'} size={12} className={c.isDir ? 'ico-dir' : 'ico-file'} /> {c.name}
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <Crumbs cwd={cwd} onNavigate={onNavigate} onEdit={edit} />
      )}
      <button type="button" className="tbtn crumb-edit" title={translate('path.hint')} aria-label={translate('path.hint')} onClick={edit}>
        <Icon name="pencil" size={14} />
      </button>
    </div>
  );
}
