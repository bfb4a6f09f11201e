import { useInstalls, useInstallsStore, useToolUpdates } from '../../stores/app-stores';
import type { InstallJob } from '../../stores/installs-store';
import type { ToolUpdate } from '../../stores/tool-updates';
import { WindowedGrid, windowingThreshold } from '../../ui/windowed-list';
import { primaryButton } from '../../ui/button-styles';
import { InstallProgressBar } from './install-progress-bar';
import { HubText } from '../../ui/hub-text';

export function UpdatesPage() {
  const updates = useToolUpdates();
  const { jobs } = useInstalls();
  const installs = useInstallsStore();
  const update = (slug: string) => void installs.install(slug);

  return (
    <div data-testid="updates-page" className="p-8">
      <h1 className="text-2xl font-semibold text-fog-50">Updates</h1>
      <p className="mt-1 text-sm text-fog-400">New versions of your installed tools.</p>
      {updates.length === 0 ? (
        <p data-testid="updates-empty" className="mt-6 text-sm text-fog-300">
          Everything is up to date.
        </p>
      ) : (
        <div className="mt-6 flex max-w-2xl flex-col gap-3">
          {updates.length > windowingThreshold ? (
            <WindowedGrid
              items={updates}
              itemKey={(row) => row.slug}
              renderItem={(row) => <UpdateRow row={row} job={jobs.get(row.slug)} onUpdate={update} />}
              minColumnWidth={0}
              gap={12}
              estimateRowHeight={86}
              label="Updates"
            />
          ) : (
            updates.map((row) => <UpdateRow key={row.slug} row={row} job={jobs.get(row.slug)} onUpdate={update} />)
          )}
        </div>
      )}
    </div>
  );
}

function UpdateRow({ row, job, onUpdate }: { row: ToolUpdate; job: InstallJob | undefined; onUpdate: (slug: string) => void }) {
  return (
    <div data-testid={`update-row-${row.slug}`} className="flex items-center gap-4 rounded-panel border border-edge bg-panel p-4">
      <div className="min-w-0 flex-1">
        <p title={row.name} className="truncate font-semibold text-fog-50">
          <HubText text={row.name} />
        </p>
        <p data-testid={`update-versions-${row.slug}`} className="text-sm text-fog-400 wrap-anywhere">
          <HubText text={row.installedVersion} /> installed · <HubText text={row.latestVersion} /> available
        </p>
        {job?.status === 'error' && (
          <p data-testid={`update-error-${row.slug}`} className="mt-1 text-sm text-ember-400 wrap-anywhere">
            {job.message}
          </p>
        )}
      </div>
      {job?.status === 'installing' ? (
        <div className="flex w-48 shrink-0">
          <InstallProgressBar slug={row.slug} progress={job.progress} />
        </div>
      ) : (
        <button type="button" data-testid={`update-button-${row.slug}`} className={`${primaryButton} shrink-0`} onClick={() => onUpdate(row.slug)}>
          Update
        </button>
      )}
    </div>
  );
}
