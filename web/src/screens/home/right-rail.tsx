import type { ComponentType, ReactNode } from 'react';
import { TitleByline } from '../../ui/hub-text';
import { BoxIcon, GridIcon, HeartIcon, SparkleIcon, UserIcon, accentClasses } from '../../ui/icons';
import type { CommunityPick, NewsItem, NoteworthyTool } from '../../data/data-types';
import { fixtures } from '../../data/fixtures';

type Icon = ComponentType<{ className?: string }>;

const newsIcons: Record<string, Icon> = { release: BoxIcon, creator: UserIcon, 'dev-update': SparkleIcon };

export function PanelHeader({ title }: { title: string }) {
  return (
    <div className="mb-3 flex items-center justify-between">
      <h2 className="text-sm font-semibold text-fog-50">{title}</h2>
      <button type="button" className="text-xs text-fog-400 hover:text-fog-50">
        View all
      </button>
    </div>
  );
}

// One panel of the rail: its frame, named by its title, with the header above the rows.
function RailPanel({ testId, title, children }: { testId: string; title: string; children: ReactNode }) {
  return (
    <section data-testid={testId} aria-label={title} className="rounded-panel border border-edge bg-panel p-4">
      <PanelHeader title={title} />
      {children}
    </section>
  );
}

function IconTile({ accent, icon: TileIcon }: { accent: string; icon: Icon }) {
  return (
    <div className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-control ${accentClasses[accent] ?? ''}`}>
      <TileIcon className="h-5 w-5" />
    </div>
  );
}

export function WhatsNewPanel({ items }: { items: readonly NewsItem[] }) {
  return (
    <RailPanel testId="panel-whats-new" title="What's New">
      <ul className="divide-y divide-edge">
        {items.map((item) => (
          <li key={item.id} className="flex gap-3 py-3 first:pt-0 last:pb-0">
            <IconTile accent={item.accent} icon={newsIcons[item.kind] ?? BoxIcon} />
            <div className="min-w-0 flex-1">
              <div className="flex items-center gap-2">
                <p title={item.title} className="truncate text-sm font-medium text-fog-50">{item.title}</p>
                {item.isNew && (
                  <span
                    data-testid={`news-new-badge-${item.id}`}
                    className="shrink-0 rounded-chip bg-ember-500 px-1.5 py-0.5 text-[0.6rem] font-bold uppercase text-ink"
                  >
                    New
                  </span>
                )}
              </div>
              <p className="text-xs text-fog-400">{item.body}</p>
              <p className="mt-1 text-[0.6rem] text-fog-500">{item.postedAt}</p>
            </div>
          </li>
        ))}
      </ul>
    </RailPanel>
  );
}

export function CommunityPicksPanel({ picks }: { picks: readonly CommunityPick[] }) {
  return (
    <RailPanel testId="panel-community-picks" title="Community Picks">
      <div className="flex flex-col gap-3">
        {picks.map((pick) => (
          <div key={pick.id} className="overflow-hidden rounded-control">
            <img src={pick.image} alt={pick.title} draggable={false} className="aspect-[8/5] w-full object-cover" />
            <div className="flex items-center gap-2 bg-panel-2 px-3 py-2">
              <TitleByline
                title={pick.title}
                author={pick.author}
                titleClassName="text-sm font-medium text-fog-50"
                bylineClassName="text-xs text-fog-400"
              />
              <span className="flex items-center gap-1 text-xs text-fog-300">
                <HeartIcon className="h-4 w-4" />
                {pick.likes}
              </span>
            </div>
          </div>
        ))}
      </div>
    </RailPanel>
  );
}

// The sample rows are told apart by their ids: the baker gets the cube, the scattering kit the grid.
const noteworthyIcons: Record<string, Icon> = {
  [fixtures.noteworthyTools[0]?.id ?? '']: BoxIcon,
  [fixtures.noteworthyTools[1]?.id ?? '']: GridIcon,
};

export function NoteworthyPanel({ tools }: { tools: readonly NoteworthyTool[] }) {
  return (
    <RailPanel testId="panel-noteworthy" title="New & Noteworthy Tools">
      <ul className="divide-y divide-edge">
        {tools.map((tool) => (
          <li key={tool.id} className="flex gap-3 py-3 first:pt-0 last:pb-0">
            <IconTile accent={tool.accent} icon={noteworthyIcons[tool.id] ?? BoxIcon} />
            <div className="min-w-0 flex-1">
              <p className="text-sm font-medium text-fog-50">{tool.name}</p>
              <p className="text-xs text-fog-400">{tool.description}</p>
              <button
                type="button"
                className="mt-2 rounded-control border border-edge px-2.5 py-1 text-xs text-fog-200 hover:border-fog-500"
              >
                Learn More
              </button>
            </div>
          </li>
        ))}
      </ul>
    </RailPanel>
  );
}
