import type { DragEvent, MouseEvent, RefObject } from 'react';
import type { Entry } from '../../api/types';
import type { Bucket } from '../../lib/groupEntries';
import type { GroupedLayout } from './groupedLayout';

/** The entry whose name is being edited, and what its field does. */
export interface RenameState {
  path: string;
  text: string;
  /** In the columns view, the column that lists the entry. */
  column: number;
  onCommit: (text: string) => void;
  onCancel: () => void;
}

/** What every view of the pane's entries is given. */
export interface ViewProps {
  entries: readonly Entry[];
  /** The colour of each shown entry, or null when no rule colours any. */
  colors: ReadonlyArray<string | null> | null;
  /** Buckets of positions in `entries`, or null when the view is not grouped. */
  buckets: Bucket<number>[] | null;
  /** Where the buckets' heads and lines go in this view, when it is grouped. */
  layout: GroupedLayout | null;
  collapsed: ReadonlySet<string>;
  onToggleBucket: (key: string) => void;
  selected: ReadonlySet<string>;
  lang: string;
  scroller: RefObject<HTMLDivElement | null>;
  viewport: { width: number; height: number };
  scrollEpoch: number;
  rename: RenameState | null;
  onItemClick: (index: number, e: MouseEvent) => void;
  onItemOpen: (index: number) => void;
  onItemMenu: (index: number, e: MouseEvent) => void;
  onItemDrag: (index: number, e: DragEvent) => void;
}

/** The entry position of the item an event hit, or -1. */
export function itemIndexOf(target: EventTarget | null): number {
  if (!(target instanceof Element)) return -1;
  const item = target.closest('[data-index]');
  const n = item ? Number(item.getAttribute('data-index')) : NaN;
  return Number.isInteger(n) ? n : -1;
}

/** Click, double-click, menu and drag handlers for a container of items marked with data-index. */
export function itemHandlers(props: Pick<ViewProps, 'onItemClick' | 'onItemOpen' | 'onItemMenu' | 'onItemDrag'>) {
  return {
    onClick: (e: MouseEvent) => {
      const i = itemIndexOf(e.target);
      if (i >= 0) props.onItemClick(i, e);
    },
    onDoubleClick: (e: MouseEvent) => {
      const i = itemIndexOf(e.target);
      if (i >= 0) props.onItemOpen(i);
    },
    onContextMenu: (e: MouseEvent) => {
      const i = itemIndexOf(e.target);
      if (i >= 0) props.onItemMenu(i, e);
    },
    onDragStart: (e: DragEvent) => {
      const i = itemIndexOf(e.target);
      if (i >= 0) props.onItemDrag(i, e);
    },
  };
}
