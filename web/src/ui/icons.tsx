// The launcher's pictograms: our own drawings on a 24×24 grid. They take their
// colour from the surrounding text and stay hidden from assistive technology.
import type { ReactNode } from 'react';

interface IconBaseProps {
  className?: string;
  children?: ReactNode;
}

export interface IconProps {
  className?: string;
}

export function StrokeIcon({ className, children }: IconBaseProps) {
  return (
    <svg
      className={className}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export function FilledIcon({ className, children }: IconBaseProps) {
  return (
    <svg className={className} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const SearchIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <circle cx="10.5" cy="10.5" r="7" />
    <path d="m15.5 15.5 5.5 5.5" />
  </StrokeIcon>
);

export const CloseIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M6 6l12 12M18 6 6 18" />
  </StrokeIcon>
);

export const UploadIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M12 15V4M7.5 8.5 12 4l4.5 4.5" />
    <path d="M4 14v4.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V14" />
  </StrokeIcon>
);

export const BellIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z" />
    <path d="M10 20.5a2 2 0 0 0 4 0" />
  </StrokeIcon>
);

export const ChevronDownIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="m6 9 6 6 6-6" />
  </StrokeIcon>
);

export const ChevronRightIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="m9 6 6 6-6 6" />
  </StrokeIcon>
);

export const ArrowRightIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M4 12h16M14 6l6 6-6 6" />
  </StrokeIcon>
);

export const MoreHorizontalIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <circle cx="5" cy="12" r="2" />
    <circle cx="12" cy="12" r="2" />
    <circle cx="19" cy="12" r="2" />
  </FilledIcon>
);

export const MoreVerticalIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <circle cx="12" cy="5" r="2" />
    <circle cx="12" cy="12" r="2" />
    <circle cx="12" cy="19" r="2" />
  </FilledIcon>
);

export const HomeIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M3.5 10.5 12 3.5l8.5 7" />
    <path d="M5.5 9v11h13V9" />
    <path d="M10 20v-6h4v6" />
  </StrokeIcon>
);

export const WrenchIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M14.5 4.2a5 5 0 0 0-6 6.4L3.6 15.5a2 2 0 0 0 2.9 2.9l4.9-4.9a5 5 0 0 0 6.4-6l-3 3-2.6-.7-.7-2.6z" />
  </StrokeIcon>
);

export const StarIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="m12 3 2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z" />
  </StrokeIcon>
);

export const CompassIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <circle cx="12" cy="12" r="9" />
    <path d="m15.5 8.5-2 5-5 2 2-5z" />
  </StrokeIcon>
);

export const DownloadIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M12 4v11M7.5 10.5 12 15l4.5-4.5" />
    <path d="M4 14v4.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V14" />
  </StrokeIcon>
);

export const SettingsIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <circle cx="12" cy="12" r="3.2" />
    <path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" />
  </StrokeIcon>
);

export const CrownIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <path d="M3 7.5 7.5 11 12 4.5 16.5 11 21 7.5 19 18H5z" />
    <rect x="5" y="19" width="14" height="2" rx="1" />
  </FilledIcon>
);

export const BookmarkIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M6.5 3.5h11v17L12 16.5l-5.5 4z" />
  </StrokeIcon>
);

export const HeartIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M12 20s-7.5-4.6-7.5-10.2A4.3 4.3 0 0 1 12 7a4.3 4.3 0 0 1 7.5 2.8C19.5 15.4 12 20 12 20z" />
  </StrokeIcon>
);

export const BoxIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="m12 3 8 4.5v9L12 21l-8-4.5v-9z" />
    <path d="m4 7.5 8 4.5 8-4.5M12 12v9" />
  </StrokeIcon>
);

export const SparkleIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <path d="M12 2.5c.6 4.6 2.9 6.9 7.5 7.5-4.6.6-6.9 2.9-7.5 7.5-.6-4.6-2.9-6.9-7.5-7.5 4.6-.6 6.9-2.9 7.5-7.5z" />
    <path d="M18.5 15.5c.3 2 1 2.7 3 3-2 .3-2.7 1-3 3-.3-2-1-2.7-3-3 2-.3 2.7-1 3-3z" />
  </FilledIcon>
);

export const BrushIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <path d="M20 4 11 13" />
    <path d="M10.5 12.5a3 3 0 0 0-4.2 0C4.8 14 5.5 16.5 3.5 18.5c2.8.8 5.8.3 7.2-1.3a3 3 0 0 0-.2-4.7z" />
  </StrokeIcon>
);

export const UserIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <circle cx="12" cy="8" r="4" />
    <path d="M4.5 20.5c.8-4 3.8-6 7.5-6s6.7 2 7.5 6" />
  </StrokeIcon>
);

export const GridIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <rect x="3" y="3" width="10" height="10" rx="2" />
    <rect x="15" y="3" width="6" height="6" rx="1.5" />
    <rect x="15" y="11" width="6" height="10" rx="1.5" />
    <rect x="3" y="15" width="10" height="6" rx="1.5" />
  </FilledIcon>
);

export const DiscordIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <path d="M19 5.6A16 16 0 0 0 15.2 4.4l-.5 1a14.6 14.6 0 0 0-5.4 0l-.5-1A16 16 0 0 0 5 5.6 17 17 0 0 0 2 17.2a16 16 0 0 0 4.8 2.4l1-1.6a10 10 0 0 1-1.6-.8l.4-.3a11.4 11.4 0 0 0 10.8 0l.4.3c-.5.3-1 .6-1.6.8l1 1.6a16 16 0 0 0 4.8-2.4A17 17 0 0 0 19 5.6zM9 14.8c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm6 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z" />
  </FilledIcon>
);

export const XLogoIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <path d="M4 3.5h4.6l4.1 5.6 4.8-5.6h2.2l-6 7 6.8 9.5h-4.6l-4.5-6.1-5.3 6.1H3.9l6.5-7.5zm2.6 1.4 9.6 13.7h1.6L8.3 4.9z" />
  </FilledIcon>
);

export const YouTubeIcon = ({ className }: IconProps) => (
  <FilledIcon className={className}>
    <path d="M21.6 7.7a2.6 2.6 0 0 0-1.8-1.8C18.2 5.5 12 5.5 12 5.5s-6.2 0-7.8.4a2.6 2.6 0 0 0-1.8 1.8C2 9.3 2 12 2 12s0 2.7.4 4.3a2.6 2.6 0 0 0 1.8 1.8c1.6.4 7.8.4 7.8.4s6.2 0 7.8-.4a2.6 2.6 0 0 0 1.8-1.8c.4-1.6.4-4.3.4-4.3s0-2.7-.4-4.3zM10 15.2V8.8l5.4 3.2z" />
  </FilledIcon>
);

export const GlobeIcon = ({ className }: IconProps) => (
  <StrokeIcon className={className}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18" />
    <path d="M12 3c2.6 2.5 3.8 5.5 3.8 9s-1.2 6.5-3.8 9c-2.6-2.5-3.8-5.5-3.8-9S9.4 5.5 12 3z" />
  </StrokeIcon>
);

/**
 * Icon-tile colours by accent: a 15 % tint behind the accent's foreground.
 * Any other accent gets no entry, so no tint.
 */
export const accentClasses: Readonly<Record<string, string>> = {
  ember: 'bg-ember-500/15 text-ember-400',
  teal: 'bg-teal-tool/15 text-teal-tool',
  violet: 'bg-violet-tool/15 text-violet-tool',
};
