import type { CatalogTool } from './hub-types';

// The hub's answers are outside input: each endpoint's answer is checked once, where it
// arrives, so no screen meets a field of another type than the records say. The checks by
// schema are in answer-schemas.ts, a script of their own that the first screens do without;
// the hand-written ones here also serve the session's snapshot.

export const unreadableAnswerMessage = 'The hub sent an answer this version cannot read';

export class HubAnswerError extends Error {
  readonly path: string;

  constructor(path: string) {
    super(unreadableAnswerMessage);
    this.name = 'HubAnswerError';
    this.path = path;
  }
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isTextOrNothing = (value: unknown) => value === undefined || value === null || typeof value === 'string';
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function isCatalogTool(value: unknown): value is CatalogTool {
  if (!isRecord(value) || !isText(value.slug)) return false;
  if (!isTextOrNothing(value.name) || !isTextOrNothing(value.status)) return false;
  if (!isTextOrNothing(value.category) || !isTextOrNothing(value.blurb)) return false;
  const releases = value.latestReleases;
  if (releases === undefined || releases === null) return true;
  return Array.isArray(releases) && releases.every((release) => isRecord(release) && isText(release.platform) && isText(release.version));
}

/**
 * The catalog, checked by hand: it runs to thousands of entries, and a schema check of
 * 10,000 of them held the page for about 200 ms on its first run (this loop: a few ms).
 */
export function readCatalog(value: unknown, path: string): { tools: CatalogTool[] } {
  if (isRecord(value) && Array.isArray(value.tools) && value.tools.every(isCatalogTool)) {
    return value as { tools: CatalogTool[] };
  }
  console.warn(`[api] unreadable answer from ${path}`);
  throw new HubAnswerError(path);
}
