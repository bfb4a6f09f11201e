import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useDataSource } from '../../data/data-source-context';
import { useLoaded } from '../../data/use-loaded';
import { HubText } from '../../ui/hub-text';
import { BellIcon, ChevronDownIcon, MoreVerticalIcon, SearchIcon } from '../../ui/icons';

export interface TopBarProps {
  offline?: boolean;
  onSignOut?: () => void;
}

function menuItems(menu: HTMLElement | null): HTMLElement[] {
  return menu ? [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]')] : [];
}

const iconButtonClass = 'rounded-control p-2 text-fog-400 transition-colors hover:bg-panel-2 hover:text-fog-50';

export function TopBar({ offline = false, onSignOut }: TopBarProps) {
  const source = useDataSource();
  // Without a profile the block keeps its empty avatar and no name.
  const profile = useLoaded(source, (from) => from.getUserProfile());
  const [menuOpen, setMenuOpen] = useState(false);
  const userBlock = useRef<HTMLDivElement>(null);
  const userButton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const closeOutside = (event: MouseEvent) => {
      if (!userBlock.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    // An open menu takes focus on its first item, so that the arrow keys and Escape reach it.
    menuItems(menu.current)[0]?.focus();
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [menuOpen]);

  const closeMenu = () => {
    setMenuOpen(false);
    userButton.current?.focus();
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = menuItems(menu.current);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const moves: Record<string, number> = {
      ArrowDown: (at + 1) % items.length,
      ArrowUp: (at - 1 + items.length) % items.length,
      Home: 0,
      End: items.length - 1,
    };
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeMenu();
    } else if (event.key === 'Tab') {
      setMenuOpen(false);
    } else if (event.key in moves && items.length > 0) {
      event.preventDefault();
      items[moves[event.key]]?.focus();
    }
  };

  const menuAttributes = onSignOut
    ? {
        'aria-haspopup': 'menu' as const,
        'aria-expanded': menuOpen,
        onClick: () => setMenuOpen((open) => !open),
        onKeyDown: (event: KeyboardEvent<HTMLButtonElement>) => {
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            setMenuOpen(true);
          }
        },
      }
    : {};

  return (
    <header data-testid="topbar" className="flex h-16 shrink-0 items-center gap-4 border-b border-edge bg-ink px-6">
      <label
        data-testid="topbar-search"
        className="flex w-full max-w-md items-center gap-2 rounded-control border border-edge bg-panel px-3 py-2 text-fog-500 transition-colors focus-within:border-fog-500"
      >
        <SearchIcon className="size-4 shrink-0" />
        <input
          type="search"
          aria-label="Search tools, creators and models"
          placeholder="Search tools, creators, models..."
          className="min-w-0 flex-1 text-sm text-fog-50 outline-none placeholder:text-fog-500"
        />
        <kbd aria-hidden="true" className="rounded-chip border border-edge px-1.5 py-0.5 font-mono text-[0.65rem] text-fog-500">Ctrl + K</kbd>
      </label>
      <div className="ml-auto flex items-center gap-2">
        {offline && (
          <span
            data-testid="topbar-offline"
            title="Showing your last known account state"
            className="rounded-chip border border-edge bg-panel-2 px-2 py-1 text-[0.65rem] font-semibold uppercase tracking-widest text-fog-300"
          >
            Offline
          </span>
        )}
        <button type="button" data-testid="topbar-bell" aria-label="Notifications" className={iconButtonClass}>
          <BellIcon className="size-5" />
        </button>
        <div data-testid="topbar-user" ref={userBlock} className="relative">
          <button
            ref={userButton}
            type="button"
            data-testid="topbar-user-button"
            className="flex items-center gap-3 rounded-control px-2 py-1 text-left transition-colors hover:bg-panel-2"
            {...menuAttributes}
          >
            {profile ? (
              <img src={profile.avatarUrl} alt="" className="size-9 rounded-full" />
            ) : (
              <span className="size-9 rounded-full bg-panel-2" />
            )}
            <span className="flex flex-col leading-tight">
              <span className="flex items-center gap-1 text-sm font-medium text-fog-50">
                <span title={profile?.displayName} className="max-w-40 truncate">
                  {profile && <HubText text={profile.displayName} />}
                </span>
                <ChevronDownIcon className="size-4 shrink-0 text-fog-400" />
              </span>
              <span className="text-xs text-fog-400">{profile?.role}</span>
            </span>
          </button>
          {onSignOut && menuOpen && (
            <div
              ref={menu}
              data-testid="topbar-user-menu"
              role="menu"
              aria-label="Account"
              onKeyDown={onMenuKey}
              className="absolute right-0 top-full z-20 mt-2 w-56 rounded-panel border border-edge bg-panel p-1 shadow-2xl"
            >
              {profile?.email && (
                <>
                  <p title={profile.email} className="truncate px-3 py-2 text-xs text-fog-400"><HubText text={profile.email} /></p>
                  <div className="my-1 border-t border-edge" />
                </>
              )}
              <button
                type="button"
                role="menuitem"
                tabIndex={-1}
                data-testid="topbar-sign-out"
                onClick={() => {
                  setMenuOpen(false);
                  onSignOut();
                }}
                className="w-full rounded-control px-3 py-2 text-left text-sm text-fog-200 transition-colors hover:bg-panel-2 hover:text-fog-50"
              >
                Sign out
              </button>
            </div>
          )}
        </div>
        <button type="button" aria-label="More options" className={iconButtonClass}>
          <MoreVerticalIcon className="size-5" />
        </button>
      </div>
    </header>
  );
}
