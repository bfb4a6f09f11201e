import type { ComponentType } from 'react';
import {
  CompassIcon,
  DiscordIcon,
  DownloadIcon,
  GlobeIcon,
  HomeIcon,
  SettingsIcon,
  StarIcon,
  WrenchIcon,
  XLogoIcon,
  YouTubeIcon,
  type IconProps,
} from '../../ui/icons';

export type PageId = 'home' | 'my-tools' | 'showcase' | 'discover' | 'updates' | 'settings';

export interface NavItem {
  id: PageId;
  label: string;
  Icon: ComponentType<IconProps>;
}

export const navItems: readonly NavItem[] = [
  { id: 'home', label: 'Home', Icon: HomeIcon },
  { id: 'my-tools', label: 'My Tools', Icon: WrenchIcon },
  { id: 'showcase', label: 'Showcase', Icon: StarIcon },
  { id: 'discover', label: 'Discover', Icon: CompassIcon },
  { id: 'updates', label: 'Updates', Icon: DownloadIcon },
  { id: 'settings', label: 'Settings', Icon: SettingsIcon },
];

export function navLabel(id: string): string {
  return navItems.find((item) => item.id === id)?.label ?? '';
}

export const socialLinks: readonly { label: string; Icon: ComponentType<IconProps> }[] = [
  { label: 'Discord', Icon: DiscordIcon },
  { label: 'X', Icon: XLogoIcon },
  { label: 'YouTube', Icon: YouTubeIcon },
  { label: 'Website', Icon: GlobeIcon },
];
