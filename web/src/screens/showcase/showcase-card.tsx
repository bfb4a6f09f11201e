import type { ShowcaseEntry } from '../../showcase/manifest';
import { RankBadge } from './rank-badge';

export function ShowcaseCard({ entry, onOpen }: { entry: ShowcaseEntry; onOpen: () => void }) {
  return (
    <button
      type="button"
      data-testid={`showcase-card-${entry.rank}`}
      // One name for the whole card; the picture and the badge would repeat the title.
      aria-label={`${entry.title} by ${entry.author}, rank ${entry.rank}`}
      onClick={onOpen}
      className="flex w-full flex-col gap-2 rounded-panel border border-edge bg-panel p-2.5 text-left transition hover:border-fog-600"
    >
      <div className="relative w-full">
        <img
          src={entry.thumbnailUrl}
          alt=""
          draggable={false}
          className="aspect-[4/3] w-full rounded-control object-cover"
        />
        <RankBadge rank={entry.rank} testId={`showcase-rank-${entry.rank}`} />
      </div>
      <div className="w-full min-w-0">
        <p title={entry.title} className="truncate text-sm font-medium text-fog-50">
          {entry.title}
        </p>
        <p title={`by ${entry.author}`} className="truncate text-sm text-fog-400">
          by {entry.author}
        </p>
      </div>
    </button>
  );
}
