import type { ComponentType } from 'react';
import { BoxIcon, BrushIcon, MoreHorizontalIcon, SparkleIcon, accentClasses } from '../../ui/icons';
import { useInstalls, useInstallsStore } from '../../stores/app-stores';
import { OpenButton, ToolActions, UnavailableButton } from './tool-actions';
import { ToolStatusChips } from './status-chip';
import type { ToolView } from '../../data/data-types';
import { HubText } from '../../ui/hub-text';

const toolIcons: Record<string, ComponentType<{ className?: string }>> = {
  quarn: BoxIcon,
  velloc: SparkleIcon,
  pallix: BrushIcon,
};

export function ToolIcon({ slug, className }: { slug: string; className?: string }) {
  const Icon = toolIcons[slug] ?? BoxIcon;
  return <Icon className={className} />;
}

export function ToolCard({ tool }: { tool: ToolView }) {
  const store = useInstallsStore();
  const { installed, jobs } = useInstalls();
  const record = installed.get(tool.slug);
  const job = jobs.get(tool.slug);
  const accent = accentClasses[tool.accent] ?? '';
  // A record only counts for released tools: an in-development slug never shows as installed.
  const statusRecord = tool.status === 'released' ? record : undefined;

  let actions;
  if (tool.status === 'preinstalled') actions = <OpenButton slug={tool.slug} onLaunch={store.launch} />;
  else if (tool.status === 'released') {
    actions = (
      <ToolActions
        slug={tool.slug}
        latestVersion={tool.latestVersion}
        record={record}
        job={job}
        onInstall={store.install}
        onLaunch={store.launch}
      />
    );
  } else actions = <UnavailableButton slug={tool.slug} />;

  return (
    <article
      data-testid={`tool-card-${tool.slug}`}
      data-access-status={tool.status}
      className="flex min-w-0 flex-col gap-3 rounded-panel border border-edge bg-panel p-5"
    >
      <div className="flex items-center gap-3">
        <div className={`flex h-11 w-11 shrink-0 items-center justify-center rounded-control ${accent}`}>
          <ToolIcon slug={tool.slug} className="h-6 w-6" />
        </div>
        <div className="min-w-0">
          <h3 title={tool.name} className="truncate text-base font-semibold text-fog-50">
            <HubText text={tool.name} />
          </h3>
          <p title={tool.category} className="truncate text-sm text-fog-400">
            <HubText text={tool.category} />
          </p>
        </div>
      </div>
      <div className="flex flex-wrap gap-2 empty:hidden">
        <ToolStatusChips slug={tool.slug} status={tool.status} record={statusRecord} />
      </div>
      <p className="line-clamp-6 flex-1 text-sm leading-relaxed text-fog-300 wrap-anywhere">
        <HubText text={tool.description} />
      </p>
      {job?.status === 'error' && (
        <p data-testid={`tool-install-error-${tool.slug}`} className="text-sm text-ember-400 wrap-anywhere">
          {job.message}
        </p>
      )}
      {/* Compact buttons keep Open, Update and the dots on one line where the card allows;
          in a narrower card the last one moves to a line of its own. */}
      <div className="flex min-w-0 flex-wrap items-center gap-1.5 [&>button]:px-3">
        {actions}
        <button
          type="button"
          aria-label={`More options for ${tool.name}`}
          className="ml-auto flex h-9 w-9 shrink-0 items-center justify-center rounded-control border border-ember-500 text-ember-400 transition hover:bg-ember-500/10"
        >
          <MoreHorizontalIcon className="h-4 w-4" />
        </button>
      </div>
    </article>
  );
}
