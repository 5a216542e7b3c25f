// A test page holding only the batch-rename dialog, over the entries of the
// folder named by ?dir= (all of them, in name order), for browser tests and
// the page benchmark. window.__harness records how the dialog ended.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../theme/tokens.css';
import '../../theme/main.css';
import '../../features/batch-rename/batch.css';
import { listDir } from '../../api/backend';
import type { ApplyReport, BatchItem } from '../../api/dialogs';
import { BatchRenameDialog } from '../../features/batch-rename';
import { setLang } from '../../i18n/i18n';

interface HarnessResult {
  items: number;
  closed: boolean;
  report: ApplyReport | null;
}

const params = new URLSearchParams(location.search);
const dir = params.get('dir') ?? '';
setLang(params.get('lang') ?? 'en');
const result: HarnessResult = { items: -1, closed: false, report: null };
(window as unknown as { __harness: HarnessResult }).__harness = result;

function Harness() {
  const [items, setItems] = useState<BatchItem[] | null>(null);
  const [open, setOpen] = useState(true);
  useEffect(() => {
    listDir(dir, false, 'name', 'asc').then((l) => {
      result.items = l.entries.length;
      setItems(l.entries.map((e) => ({ path: e.path, name: e.name, isDir: e.isDir })));
    });
  }, []);
  return (
    <div className="app">
      {items && open && (
        <BatchRenameDialog
          dir={dir}
          items={items}
          onClose={() => {
            result.closed = true;
            setOpen(false);
          }}
          onApplied={(report) => {
            result.report = report;
            setOpen(false);
          }}
        />
      )}
    </div>
  );
}

createRoot(document.getElementById('app')!).render(<Harness />);
