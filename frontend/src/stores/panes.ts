// What the shell knows of each mounted pane: the operations it registered
// and the figures it last reported.

/** The operations a pane offers the shell, the side bar and the key schemes. */
export interface PaneApi {
  navigate(path: string): void;
  refresh(): void;
  getCwd(): string;
  getSelectedPaths(): string[];
  /** Pastes the page's clipboard into the pane's list folder. */
  paste?(): Promise<void>;
  /** Gives the pane's list the keyboard focus. */
  focus?(): void;
}

/** A pane's report for the status bar. */
export interface PaneStats {
  paneId: number;
  /** The list folder. */
  path: string;
  shown: number;
  selectedCount: number;
  selectedName: string;
  readMs: number;
}

/** Pane index to its operations; a pane removes its entry when it goes. */
export class PaneRegistry {
  private readonly panes = new Map<number, PaneApi>();

  set(index: number, api: PaneApi | null | undefined): void {
    if (api) this.panes.set(index, api);
    else this.panes.delete(index);
  }

  get(index: number): PaneApi | undefined {
    return this.panes.get(index);
  }

  /** Registered panes in index order. */
  entries(): Array<[number, PaneApi]> {
    return [...this.panes].sort((a, b) => a[0] - b[0]);
  }

  /** Every registered pane whose folder is one of the given ones, ignoring case. */
  showing(...folders: string[]): PaneApi[] {
    const wanted = new Set(folders.filter((f) => f !== '').map((f) => f.toLowerCase()));
    return this.entries()
      .map(([, api]) => api)
      .filter((api) => wanted.has(api.getCwd().toLowerCase()));
  }
}
