import { useInstalls, useInstallsStore, useToolUpdates } from '../../stores/app-stores';
import { primaryButton } from '../../ui/button-styles';
import { InstallProgressBar } from './install-progress-bar';

export function UpdatesPage() {
  const updates = useToolUpdates();
  const { jobs } = useInstalls();
  const installs = useInstallsStore();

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
          {updates.map((row) => {
            const job = jobs.get(row.slug);
            return (
              <div
                key={row.slug}
                data-testid={`update-row-${row.slug}`}
                className="flex items-center gap-4 rounded-panel border border-edge bg-panel p-4"
              >
                <div className="min-w-0 flex-1">
                  <p className="font-semibold text-fog-50">{row.name}</p>
                  <p data-testid={`update-versions-${row.slug}`} className="text-sm text-fog-400">
                    {row.installedVersion} installed · {row.latestVersion} available
                  </p>
                  {job?.status === 'error' && (
                    <p data-testid={`update-error-${row.slug}`} className="mt-1 text-sm text-ember-400">
                      {job.message}
                    </p>
                  )}
                </div>
                {job?.status === 'installing' ? (
                  <div className="flex w-48 shrink-0">
                    <InstallProgressBar slug={row.slug} progress={job.progress} />
                  </div>
                ) : (
                  <button
                    type="button"
                    data-testid={`update-button-${row.slug}`}
                    className={primaryButton}
                    onClick={() => void installs.install(row.slug)}
                  >
                    Update
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
