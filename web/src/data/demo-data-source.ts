import type { CommunityPick, DataSource, NewsItem, NoteworthyTool, ToolView, TopModel, UserProfile } from './data-types';
import { fixtureArt } from './fixture-art';
import { fixtures } from './fixtures';

export function artUrl(id: string): string {
  const url = fixtureArt(id);
  if (url === undefined) throw new Error(`fixtures.json references unknown art: ${id}`);
  return url;
}

export class DemoDataSource implements DataSource {
  async getUserProfile(): Promise<UserProfile> {
    const { avatarArt, ...persona } = fixtures.userProfile;
    return { ...persona, avatarUrl: artUrl(avatarArt) };
  }

  async getTools(): Promise<ToolView[]> {
    return fixtures.tools.map((tool) => ({ ...tool }));
  }

  async getTopModels(): Promise<TopModel[]> {
    return fixtures.topModels.map(({ thumbnailArt, ...model }) => ({ ...model, thumbnail: artUrl(thumbnailArt) }));
  }

  async getNews(): Promise<NewsItem[]> {
    return fixtures.news.map((item) => ({ ...item }));
  }

  async getCommunityPicks(): Promise<CommunityPick[]> {
    return fixtures.communityPicks.map(({ imageArt, ...pick }) => ({ ...pick, image: artUrl(imageArt) }));
  }

  async getNoteworthyTools(): Promise<NoteworthyTool[]> {
    return fixtures.noteworthyTools.map((tool) => ({ ...tool }));
  }
}

export const demoDataSource = new DemoDataSource();
