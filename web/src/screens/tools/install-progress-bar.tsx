import type { InstallProgress } from '../../platform/platform';

export function installPercent(progress: InstallProgress | null): number {
  if (!progress || !progress.totalBytes) return 0;
  return Math.min(100, Math.floor((progress.receivedBytes / progress.totalBytes) * 100 + 0.5));
}

export function InstallProgressBar({ slug, progress }: { slug: string; progress: InstallProgress | null }) {
  const pct = installPercent(progress);
  const caption = progress?.phase === 'extracting' ? 'Extracting...' : `Installing ${pct}%`;
  return (
    <div
      data-testid={`tool-progress-${slug}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={pct}
      aria-label={`Installing ${slug}`}
      className="min-w-0 flex-1"
    >
      <div className="h-2 overflow-hidden rounded-chip bg-panel-2">
        <div className="h-full bg-ember-500 transition-[width] duration-150" style={{ width: `${pct}%` }} />
      </div>
      <p className="mt-1 text-sm text-fog-400">{caption}</p>
    </div>
  );
}
