import { useRef } from 'react';
import { ArrowRightIcon, BookmarkIcon, ChevronRightIcon, CrownIcon } from '../../ui/icons';
import type { TopModel } from '../../showcase/manifest';
import { RankBadge } from '../showcase/rank-badge';
import { TitleByline } from '../../ui/hub-text';

export const stripScrollStep = 380;

export function ModelCard({ model, onOpen }: { model: TopModel; onOpen?: () => void }) {
  return (
    <div
      data-testid={`model-card-${model.rank}`}
      className="flex w-44 shrink-0 flex-col gap-2 rounded-panel border border-edge bg-panel p-2.5"
    >
      <div className="relative">
        <img
          src={model.thumbnail}
          alt={model.name}
          draggable={false}
          className="aspect-[4/3] w-full rounded-control object-cover"
        />
        <RankBadge rank={model.rank} testId={`model-rank-${model.rank}`} />
      </div>
      <div className="flex items-start gap-2">
        <TitleByline
          title={model.name}
          author={model.author}
          titleClassName="text-sm font-medium text-fog-50"
          bylineClassName="text-xs text-fog-400"
        />
        <button type="button" aria-label={`Bookmark ${model.name}`} className="shrink-0 text-fog-500 hover:text-fog-50">
          <BookmarkIcon className="h-4 w-4" />
        </button>
      </div>
      <button
        type="button"
        data-testid={`model-quick-view-${model.rank}`}
        onClick={onOpen}
        className="w-full rounded-control border border-edge py-1.5 text-xs font-semibold text-fog-200 transition hover:border-fog-500 hover:text-fog-50"
      >
        Quick View
      </button>
    </div>
  );
}

export function TopModelsStrip({
  models,
  onOpenModel,
  onViewAll,
}: {
  models: readonly TopModel[];
  onOpenModel?: (id: string) => void;
  onViewAll: () => void;
}) {
  const strip = useRef<HTMLDivElement>(null);

  return (
    <section data-testid="top-models" aria-label="This Week's Top 10 Models">
      <div className="mb-3 flex items-center gap-2">
        <CrownIcon className="h-5 w-5 text-ember-500" />
        <h2 className="text-lg font-semibold text-fog-50">This Week's Top 10 Models</h2>
        <button
          type="button"
          data-testid="top-models-view-all"
          onClick={onViewAll}
          className="ml-auto inline-flex items-center gap-1 text-sm text-fog-300 hover:text-fog-50"
        >
          View full showcase
          <ArrowRightIcon className="h-4 w-4" />
        </button>
      </div>
      <div className="relative">
        <div data-testid="top-models-strip" ref={strip} className="scrollbar-none flex gap-3 overflow-x-auto">
          {models.map((model) => (
            <ModelCard key={model.id} model={model} onOpen={onOpenModel ? () => onOpenModel(model.id) : undefined} />
          ))}
        </div>
        <button
          type="button"
          data-testid="top-models-scroll-next"
          aria-label="Scroll to more models"
          onClick={() => strip.current?.scrollBy({ left: stripScrollStep, behavior: 'smooth' })}
          className="absolute -right-3 top-1/2 flex h-8 w-8 -translate-y-1/2 items-center justify-center rounded-full border border-edge bg-panel-2 text-fog-200 hover:text-fog-50"
        >
          <ChevronRightIcon className="h-4 w-4" />
        </button>
      </div>
    </section>
  );
}
