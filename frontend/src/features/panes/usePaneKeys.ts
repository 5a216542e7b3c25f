// The pane's keys: the shortcut scheme's actions, Escape, and the type-ahead
// that selects the next entry whose name starts with what was typed.
import { useCallback, useMemo, type KeyboardEvent, type RefObject } from 'react';
import type { Entry } from '../../api/types';
import { comboFromEvent, keyBindings, type ShortcutAction } from '../../lib/shortcuts';
import type { PinyinConverter } from '../../lib/typeAhead';
import { COL_ITEM_HEIGHT, COL_PAD } from './ColumnsView';
import { ROW_HEIGHT } from './DetailsView';
import { entryBox } from './groupedLayout';
import { TILE_HEIGHT } from './IconsView';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';
import { useTypeAhead } from './useTypeAhead';

// Keys typed into a field, or inside an open dialog the pane opened, are not
// the list's. A closed dialog may still hold the focus until its close is
// heard and the focus comes back: a key meanwhile is the list's.
const notForList = (t: EventTarget | null) =>
  t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || (t instanceof Element && t.closest('dialog[open]') !== null);

interface Inputs {
  keymap: string;
  shortcuts: Readonly<Record<string, string>>;
  listRef: RefObject<HTMLDivElement | null>;
  /** While search hits are shown the type-ahead rests. */
  searching: boolean;
  runAction: (action: ShortcutAction) => void;
  /** What Escape closes besides the type-ahead. */
  onEscape: () => void;
  loadPinyin: () => Promise<PinyinConverter>;
}

export function usePaneKeys(p: PaneFolder, v: PaneView, inputs: Inputs) {
  const { keymap, shortcuts, listRef, searching, runAction, onEscape } = inputs;
  const { shown, columnsMode, view, layout, perRow } = v;
  const { now, setSelection } = p;
  const names = useMemo(() => shown.map((e: Entry) => e.name), [shown]);
  const typeAhead = useTypeAhead(names, inputs.loadPinyin);
  const bindings = useMemo(() => keyBindings(shortcuts), [shortcuts]);

  // Brings the type-ahead's entry into view, then corrects by what is drawn.
  const reveal = useCallback(
    (index: number) => {
      const wrap = columnsMode ? listRef.current?.querySelector<HTMLElement>('.col.active .col-body') : listRef.current;
      if (!wrap) return;
      const icons = view.viewMode === 'icons';
      let box: { top: number; bottom: number } | null;
      if (columnsMode) box = { top: COL_PAD + index * COL_ITEM_HEIGHT, bottom: COL_PAD + (index + 1) * COL_ITEM_HEIGHT };
      else if (layout) box = entryBox(layout, index);
      else {
        const h = icons ? TILE_HEIGHT : ROW_HEIGHT;
        const top = (icons ? Math.floor(index / perRow) : index) * h;
        box = { top, bottom: top + h };
      }
      if (!box) return;
      if (box.top < wrap.scrollTop) wrap.scrollTop = box.top;
      else if (box.bottom > wrap.scrollTop + wrap.clientHeight) wrap.scrollTop = Math.max(0, box.bottom - wrap.clientHeight);
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const el = wrap.querySelector('.row.sel, .tile.sel, .col-item.sel');
          if (!el) return;
          const box = el.getBoundingClientRect();
          const area = wrap.getBoundingClientRect();
          const headHeight = wrap.querySelector('thead')?.getBoundingClientRect().height ?? 0;
          if (box.top < area.top + headHeight) wrap.scrollTop -= area.top + headHeight - box.top;
          else if (box.bottom > area.bottom) wrap.scrollTop += box.bottom - area.bottom;
        }),
      );
    },
    [columnsMode, view.viewMode, perRow, layout, listRef],
  );

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (notForList(e.target)) return;
    if (e.key === 'Escape') {
      onEscape();
      typeAhead.reset();
    }
    const combo = comboFromEvent(e);
    // The "tc" scheme's F5 and F6 belong to the shell.
    if (keymap === 'tc' && (combo === 'F5' || combo === 'F6')) return;
    const action = combo === null ? undefined : bindings.get(combo);
    if (action) {
      e.preventDefault();
      e.stopPropagation();
      runAction(action);
      return;
    }
    const list = shown;
    if ([...e.key].length !== 1 || e.key === ' ' || e.ctrlKey || e.altKey || e.metaKey || e.nativeEvent.isComposing) return;
    if (searching || list.length === 0) return;
    const anchor = now().selection.anchor;
    const at = typeAhead.step(e.key, anchor >= 0 && anchor < list.length ? anchor : -1);
    if (at < 0) return;
    e.preventDefault();
    e.stopPropagation();
    setSelection({ paths: [list[at].path], anchor: at });
    reveal(at);
  };

  return onKeyDown;
}
