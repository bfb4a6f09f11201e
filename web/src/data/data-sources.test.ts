import { describe, expect, it } from 'vitest';
import type { CatalogTool, HubUser } from '../api/hub-types';
import { detectReleasePlatform } from './release-platform';
import { demoDataSource } from './demo-data-source';
import { fixtureArt, fixtureArtIds } from './fixture-art';
import { fixtures } from './fixtures';
import { LiveDataSource, firstName } from './live-data-source';
import { toolDetails } from './tool-details';

const user: HubUser = { id: 'u1', email: 'wren@example.test', displayName: 'Wren Calloway', role: 'CREATOR' };

function live(catalog: CatalogTool[], platform: 'WINDOWS_X64' | 'MACOS_ARM64' = 'WINDOWS_X64', who: HubUser = user) {
  return new LiveDataSource({ user: who, catalog }, demoDataSource, platform);
}

describe('LiveDataSource.getTools', () => {
  it('puts fixture tools first in fixture order, unlisted ones last by locale collation', async () => {
    const tools = await live([
      { slug: 'pallix', name: 'Pallix' },
      { slug: 'zeta', name: 'Bramble' },
      { slug: 'quarn', name: 'Quarn' },
      { slug: 'alpha', name: 'anvil' },
    ]).getTools();
    // "anvil" before "Bramble": collation, not character codes.
    expect(tools.map((tool) => tool.slug)).toEqual(['quarn', 'pallix', 'alpha', 'zeta']);
  });

  it('fills each field from the catalog, falling back to the known details', async () => {
    const tools = await live([
      {
        slug: 'quarn',
        name: 'Quarn',
        status: 'RELEASED',
        category: '',
        blurb: '',
        latestReleases: [
          { platform: 'MACOS_ARM64', version: '9.9.9' },
          { platform: 'WINDOWS_X64', version: '1.1.0' },
        ],
      },
      { slug: 'velloc', name: 'Velloc', status: 'IN_DEVELOPMENT', category: 'UV', blurb: 'Own words', latestReleases: [{ platform: 'WINDOWS_X64', version: '0.4.2' }] },
      { slug: 'newtool', name: null, latestReleases: [{ platform: 'MACOS_ARM64', version: '1.0.0' }] },
    ]).getTools();
    expect(tools).toEqual([
      {
        slug: 'quarn',
        name: 'Quarn',
        category: '3D modeling',
        description: 'Powerful, intuitive 3D modeling for game artists and creators.',
        accent: 'ember',
        status: 'released',
        latestVersion: '1.1.0',
      },
      { slug: 'velloc', name: 'Velloc', category: 'UV', description: 'Own words', accent: 'teal', status: 'in-development', latestVersion: '0.4.2' },
      {
        slug: 'newtool',
        name: 'newtool',
        category: 'Creative tool',
        description: 'Details for this tool arrive with its first release.',
        accent: 'ember',
        status: 'released',
        latestVersion: null,
      },
    ]);
  });

  it('an entry without releases has no latest version', async () => {
    const [tool] = await live([{ slug: 'pallix', name: 'Pallix' }]).getTools();
    expect(tool.latestVersion).toBeNull();
  });
});

describe('LiveDataSource profile and panels', () => {
  it('builds the profile from the session user', async () => {
    const profile = await live([], 'WINDOWS_X64', { ...user, role: 'ADMIN' }).getUserProfile();
    expect(profile).toMatchObject({ id: 'u1', displayName: 'Wren Calloway', email: 'wren@example.test', firstName: 'Wren', role: 'Admin' });
    expect(profile.avatarUrl).toBe(fixtureArt(fixtures.userProfile.avatarArt));
    expect((await live([], 'WINDOWS_X64', { ...user, role: 'admin' }).getUserProfile()).role).toBe('Creator');
  });

  it('hands the side panels over from the fallback', async () => {
    const source = live([]);
    expect(await source.getNews()).toEqual(await demoDataSource.getNews());
    expect(await source.getCommunityPicks()).toEqual(await demoDataSource.getCommunityPicks());
    expect(await source.getNoteworthyTools()).toEqual(await demoDataSource.getNoteworthyTools());
  });
});

describe('firstName', () => {
  it.each([
    ['Wren Calloway', 'Wren'],
    ['  Wren    Calloway  ', 'Wren'],
    ['Cher', 'Cher'],
    ['   ', '   '],
    ['', ''],
  ])('%j → %j', (displayName, expected) => {
    expect(firstName(displayName)).toBe(expected);
  });
});

describe('detectReleasePlatform', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'WINDOWS_X64'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'MACOS_ARM64'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'MACOS_ARM64'],
    ['something windows in small letters', 'MACOS_ARM64'],
    ['', 'MACOS_ARM64'],
  ])('%j → %s', (agent, expected) => {
    expect(detectReleasePlatform(agent)).toBe(expected);
  });
});

describe('demo data', () => {
  it('serves the three fixture tools, the scene tool preinstalled', async () => {
    const tools = await demoDataSource.getTools();
    expect(tools.map((tool) => [tool.slug, tool.status, tool.accent])).toEqual([
      ['quarn', 'preinstalled', 'ember'],
      ['velloc', 'in-development', 'teal'],
      ['pallix', 'in-development', 'violet'],
    ]);
    expect(tools.every((tool) => tool.latestVersion === undefined)).toBe(true);
  });

  it('resolves every art id to an SVG data URL and keeps the art ids out of the records', async () => {
    expect(fixtureArtIds).toHaveLength(7);
    const profile = await demoDataSource.getUserProfile();
    const models = await demoDataSource.getTopModels();
    const picks = await demoDataSource.getCommunityPicks();
    expect(profile).not.toHaveProperty('avatarArt');
    expect(profile).not.toHaveProperty('email');
    expect(models.map((model) => model.rank)).toEqual([1, 2, 3, 4, 5]);
    for (const url of [profile.avatarUrl, ...models.map((m) => m.thumbnail), ...picks.map((p) => p.image)]) {
      expect(url).toMatch(/^data:image\/svg\+xml;charset=utf-8,%3Csvg/);
    }
    expect(models[0]).not.toHaveProperty('thumbnailArt');
    expect(new Set(models.map((m) => m.author)).size).toBe(5);
  });

  it('names the featured creator after the second model author', async () => {
    const [, creator] = await demoDataSource.getNews();
    const author = fixtures.topModels[1].author;
    expect(creator.title).toBe(`Featured Creator: ${author}`);
    expect(creator.id).toBe(`news-featured-creator-${author.toLowerCase()}`);
    for (const tool of await demoDataSource.getNoteworthyTools()) {
      expect(tool.id).toBe(`noteworthy-${tool.name.toLowerCase()}`);
    }
  });

  it('tool details give fixture positions and defaults for other slugs', () => {
    expect(toolDetails('pallix')).toEqual({ category: 'Material painting', description: 'High-performance material painting and texturing.', accent: 'violet', order: 2 });
    expect(toolDetails('other').order).toBe(2 ** 53 - 1);
  });
});
