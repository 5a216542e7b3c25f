// The column left of the panes: places to open in the active pane (drives,
// saved connections, favourites, groups, recent folders) and the shelf, a
// list of paths collected across folders and then copied or moved as one.
import { type DragEvent, type MouseEvent, type ReactNode } from 'react';
import { transferAll } from '../../api/backend';
import { failureText } from '../../api/failureText';
import { shelfAdd, shelfClear, shelfRemove, sideGroupItemRemove } from '../../api/sidebar';
import type { AppState, FavItem, RecentItem, ShelfItem, SideGroup } from '../../api/types';
import type { DriveInfo } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { isRemote } from '../../lib/addresses';
import { useShell, useShellStore } from '../../stores/shell';
import { transferNote } from '../../lib/workspace';
import { Icon, type IconName } from '../../ui/Icon';
import { GroupDialog, ShelfClearDialog } from './SidebarDialogs';
import { connPlace, driveMeta, driveName, driveTitle, RECENTS_SHOWN, samePlace, shelfFolder } from './places';

/** The drag type the panes put their entries' paths under. */
export const PATHS_TYPE = 'application/x-tw-paths';

const NONE: never[] = [];
const listOf = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : NONE);

function Title({ icon, text, children }: { icon?: IconName; text: string; children?: ReactNode }) {
  return (
    <div className="side-title">
      {icon && <Icon name={icon} />}
      {icon && ' '}
      <span className="side-title-text">{text}</span>
      {children}
    </div>
  );
}

function TitleButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  const click = (e: MouseEvent) => {
    e.stopPropagation();
    onClick();
  };
  return (
    <button type="button" className="side-title-btn" title={title} aria-label={title} onClick={click}>
      {children}
    </button>
  );
}

interface ItemProps {
  name: string;
  title: string;
  meta?: string;
  active?: boolean;
  onClick: () => void;
}

function Item({ name, title, meta, active, onClick }: ItemProps) {
  return (
    <button type="button" className={active ? 'side-item active' : 'side-item'} title={title} onClick={onClick}>
      <span className="side-item-name">{name}</span>
      {meta ? <span className="side-item-meta">{meta}</span> : null}
    </button>
  );
}

/** A row of a collection (shelf or group): the entry, and a button that takes it out. */
function Row({
  name,
  path,
  removeTitle,
  onOpen,
  onRemove,
}: {
  name: string;
  path: string;
  removeTitle: string;
  onOpen: () => void;
  onRemove: () => void;
}) {
  return (
    <div className="side-shelf-item">
      <button type="button" className="side-item" title={path} onClick={onOpen}>
        <span className="side-item-name">{name}</span>
      </button>
      <button type="button" className="side-shelf-x" title={removeTitle} aria-label={removeTitle} onClick={onRemove}>
        <Icon name="close" />
      </button>
    </div>
  );
}

export interface SidebarProps {
  drives: DriveInfo[];
  /** The active pane's folder, to mark the current place. */
  activePath: string;
  /** Opens a place in the active pane. */
  onNavigate: (path: string) => void;
  /** The active pane's id: the shelf's copies and moves go to its list folder. */
  activePaneId: number;
}

const Empty = ({ text }: { text: string }) => <div className="side-empty">{text}</div>;

export function Sidebar({ drives, activePath, onNavigate, activePaneId }: SidebarProps) {
  const shell = useShellStore();
  const groupDialog = useShell((s) => s.dialogs.group);
  const clearOpen = useShell((s) => s.dialogs.shelfClear);
  const { setGroupDialog, setShelfClear: setClearOpen } = shell;
  const state = useShell((s) => s.state);
  const conns = listOf<unknown>(state?.remoteConns).map(connPlace);
  const shelf = listOf<ShelfItem>(state?.shelf);
  const favorites = listOf<FavItem>(state?.favorites);
  const groups = listOf<SideGroup>(state?.sideGroups);
  const recents = listOf<RecentItem>(state?.recents).slice(0, RECENTS_SHOWN);

  /** A command whose reply is the new state; its failure becomes the note. */
  const apply = (call: Promise<AppState>, then?: () => void) =>
    call.then(
      (s) => {
        shell.replaceState(s);
        then?.();
        return true;
      },
      (e) => {
        shell.setNote(failureText(e));
        return false;
      },
    );

  const addToShelf = (paths: string[]) => {
    const local = paths.filter((p) => !isRemote(p));
    const skipped = paths.length - local.length;
    const skipNote = translate('shelf.remoteSkip', { count: skipped });
    if (!local.length) {
      shell.setNote(skipNote);
      return;
    }
    void apply(shelfAdd(local), () => {
      const added = translate('shelf.added', { count: local.length });
      shell.setNote(skipped ? `${added} · ${skipNote}` : added);
    });
  };

  const onShelfDragOver = (e: DragEvent) => {
    if (!e.dataTransfer.types.includes(PATHS_TYPE)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  };
  const onShelfDrop = (e: DragEvent) => {
    if (!e.dataTransfer.types.includes(PATHS_TYPE)) return;
    e.preventDefault();
    e.stopPropagation();
    let payload: unknown;
    try {
      payload = JSON.parse(e.dataTransfer.getData(PATHS_TYPE));
    } catch {
      return;
    }
    const paths = listOf<unknown>((payload as { paths?: unknown } | null)?.paths).filter((p): p is string => typeof p === 'string');
    if (paths.length) addToShelf(paths);
  };

  const shelfToActive = async (action: 'copy' | 'move') => {
    const dest = shell.panes.listFolder(activePaneId);
    if (!dest || isRemote(dest)) {
      shell.setNote(translate('sync.remoteUnsupported'));
      return;
    }
    if (!shelf.length) return;
    const run = await transferAll(
      shelf.map((s) => s.path),
      dest,
      action,
    );
    if (action === 'move' && run.done.length) {
      try {
        shell.replaceState(await shelfRemove(run.done));
      } catch (e) {
        console.error('shelf_remove failed', e);
      }
    }
    shell.setNote(transferNote(action, run.done.length, run.failed));
    shell.panes.refresh(activePaneId);
  };

  const confirmClear = () => {
    setClearOpen(false);
    void apply(shelfClear(), () => shell.setNote(translate('shelf.clear')));
  };

  const openShelfItem = (path: string) => {
    const folder = shelfFolder(path);
    if (folder !== null) onNavigate(folder);
  };

  return (
    <aside className="sidebar">
      <div className="side-scroll">
        <section className="side-sec side-drives">
          <Title icon="drive" text={translate('side.drives')} />
          {drives.length ? (
            drives.map((d, i) => (
              <Item
                key={`${i}:${d.root}`}
                name={driveName(d)}
                meta={driveMeta(d)}
                title={driveTitle(d)}
                active={activePath === d.root}
                onClick={() => onNavigate(d.root)}
              />
            ))
          ) : (
            <Empty text="—" />
          )}
        </section>

        <section className="side-sec side-remote">
          <Title icon="server" text={translate('side.remote')}>
            <TitleButton title={translate('remote.manage')} onClick={shell.openRemote}>
              <Icon name="gear" size={12} />
            </TitleButton>
          </Title>
          {conns.length ? (
            conns.map((c, i) => (
              <Item
                key={`${i}:${c.id}`}
                name={c.name}
                meta={c.kind}
                title={c.title}
                active={activePath === c.place}
                onClick={() => onNavigate(c.place)}
              />
            ))
          ) : (
            <Empty text={translate('remote.empty')} />
          )}
        </section>

        <section className="side-sec side-shelf-sec">
          <Title icon="shelf" text={translate('side.shelf')}>
            {shelf.length > 0 && (
              <>
                <span className="side-count">{shelf.length}</span>
                <TitleButton title={translate('shelf.clear')} onClick={() => setClearOpen(true)}>
                  <Icon name="close" />
                </TitleButton>
              </>
            )}
          </Title>
          <div className="side-list side-shelf" onDragOver={onShelfDragOver} onDrop={onShelfDrop}>
            {shelf.length ? (
              <>
                {shelf.map((s, i) => (
                  <Row
                    key={`${i}:${s.path}`}
                    name={s.name}
                    path={s.path}
                    removeTitle={translate('shelf.remove')}
                    onOpen={() => openShelfItem(s.path)}
                    onRemove={() => void apply(shelfRemove([s.path]))}
                  />
                ))}
                <div className="side-shelf-actions">
                  <button type="button" className="btn" onClick={() => void shelfToActive('copy')}>
                    {translate('shelf.copyHere')}
                  </button>
                  <button type="button" className="btn" onClick={() => void shelfToActive('move')}>
                    {translate('shelf.moveHere')}
                  </button>
                </div>
              </>
            ) : (
              <Empty text={translate('shelf.empty')} />
            )}
          </div>
        </section>

        <section className="side-sec side-favorites">
          <Title icon="star" text={translate('side.favorites')} />
          {favorites.length ? (
            favorites.map((f, i) => (
              <Item
                key={`${i}:${f.path}`}
                name={f.name}
                title={f.path}
                active={samePlace(activePath, f.path)}
                onClick={() => onNavigate(f.path)}
              />
            ))
          ) : (
            <Empty text={translate('side.emptyFav')} />
          )}
        </section>

        {groups.map((g) => (
          <section key={g.id} className="side-sec side-group" data-group={g.id}>
            <Title text={g.name}>
              <TitleButton title={translate('group.rename')} onClick={() => setGroupDialog({ mode: 'rename', id: g.id, name: g.name })}>
                ✎
              </TitleButton>
              <TitleButton title={translate('group.delete')} onClick={() => setGroupDialog({ mode: 'delete', id: g.id, name: g.name })}>
                <Icon name="close" />
              </TitleButton>
            </Title>
            {listOf<{ path: string; name: string }>(g.items).length ? (
              g.items.map((item, i) => (
                <Row
                  key={`${i}:${item.path}`}
                  name={item.name}
                  path={item.path}
                  removeTitle={translate('group.removeItem')}
                  onOpen={() => onNavigate(item.path)}
                  onRemove={() => void apply(sideGroupItemRemove(g.id, item.path))}
                />
              ))
            ) : (
              <Empty text={translate('group.empty')} />
            )}
          </section>
        ))}

        <section className="side-sec">
          <button type="button" className="side-item group-add" onClick={() => setGroupDialog({ mode: 'create', id: '', name: '' })}>
            {`+ ${translate('group.create')}`}
          </button>
        </section>

        {recents.length > 0 && (
          <section className="side-sec side-recents">
            <Title icon="clock" text={translate('side.recents')} />
            {recents.map((r, i) => (
              <Item key={`${i}:${r.path}`} name={r.name} title={r.path} onClick={() => onNavigate(r.path)} />
            ))}
          </section>
        )}
      </div>
      <div className="side-foot">
        <button
          type="button"
          className="side-item side-settings"
          title={translate('nav.settings')}
          onClick={() => shell.setMode('settings')}
        >
          <Icon name="gear" /> <span className="side-item-name">{translate('nav.settings')}</span>
        </button>
      </div>

      <ShelfClearDialog open={clearOpen} count={shelf.length} onCancel={() => setClearOpen(false)} onConfirm={confirmClear} />
      <GroupDialog dialog={groupDialog} onChange={setGroupDialog} apply={apply} />
    </aside>
  );
}
