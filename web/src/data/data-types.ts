// What the screens display about the user and the tools, whoever supplies it.

export type Accent = 'ember' | 'teal' | 'violet';
export type ToolStatus = 'released' | 'in-development' | 'preinstalled';

export interface UserProfile {
  id: string;
  displayName: string;
  email?: string;
  firstName: string;
  role: 'Admin' | 'Creator';
  avatarUrl: string;
}

export interface ToolView {
  slug: string;
  name: string;
  category: string;
  description: string;
  accent: Accent;
  status: ToolStatus;
  latestVersion?: string | null;
}

// One shape for a top model, whether the week's showcase or the demo data supplies it.
export type { TopModel } from '../showcase/manifest';

export interface NewsItem {
  id: string;
  kind: 'release' | 'creator' | 'dev-update';
  accent: Accent;
  title: string;
  body: string;
  postedAt: string;
  isNew: boolean;
}

export interface CommunityPick {
  id: string;
  title: string;
  author: string;
  likes: string;
  image: string;
}

export interface NoteworthyTool {
  id: string;
  name: string;
  description: string;
  accent: Accent;
}

export interface DataSource {
  getUserProfile(): Promise<UserProfile>;
  getTools(): Promise<ToolView[]>;
  getNews(): Promise<NewsItem[]>;
  getCommunityPicks(): Promise<CommunityPick[]>;
  getNoteworthyTools(): Promise<NoteworthyTool[]>;
}
