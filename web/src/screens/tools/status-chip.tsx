import type { InstalledTool } from '../../platform/platform';
import type { ToolStatus } from '../../data/data-types';

export type ChipTone = 'ember' | 'neutral';

const toneClasses: Record<ChipTone, string> = {
  ember: 'border-ember-500 bg-ember-500/10 text-ember-400',
  neutral: 'border-edge bg-panel-2 text-fog-400',
};

export function StatusChip({ label, tone, testId }: { label: string; tone: ChipTone; testId: string }) {
  return (
    <span
      data-testid={testId}
      className={`inline-flex items-center rounded-chip border px-2 py-0.5 text-[0.65rem] font-semibold uppercase tracking-wide ${toneClasses[tone]}`}
    >
      {label}
    </span>
  );
}

export function ToolStatusChips({
  slug,
  status,
  record,
}: {
  slug: string;
  status: ToolStatus;
  record: InstalledTool | undefined;
}) {
  if (status === 'released') {
    return record ? <StatusChip label="Installed" tone="neutral" testId={`chip-installed-${slug}`} /> : null;
  }
  if (status === 'preinstalled') return <StatusChip label="Installed" tone="ember" testId={`chip-installed-${slug}`} />;
  if (status === 'in-development') {
    return <StatusChip label="In development" tone="neutral" testId={`chip-in-development-${slug}`} />;
  }
  return null;
}
