import type { Bucket } from '../../lib/groupEntries';

/** A bucket's head: folds or unfolds it, and says which it is. */
export function GroupToggle({
  bucket,
  collapsed,
  onToggle,
}: {
  bucket: Bucket<number>;
  collapsed: boolean;
  onToggle: (key: string) => void;
}) {
  return (
    <button type="button" className="group-btn" aria-expanded={!collapsed} onClick={() => onToggle(bucket.key)}>
      {collapsed ? '▸' : '▾'} {bucket.label} · {bucket.entries.length}
    </button>
  );
}
