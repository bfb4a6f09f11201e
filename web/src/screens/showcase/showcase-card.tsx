import type { ShowcaseEntry } from '../../showcase/manifest';
import { RankBadge } from './rank-badge';
import { TitleByline } from '../../ui/hub-text';

export function ShowcaseCard({ entry, onOpen }: { entry: ShowcaseEntry; onOpen: () => void }) {
  return (
    <button
      type="button"
      data-testid={`showcase-card-${entry.rank}`}
      onClick={onOpen}
      className="flex w-full flex-col gap-2 rounded-panel border border-edge bg-panel p-2.5 text-left transition hover:border-fog-600"
    >
      <div className="relative w-full">
        {/* The card is named by its own text in the order it shows (voice control users say what
            they see): the picture would repeat the title, and the rank is spoken after the author
            instead of before the title. */}
        <img
          src={entry.thumbnailUrl}
          alt=""
          draggable={false}
          className="aspect-[4/3] w-full rounded-control object-cover"
        />
        <RankBadge rank={entry.rank} testId={`showcase-rank-${entry.rank}`} decorative />
      </div>
      <TitleByline
        title={entry.title}
        author={entry.author}
        titleClassName="text-sm font-medium text-fog-50"
        bylineClassName="text-sm text-fog-400"
        className="relative w-full min-w-0"
      >
        <span className="sr-only"> (rank {entry.rank})</span>
      </TitleByline>
    </button>
  );
}
