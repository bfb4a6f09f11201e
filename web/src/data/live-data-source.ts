import type { CatalogTool, HubUser, ReleasePlatform } from '../api/hub-types';
import { detectReleasePlatform } from './release-platform';
import type { CommunityPick, DataSource, NewsItem, NoteworthyTool, ToolView, UserProfile } from './data-types';
import { artUrl, demoDataSource } from './demo-data-source';
import { fixtures } from './fixtures';
import { toolDetails } from './tool-details';

export interface LiveSession {
  user: HubUser;
  catalog: CatalogTool[];
}

export function firstName(displayName: string): string {
  const first = displayName.trim().split(/\s+/)[0] ?? '';
  return first === '' ? displayName : first;
}

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The signed-in session as the screens see it; the home page's side panels stay sample data. */
export class LiveDataSource implements DataSource {
  readonly session: LiveSession;
  readonly fallback: DataSource;
  readonly releasePlatform: ReleasePlatform;

  constructor(session: LiveSession, fallback: DataSource = demoDataSource, releasePlatform: ReleasePlatform = detectReleasePlatform()) {
    this.session = session;
    this.fallback = fallback;
    this.releasePlatform = releasePlatform;
  }

  async getUserProfile(): Promise<UserProfile> {
    const { user } = this.session;
    return {
      id: user.id,
      displayName: user.displayName,
      email: user.email,
      firstName: firstName(user.displayName),
      role: user.role === 'ADMIN' ? 'Admin' : 'Creator',
      avatarUrl: artUrl(fixtures.userProfile.avatarArt),
    };
  }

  // The session never changes under a data source, so the list is made once for all its readers,
  // in a task of its own: the shell around the page is drawn in the one before.
  #tools: Promise<ToolView[]> | null = null;

  getTools(): Promise<ToolView[]> {
    this.#tools ??= new Promise<void>((resolve) => setTimeout(resolve, 0)).then(() => this.#toolViews());
    return this.#tools;
  }

  #toolViews(): ToolView[] {
    const collator = new Intl.Collator();
    const rows = this.session.catalog.map((entry) => {
      const details = toolDetails(entry.slug);
      const release = (entry.latestReleases ?? []).find((candidate) => candidate.platform === this.releasePlatform);
      const view: ToolView = {
        slug: entry.slug,
        name: entry.name ?? entry.slug,
        category: nonEmpty(entry.category) ? entry.category : details.category,
        description: nonEmpty(entry.blurb) ? entry.blurb : details.description,
        accent: details.accent,
        status: entry.status === 'IN_DEVELOPMENT' ? 'in-development' : 'released',
        latestVersion: release ? release.version : null,
      };
      return { view, order: details.order };
    });
    rows.sort((a, b) => a.order - b.order || collator.compare(a.view.name, b.view.name));
    return rows.map((row) => row.view);
  }

  getNews(): Promise<NewsItem[]> {
    return this.fallback.getNews();
  }

  getCommunityPicks(): Promise<CommunityPick[]> {
    return this.fallback.getCommunityPicks();
  }

  getNoteworthyTools(): Promise<NoteworthyTool[]> {
    return this.fallback.getNoteworthyTools();
  }
}
