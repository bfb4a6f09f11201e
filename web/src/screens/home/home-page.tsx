import { useMemo, useState } from 'react';
import { useDataSource } from '../../data/data-source-context';
import { useLoadedState } from '../../data/use-loaded';
import type { CommunityPick, DataSource, NewsItem, NoteworthyTool, ToolView, UserProfile } from '../../data/data-types';
import { useShowcaseWeek } from '../../stores/app-stores';
import { toTopModels, type ShowcaseEntry } from '../../showcase/manifest';
import { welcomeArt } from '../../showcase/welcome-art';
import { ToolCard } from '../tools/tool-card';
import { ViewerModal } from '../showcase/viewer-modal';
import { PromoBanner } from '../promote/promo-banner';
import { TopModelsStrip } from './top-models-strip';
import { HubText } from '../../ui/hub-text';
import { WindowedGrid, windowingThreshold } from '../../ui/windowed-list';
import { failureMessage } from '../../stores/failure-message';
import { unreadableAnswerMessage } from '../../api/hub-answers';
import { CommunityPicksPanel, NoteworthyPanel, WhatsNewPanel } from './right-rail';

export interface HomePageProps {
  onViewShowcase: () => void;
}

interface HomeContent {
  profile: UserProfile;
  tools: ToolView[];
  news: NewsItem[];
  communityPicks: CommunityPick[];
  noteworthyTools: NoteworthyTool[];
}

async function loadHomeContent(source: DataSource): Promise<HomeContent> {
  const [profile, tools, news, communityPicks, noteworthyTools] = await Promise.all([
    source.getUserProfile(),
    source.getTools(),
    source.getNews(),
    source.getCommunityPicks(),
    source.getNoteworthyTools(),
  ]);
  return { profile, tools, news, communityPicks, noteworthyTools };
}

// A fault in the page's own code is not the user's business; what the hub refused or sent wrong is.
function homeFailureText(failure: unknown): string {
  if (failure instanceof TypeError || failure instanceof RangeError) return unreadableAnswerMessage;
  return failureMessage(failure);
}

export function HomePage({ onViewShowcase }: HomePageProps) {
  const source = useDataSource();
  const showcase = useShowcaseWeek();
  const loaded = useLoadedState(source, loadHomeContent);
  const content = loaded.status === 'ready' ? loaded.value : null;
  const [openEntry, setOpenEntry] = useState<ShowcaseEntry | null>(null);

  const entries = showcase.week?.entries;
  const models = useMemo(() => toTopModels(entries ?? []), [entries]);

  // A failed load says why in one line; the shell around it remains usable.
  if (loaded.status === 'failed') {
    return (
      <p data-testid="home-error" role="alert" className="p-8 text-sm text-alert-400 wrap-anywhere">
        {homeFailureText(loaded.failure)}
      </p>
    );
  }
  if (!content) return null;

  const openModel = (id: string) => {
    const entry = entries?.find((candidate) => candidate.submissionId === id);
    if (entry) setOpenEntry(entry);
  };

  return (
    // Below 1280 px the right rail moves under the main column, which keeps room for three tool cards.
    <div className="flex flex-col gap-6 p-8 xl:flex-row">
      <div className="flex min-w-0 flex-1 flex-col gap-8">
        <section data-testid="home-welcome" aria-label="Welcome" className="relative lg:min-h-48">
          <img
            src={welcomeArt}
            alt=""
            draggable={false}
            className="pointer-events-none absolute -top-8 right-0 hidden h-56 lg:block"
          />
          <div className="relative">
            <h1 className="text-3xl font-semibold text-fog-50 wrap-anywhere">
              Welcome back, <HubText text={content.profile.firstName} />.
            </h1>
            <p className="mt-1 text-sm text-fog-400">Your creative toolchain in one place.</p>
          </div>
        </section>

        <section data-testid="your-tools" aria-label="Your Tools">
          <div className="mb-3 flex items-center gap-2">
            <h2 className="text-lg font-semibold text-fog-50">Your Tools</h2>
            <span data-testid="your-tools-count" className="rounded-chip bg-panel-2 px-2 py-0.5 text-xs font-semibold text-fog-300">
              {content.tools.length}
            </span>
          </div>
          {content.tools.length > windowingThreshold ? (
            <WindowedGrid
              items={content.tools}
              itemKey={(tool) => tool.slug}
              renderItem={(tool) => <ToolCard tool={tool} />}
              minColumnWidth={208}
              gap={16}
              estimateRowHeight={232}
              label="Your Tools"
            />
          ) : (
            <div className="grid grid-cols-[repeat(auto-fill,minmax(13rem,1fr))] gap-4">
              {content.tools.map((tool) => (
                <ToolCard key={tool.slug} tool={tool} />
              ))}
            </div>
          )}
        </section>

        <TopModelsStrip models={models} onOpenModel={openModel} onViewAll={onViewShowcase} />

        <PromoBanner />
      </div>

      <aside data-testid="right-rail" className="flex w-full shrink-0 flex-col gap-5 xl:w-72">
        <WhatsNewPanel items={content.news} />
        <CommunityPicksPanel picks={content.communityPicks} />
        <NoteworthyPanel tools={content.noteworthyTools} />
      </aside>

      {openEntry && <ViewerModal entry={openEntry} onClose={() => setOpenEntry(null)} />}
    </div>
  );
}
