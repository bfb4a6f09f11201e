// The stored token and the offline snapshot. Each function catches its own
// failure and logs it: the credential store or cache never fails the session.
import type { CatalogTool, HubUser } from '../api/hub-types';
import { isCatalogTool } from '../api/hub-answers';
import type { Platform } from '../platform/platform';

export const sessionKeys = {
  apiToken: 'api-token',
  sessionSnapshot: 'session-snapshot',
} as const;

export interface SessionSnapshot {
  user: HubUser;
  catalog: CatalogTool[];
  savedAt: string;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function parseSessionSnapshot(text: string | null | undefined): SessionSnapshot | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value)) return null;
  const { user, savedAt, catalog } = value;
  if (!isRecord(user)) return null;
  if (typeof user.id !== 'string' || typeof user.email !== 'string' || typeof user.displayName !== 'string') {
    return null;
  }
  if (typeof savedAt !== 'string') return null;
  return {
    user: user as HubUser,
    // Written by this or an earlier version, so checked as the hub's answer is.
    catalog: Array.isArray(catalog) && catalog.every(isCatalogTool) ? (catalog as CatalogTool[]) : [],
    savedAt,
  };
}

export async function readSessionSnapshot(platform: Platform): Promise<SessionSnapshot | null> {
  try {
    return parseSessionSnapshot(await platform.cacheGet(sessionKeys.sessionSnapshot));
  } catch (error) {
    console.warn('[auth] could not read the session snapshot', error);
    return null;
  }
}

/** Resolves in a later task of the page, so the work before and after it do not make one long task. */
export const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

// Tools written out per task: a catalog of thousands, written out at once, holds the page
// for longer than a frame is meant to take.
const toolsPerTask = 2000;

/** The snapshot as `JSON.stringify` writes it, the catalog written out a slice per task. */
export async function snapshotText(snapshot: SessionSnapshot): Promise<string> {
  const { catalog } = snapshot;
  if (catalog.length <= toolsPerTask) return JSON.stringify(snapshot);
  const parts: string[] = [];
  for (let start = 0; start < catalog.length; start += toolsPerTask) {
    if (start > 0) await nextTask();
    parts.push(JSON.stringify(catalog.slice(start, start + toolsPerTask)).slice(1, -1));
  }
  const user = JSON.stringify(snapshot.user);
  return `{"user":${user},"catalog":[${parts.join(',')}],"savedAt":${JSON.stringify(snapshot.savedAt)}}`;
}

/**
 * Stores the snapshot unless `stillCurrent` says, once it is written out, that the session
 * it holds has since ended or been replaced: a sign-out meanwhile must not bring it back.
 */
export async function writeSessionSnapshot(
  platform: Platform,
  snapshot: SessionSnapshot,
  stillCurrent: () => boolean = () => true,
): Promise<void> {
  try {
    const text = await snapshotText(snapshot);
    // Writing out and storing a large catalog each take a while: separate tasks.
    await nextTask();
    if (!stillCurrent()) return;
    await platform.cacheSet(sessionKeys.sessionSnapshot, text);
  } catch (error) {
    console.warn('[auth] could not write the session snapshot', error);
  }
}

/** True once the snapshot is gone; false when the cache refused (logged). */
export async function clearSessionSnapshot(platform: Platform): Promise<boolean> {
  try {
    await platform.cacheDelete(sessionKeys.sessionSnapshot);
    return true;
  } catch (error) {
    console.warn('[auth] could not clear the session snapshot', error);
    return false;
  }
}

export async function readApiToken(platform: Platform): Promise<string | null> {
  try {
    return await platform.secretGet(sessionKeys.apiToken);
  } catch (error) {
    console.warn('[auth] could not read the stored token', error);
    return null;
  }
}

/** True once the token is stored; false when the credential store refused (logged). */
export async function storeApiToken(platform: Platform, token: string): Promise<boolean> {
  try {
    await platform.secretSet(sessionKeys.apiToken, token);
    return true;
  } catch (error) {
    console.warn('[auth] could not store the token', error);
    return false;
  }
}

export async function clearApiToken(platform: Platform): Promise<void> {
  try {
    await platform.secretDelete(sessionKeys.apiToken);
  } catch (error) {
    console.warn('[auth] could not clear the stored token', error);
  }
}
