import document from './fixtures.json';
import type { Accent, NewsItem, NoteworthyTool, ToolStatus } from './data-types';

export interface FixtureDocument {
  userProfile: { id: string; displayName: string; firstName: string; role: 'Creator'; avatarArt: string };
  tools: { slug: string; name: string; category: string; description: string; status: ToolStatus; accent: Accent }[];
  topModels: { id: string; rank: number; name: string; author: string; thumbnailArt: string }[];
  news: NewsItem[];
  communityPicks: { id: string; title: string; author: string; likes: string; imageArt: string }[];
  noteworthyTools: NoteworthyTool[];
}

/** The built-in sample document; part of the script, never fetched. */
export const fixtures = document as FixtureDocument;
