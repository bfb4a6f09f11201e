import type { InstalledTool } from '../../platform/platform';
import type { InstallJob } from '../../stores/installs-store';
import { isNewerVersion } from '../../stores/tool-updates';
import { outlinedButton, primaryButton, unavailableButton } from '../../ui/button-styles';
import { InstallProgressBar } from './install-progress-bar';

export interface ToolActionHandlers {
  onInstall: (slug: string) => void;
  onLaunch: (slug: string) => void;
}

export function UnavailableButton({ slug }: { slug: string }) {
  return (
    <button type="button" disabled data-testid={`tool-unavailable-${slug}`} className={unavailableButton}>
      Not Available
    </button>
  );
}

export function OpenButton({ slug, onLaunch }: { slug: string; onLaunch: (slug: string) => void }) {
  return (
    <button type="button" data-testid={`tool-open-${slug}`} className={primaryButton} onClick={() => onLaunch(slug)}>
      Open
    </button>
  );
}

// An "error" job changes nothing here: the card shows the message and the same action can be retried.
export function ToolActions({
  slug,
  latestVersion,
  record,
  job,
  onInstall,
  onLaunch,
}: {
  slug: string;
  latestVersion: string | null | undefined;
  record: InstalledTool | undefined;
  job: InstallJob | undefined;
} & ToolActionHandlers) {
  if (job?.status === 'installing') return <InstallProgressBar slug={slug} progress={job.progress} />;
  if (record) {
    return (
      <>
        <OpenButton slug={slug} onLaunch={onLaunch} />
        {isNewerVersion(record.version, latestVersion) && (
          <button type="button" data-testid={`tool-update-${slug}`} className={outlinedButton} onClick={() => onInstall(slug)}>
            Update
          </button>
        )}
      </>
    );
  }
  if (latestVersion != null) {
    return (
      <button type="button" data-testid={`tool-install-${slug}`} className={primaryButton} onClick={() => onInstall(slug)}>
        Install
      </button>
    );
  }
  return <UnavailableButton slug={slug} />;
}
