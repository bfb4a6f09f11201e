// The schemas of the hub's answers (zod), with the one reader that applies them. The API
// client loads this module when the first answer arrives rather than with the page: the
// start-up and sign-in screens do without it.
import { z } from 'zod';
import { HubAnswerError } from './hub-answers';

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

export type AnswerSchemas = typeof answerSchemas;

/** The answer as its record, or `HubAnswerError` naming the endpoint. */
export function readAnswer<S extends z.ZodType>(schema: S, value: unknown, path: string): z.output<S> {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  console.warn(`[api] unreadable answer from ${path}`, result.error.issues.map((issue) => issue.path.join('.') || '(root)'));
  throw new HubAnswerError(path);
}
