// Everything the hub remembers, in memory. One object per running hub; the
// reset control replaces its contents with a fresh one.
import { initialCatalog } from './catalog.js';
import { weekStartOf } from './showcase-week.js';

export const DEFAULT_LATEST_VERSION = '0.1.9';
export const DEFAULT_RELEASE_TARGETS = ['linux-x86_64', 'windows-x86_64'];
export const UPLOAD_KINDS = ['qrn', 'glb', 'thumbnail'];
export const REQUEST_LOG_LIMIT = 2000;

export function createHubState(options) {
  const now = new Date();
  return {
    usersByEmail: new Map(), // normalised e-mail → user
    usersById: new Map(),
    verifications: new Map(), // digest of the code → { userId, expiresAt, used }
    sessions: new Map(), // digest of the token → { userId, expiresAt, revoked }
    tools: initialCatalog(now),
    reservations: new Map(), // uploadId → reservation
    submissions: [],
    week: { published: true, weekStart: weekStartOf(now), publishedAt: now.toISOString() },
    release: {
      version: options.latestVersion ?? DEFAULT_LATEST_VERSION,
      notes: 'Bug fixes and performance improvements.',
      pubDate: now.toISOString().replace(/\.\d{3}Z$/, 'Z'),
      targets: [...DEFAULT_RELEASE_TARGETS],
    },
    uploadOrder: [...UPLOAD_KINDS],
    failures: [], // { method, path, count, status, code, message, body }
    delays: [], // { method, path, count, ms }
    requestLog: [],
    requestSeq: 0,
  };
}

export const normaliseEmail = (email) => email.trim().toLowerCase();

/** Rules given as "/exact/path" or "/prefix/*". */
export function pathMatches(pattern, path) {
  return pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

/** Takes one use of the first matching rule of `rules`, or null. */
export function takeRule(rules, method, path) {
  const index = rules.findIndex((r) => (!r.method || r.method === method) && pathMatches(r.path, path));
  if (index < 0) return null;
  const rule = rules[index];
  rule.count -= 1;
  if (rule.count <= 0) rules.splice(index, 1);
  return rule;
}
