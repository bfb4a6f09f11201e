import { z } from 'zod';
import type { CatalogTool } from './hub-types';

// The hub's answers are outside input: each endpoint's answer is checked once, where it
// arrives, so no screen meets a field of another type than the records say.

export const unreadableAnswerMessage = 'The hub sent an answer this version cannot read';

export class HubAnswerError extends Error {
  readonly path: string;

  constructor(path: string) {
    super(unreadableAnswerMessage);
    this.name = 'HubAnswerError';
    this.path = path;
  }
}

// Optional texts may also come as null; the records keep them absent then.
const optionalText = z
  .string()
  .nullish()
  .transform((value) => value ?? undefined);

const hubUser = z.looseObject({
  id: z.string(),
  email: z.string(),
  displayName: z.string(),
  role: z.string(),
});

const submission = z.looseObject({
  id: z.string(),
  title: z.string(),
  createdAt: z.string(),
  status: z.string(),
  reviewNote: z.string().nullish(),
});

export const answerSchemas = {
  signup: z
    .looseObject({
      emailVerification: z
        .looseObject({ required: z.boolean().optional(), token: optionalText })
        .nullish()
        .transform((value) => value ?? undefined),
    })
    .nullable()
    .transform((value) => value ?? {}),
  // The token itself is checked by the session, which has its own words for a missing one.
  login: z.looseObject({ accessToken: z.unknown() }),
  currentUser: z.looseObject({ user: hubUser }),
  toolDownload: z.looseObject({ version: z.string(), url: z.string(), sha256: z.string() }),
  showcaseUpload: z.looseObject({
    uploadId: z.string(),
    targets: z.array(
      z.looseObject({ kind: z.string(), url: z.string(), contentType: z.string(), sizeBytes: z.number().nonnegative() }),
    ),
  }),
  submission: z.looseObject({ submission }),
  submissions: z.looseObject({ submissions: z.array(submission) }),
};

/** The answer as its record, or `HubAnswerError` naming the endpoint. */
export function readAnswer<S extends z.ZodType>(schema: S, value: unknown, path: string): z.output<S> {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  console.warn(`[api] unreadable answer from ${path}`, result.error.issues.map((issue) => issue.path.join('.') || '(root)'));
  throw new HubAnswerError(path);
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
