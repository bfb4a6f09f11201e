import { BrandBlock } from '../../ui/brand-block';
import { navItems, socialLinks, type PageId } from './nav-items';

export interface SidebarProps {
  active: PageId;
  onNavigate: (page: PageId) => void;
  version?: string;
  updatesBadgeCount: number;
}

export function Sidebar({ active, onNavigate, version, updatesBadgeCount }: SidebarProps) {
  return (
    <aside data-testid="sidebar" className="flex w-60 shrink-0 flex-col border-r border-edge bg-ink">
      <div className="px-5 py-5">
        <BrandBlock tileClassName="size-9" />
      </div>
      <nav aria-label="Primary" className="flex flex-col gap-0.5 px-3 py-2">
        {navItems.map(({ id, label, Icon }) => {
          const current = id === active;
          return (
            <button
              key={id}
              type="button"
              data-testid={`nav-item-${id}`}
              aria-current={current ? 'page' : undefined}
              onClick={() => onNavigate(id)}
              className={`group flex items-center gap-3 rounded-control border-l-2 px-3 py-2 text-left text-sm font-medium transition-colors ${
                current
                  ? 'border-ember-500 bg-panel-2 text-fog-50'
                  : 'border-transparent text-fog-400 hover:bg-panel-2 hover:text-fog-50'
              }`}
            >
              <Icon className={`size-5 shrink-0 ${current ? 'text-ember-500' : ''}`} />
              <span className="flex-1">{label}</span>
              {id === 'updates' && updatesBadgeCount > 0 && (
                <span
                  data-testid="nav-badge-updates"
                  className="rounded-chip bg-ember-500 px-1.5 py-0.5 text-[0.65rem] font-bold leading-none text-ink"
                >
                  {updatesBadgeCount}
                </span>
              )}
            </button>
          );
        })}
      </nav>
      <div className="mt-auto flex flex-col gap-3 border-t border-edge px-5 py-4">
        <div data-testid="sidebar-socials" className="flex items-center gap-1">
          {socialLinks.map(({ label, Icon }) => (
            <button
              key={label}
              type="button"
              aria-label={label}
              className="rounded-control p-2 text-fog-500 transition-colors hover:bg-panel-2 hover:text-fog-50"
            >
              <Icon className="size-4" />
            </button>
          ))}
        </div>
        <div data-testid="sidebar-footer" className="flex items-center gap-1.5 text-xs text-fog-500">
          {version !== undefined && <span>v{version}</span>}
          <span aria-hidden="true">·</span>
          <button type="button" className="transition-colors hover:text-fog-50">
            What's New?
          </button>
        </div>
      </div>
    </aside>
  );
}
