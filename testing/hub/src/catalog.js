// The tool catalog the hub starts with, and how a tool's releases read as the
// catalog's `latestReleases`.
import { compareVersions } from './versions.js';

export const RELEASE_PLATFORMS = ['WINDOWS_X64', 'MACOS_ARM64'];

export function initialCatalog(now = new Date()) {
  const publishedAt = now.toISOString();
  return [
    {
      slug: 'quarn',
      name: 'Quarn',
      status: 'RELEASED',
      category: '3D modeling',
      blurb: 'Powerful, intuitive 3D modeling for game artists and creators.',
      entry: 'bin/quarn',
      releases: [{ version: '1.1.0', platforms: [...RELEASE_PLATFORMS], publishedAt }],
    },
    {
      slug: 'velloc',
      name: 'Velloc',
      status: 'RELEASED',
      category: 'UV unwrapping',
      blurb: '',
      entry: 'velloc',
      releases: [{ version: '0.4.2', platforms: [...RELEASE_PLATFORMS], publishedAt }],
    },
    {
      slug: 'pallix',
      name: 'Pallix',
      status: 'IN_DEVELOPMENT',
      category: 'Material painting',
      blurb: 'High-performance material painting and texturing.',
      entry: 'pallix',
      releases: [],
    },
  ];
}

/** The newest release of the tool for one platform, or null. */
export function latestRelease(tool, platform) {
  let best = null;
  for (const release of tool.releases) {
    if (!release.platforms.includes(platform)) continue;
    if (!best || compareVersions(release.version, best.version) > 0) best = release;
  }
  return best;
}

export function catalogEntry(tool) {
  const latestReleases = [];
  for (const platform of RELEASE_PLATFORMS) {
    const release = latestRelease(tool, platform);
    if (release) latestReleases.push({ platform, version: release.version });
  }
  return {
    slug: tool.slug,
    name: tool.name,
    status: tool.status,
    category: tool.category,
    blurb: tool.blurb,
    latestReleases,
  };
}
