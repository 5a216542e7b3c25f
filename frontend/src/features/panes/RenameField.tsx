// The field that stands in place of an entry's name while it is renamed.
// Enter and losing the focus commit, Escape closes it without renaming.
import { useEffect, useRef, useState } from 'react';

export interface RenameFieldProps {
  text: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
}

export function RenameField({ text, onCommit, onCancel }: RenameFieldProps) {
  const [draft, setDraft] = useState(text);
  const ref = useRef<HTMLInputElement>(null);
  // Set once the field has been closed, so the blur that follows is no commit.
  const done = useRef(false);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    // The name without its extension, as it is usually the part renamed.
    const dot = text.lastIndexOf('.');
    el.setSelectionRange(0, dot > 0 ? dot : text.length);
  }, [text]);

  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(draft);
    else onCancel();
  };

  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <input
      ref={ref}
      className="rename-input"
      value={draft}
      spellCheck={false}
      onChange={(e) => setDraft(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          finish(true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          finish(false);
        }
        e.stopPropagation();
      }}
      onBlur={() => finish(true)}
      onClick={stop}
      onDoubleClick={stop}
      onMouseDown={stop}
      draggable={false}
    />
  );
}
