// The strip at the top of the window: the title and the drag region, and
// where the system draws no window buttons of its own, ours.
import { DRAG_REGION_ATTR } from '../../api/shell';

// The header's own labels, English for a language it lacks.
const LABELS: Record<string, { minimize: string; maximize: string; restore: string; close: string }> = {
  zh: { minimize: '最小化', maximize: '最大化', restore: '还原', close: '关闭' },
  en: { minimize: 'Minimize', maximize: 'Maximize', restore: 'Restore', close: 'Close' },
  de: { minimize: 'Minimieren', maximize: 'Maximieren', restore: 'Wiederherstellen', close: 'Schließen' },
  ja: { minimize: '最小化', maximize: '最大化', restore: '元に戻す', close: '閉じる' },
  es: { minimize: 'Minimizar', maximize: 'Maximizar', restore: 'Restaurar', close: 'Cerrar' },
};

export function headerLabels(lang: string) {
  return Object.prototype.hasOwnProperty.call(LABELS, lang) ? LABELS[lang] : LABELS.en;
}

/** macOS draws its own window buttons over the page's top-left corner. */
export function isMacOS(nav: { userAgent: string; maxTouchPoints?: number } = navigator): boolean {
  return nav.userAgent.includes('Macintosh') && (nav.maxTouchPoints ?? 0) < 2;
}

export interface WindowHeaderProps {
  title: string;
  lang: string;
  maximized: boolean;
  onMinimize: () => void;
  onMaximize?: () => void;
  onClose: () => void;
}

const drag = { [DRAG_REGION_ATTR]: '' };

export function WindowHeader({ title, lang, maximized, onMinimize, onMaximize, onClose }: WindowHeaderProps) {
  const mac = isMacOS();
  const t = headerLabels(lang);
  const maxLabel = maximized ? t.restore : t.maximize;
  return (
    <header className="vrk-winheader" data-macos={mac ? 'true' : undefined} {...drag}>
      <span className="vrk-winheader-brand" {...drag}>
        {title}
      </span>
      {!mac && (
        <div className="vrk-winheader-controls">
          <button type="button" className="vrk-winheader-btn" title={t.minimize} aria-label={t.minimize} onClick={onMinimize}>
            <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
              <path d="M3 7h8" />
            </svg>
          </button>
          {onMaximize && (
            <button type="button" className="vrk-winheader-btn" title={maxLabel} aria-label={maxLabel} onClick={onMaximize}>
              <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
                {maximized ? (
                  <>
                    <rect x="2.5" y="4.5" width="7" height="7" />
                    <path d="M4.5 4.5V2.5h7v7h-2" />
                  </>
                ) : (
                  <rect x="3" y="3" width="8" height="8" />
                )}
              </svg>
            </button>
          )}
          <button type="button" className="vrk-winheader-btn vrk-winheader-close" title={t.close} aria-label={t.close} onClick={onClose}>
            <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
              <path d="M3.5 3.5l7 7M10.5 3.5l-7 7" />
            </svg>
          </button>
        </div>
      )}
    </header>
  );
}
