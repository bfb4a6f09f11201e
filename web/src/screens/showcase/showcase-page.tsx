import { useState } from 'react';
import { CrownIcon } from '../../ui/icons';
import { LiveRegion } from '../../ui/live-region';
import { useSession, useSessionStore, useShowcaseWeek } from '../../stores/app-stores';
import { formatWeekStart } from '../../showcase/format';
import type { ShowcaseEntry } from '../../showcase/manifest';
import { MySubmissions } from './my-submissions';
import { ShowcaseCard } from './showcase-card';
import { ViewerModal } from './viewer-modal';
import { HubText } from '../../ui/hub-text';

type TabId = 'week' | 'mine';

export function ShowcaseTab({
  id,
  label,
  selected,
  onSelect,
}: {
  id: TabId;
  label: string;
  selected: boolean;
  onSelect: (id: TabId) => void;
}) {
  return (
    <button
      type="button"
      data-testid={`showcase-tab-${id}`}
      aria-pressed={selected}
      onClick={() => onSelect(id)}
      className={`rounded-control px-3 py-1.5 text-sm font-medium transition ${
        selected ? 'bg-panel-2 text-fog-50' : 'text-fog-400 hover:text-fog-100'
      }`}
    >
      {label}
    </button>
  );
}

export function ShowcasePage() {
  const { demo } = useSession();
  const showcase = useShowcaseWeek();
  const { client } = useSessionStore();
  const [tab, setTab] = useState<TabId>('week');
  const [openEntry, setOpenEntry] = useState<ShowcaseEntry | null>(null);

  let body;
  if (tab === 'mine') body = <MySubmissions source={client} />;
  else if (showcase.status === 'loading') body = <p className="text-sm text-fog-400">Loading this week's Top 10...</p>;
  else if (showcase.status === 'error') {
    body = (
      <p data-testid="showcase-error" className="text-sm text-alert-400 wrap-anywhere">
        {showcase.error}
      </p>
    );
  } else if (showcase.status === 'empty' || !showcase.week) {
    body = (
      <p data-testid="showcase-empty" className="text-sm text-fog-400">
        No week has been published yet. Promote a model and it could be in the next one.
      </p>
    );
  } else {
    body = (
      <div data-testid="showcase-grid" className="grid grid-cols-2 gap-4 sm:grid-cols-3 lg:grid-cols-5">
        {showcase.week.entries.map((entry) => (
          <ShowcaseCard key={entry.submissionId} entry={entry} onOpen={() => setOpenEntry(entry)} />
        ))}
      </div>
    );
  }

  return (
    <div data-testid="showcase-page" className="mx-auto max-w-6xl px-8 py-7">
      <div className="mb-6 flex flex-wrap items-center gap-3">
        <CrownIcon className="h-5 w-5 text-ember-500" />
        <h1 className="text-2xl font-semibold text-fog-50">Showcase</h1>
        {showcase.week && (
          <p className="min-w-0 text-sm text-fog-400 wrap-anywhere">
            Week of <HubText text={formatWeekStart(showcase.week.weekStart)} />
          </p>
        )}
        {!demo && (
          <div className="ml-auto flex gap-1 rounded-control border border-edge bg-panel p-1">
            <ShowcaseTab id="week" label="This week" selected={tab === 'week'} onSelect={setTab} />
            <ShowcaseTab id="mine" label="My submissions" selected={tab === 'mine'} onSelect={setTab} />
          </div>
        )}
      </div>
      {body}
      <LiveRegion text={tab === 'week' && showcase.status === 'error' ? (showcase.error ?? '') : ''} />
      {openEntry && <ViewerModal entry={openEntry} onClose={() => setOpenEntry(null)} />}
    </div>
  );
}
