import { useState } from 'react';
import { useDataSource } from '../../data/data-source-context';
import { useLoaded } from '../../data/use-loaded';
import { useInstalls } from '../../stores/app-stores';
import type { InstallJob } from '../../stores/installs-store';
import { announcedPercent, LiveRegion } from '../../ui/live-region';
import { installPercent } from './install-progress-bar';

type Jobs = ReadonlyMap<string, InstallJob>;

/** What the install jobs say to a screen reader: progress, failures and finished installs. */
export function installAnnouncement(previous: Jobs, jobs: Jobs, nameOf: (slug: string) => string): string {
  const lines: string[] = [];
  for (const [slug, job] of jobs) {
    const name = nameOf(slug);
    if (job.status === 'error') lines.push(`${name} could not be installed: ${job.message}`);
    else if (job.progress?.phase === 'extracting') lines.push(`Extracting ${name}`);
    else lines.push(`Installing ${name}: ${announcedPercent(installPercent(job.progress))}%`);
  }
  for (const [slug, job] of previous) {
    if (job.status === 'installing' && !jobs.has(slug)) lines.push(`${nameOf(slug)} installed`);
  }
  return lines.join('. ');
}

// Lives in the shell, so that an install is announced on whichever page it was started from.
export function InstallAnnouncer() {
  const { jobs } = useInstalls();
  const tools = useLoaded(useDataSource(), (source) => source.getTools());
  const nameOf = (slug: string) => tools?.find((tool) => tool.slug === slug)?.name ?? slug;
  const [seen, setSeen] = useState<{ jobs: Jobs; text: string }>({ jobs, text: '' });
  if (seen.jobs !== jobs) setSeen({ jobs, text: installAnnouncement(seen.jobs, jobs, nameOf) });
  return <LiveRegion text={seen.text} testId="install-status" />;
}
