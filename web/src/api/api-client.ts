import { ApiError, ApiNetworkError, toApiErrorCode } from './api-errors';
import type { z } from 'zod';
import type { AnswerSchemas } from './answer-schemas';
import { readCatalog } from './hub-answers';
import type {
  CatalogTool,
  HubUser,
  LoginAnswer,
  ReleasePlatform,
  ShowcaseSubmission,
  SignupAnswer,
  ToolDownloadPlan,
  UploadReservation,
  UploadSizes,
} from './hub-types';
import type { HttpFetchInit, HttpResponse } from '../platform/platform';

export type FetchLike = (url: string, init: HttpFetchInit) => Promise<HttpResponse>;

export interface ApiClientOptions {
  baseUrl: string;
  fetch: FetchLike;
  token?: string | null;
  onUnauthorized?: () => void;
  clientName?: string;
  timeoutMs?: number;
}

export interface ApiRequest {
  method: string;
  path: string;
  body?: unknown;
  auth?: boolean;
}

export const DEFAULT_CLIENT_NAME = 'brass-moor-hub';
export const DEFAULT_TIMEOUT_MS = 10_000;

function parseBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function refusal(body: unknown, status: number): ApiError {
  const error =
    typeof body === 'object' && body !== null ? (body as { error?: unknown }).error : undefined;
  const fields = typeof error === 'object' && error !== null ? (error as { code?: unknown; message?: unknown }) : {};
  const message =
    typeof fields.message === 'string' && fields.message !== ''
      ? fields.message
      : `The API responded with status ${status}`;
  return new ApiError(toApiErrorCode(fields.code), message, status);
}

// The answer schemas are a script of their own (zod is most of it): fetched once, with the
// first answer that needs them or by `loadAnswerSchemas` ahead of it.
let answerSchemasScript: Promise<typeof import('./answer-schemas')> | null = null;

export function loadAnswerSchemas(): Promise<typeof import('./answer-schemas')> {
  answerSchemasScript ??= import('./answer-schemas').catch((failure: unknown) => {
    answerSchemasScript = null;
    throw failure;
  });
  return answerSchemasScript;
}

/** The one speaker of the hub service's JSON API. */
export class ApiClient {
  readonly baseUrl: string;
  readonly clientName: string;
  readonly timeoutMs: number;
  #token: string | null;
  readonly #fetch: FetchLike;
  readonly #onUnauthorized: (() => void) | undefined;

  constructor(options: ApiClientOptions) {
    this.baseUrl = options.baseUrl.endsWith('/') ? options.baseUrl.slice(0, -1) : options.baseUrl;
    this.#fetch = options.fetch;
    this.#token = options.token ?? null;
    this.#onUnauthorized = options.onUnauthorized;
    this.clientName = options.clientName ?? DEFAULT_CLIENT_NAME;
    this.timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  }

  get token(): string | null {
    return this.#token;
  }

  setToken(token: string | null): void {
    this.#token = token;
  }

  async request<T = unknown>({ method, path, body, auth = false }: ApiRequest): Promise<T> {
    const headers: Record<string, string> = { accept: 'application/json' };
    if (body !== undefined) headers['content-type'] = 'application/json';
    if (auth) {
      if (!this.#token) throw new ApiError('unauthorized', 'No stored credentials for this request', 401);
      headers.authorization = `Bearer ${this.#token}`;
    }

    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, this.timeoutMs);
    let response: HttpResponse;
    try {
      response = await this.#fetch(`${this.baseUrl}${path}`, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: controller.signal,
      });
    } catch (cause) {
      throw new ApiNetworkError(
        timedOut ? `Request to ${path} timed out` : `Could not reach the Brassmoor API (${path})`,
        cause,
      );
    } finally {
      clearTimeout(timer);
    }

    let text: string;
    try {
      text = await response.text();
    } catch (cause) {
      throw new ApiNetworkError('The API response could not be read', cause);
    }
    const parsed = parseBody(text);
    if (response.status < 200 || response.status > 299) {
      const error = refusal(parsed, response.status);
      if (error.isUnauthorized) this.#onUnauthorized?.();
      throw error;
    }
    return parsed as T;
  }

  /** `request`, with the answer checked against its endpoint's schema before anyone reads it. */
  async #checked<S extends z.ZodType>(schema: (schemas: AnswerSchemas) => S, request: ApiRequest): Promise<z.output<S>> {
    // The schemas load while the request is out; a failed request leaves their load unawaited.
    const schemas = loadAnswerSchemas();
    schemas.catch(() => undefined);
    const answer = await this.request(request);
    const { answerSchemas, readAnswer } = await schemas;
    return readAnswer(schema(answerSchemas), answer, request.path);
  }

  signup(email: string, password: string, displayName: string): Promise<SignupAnswer> {
    return this.#checked((schemas) => schemas.signup, {
      method: 'POST',
      path: '/api/auth/signup',
      body: { clientName: this.clientName, email, password, displayName },
    });
  }

  login(email: string, password: string): Promise<LoginAnswer> {
    return this.#checked((schemas) => schemas.login, {
      method: 'POST',
      path: '/api/auth/login',
      body: { clientName: this.clientName, email, password },
    }) as Promise<LoginAnswer>;
  }

  verifyEmail(token: string): Promise<unknown> {
    return this.request({ method: 'POST', path: '/api/auth/verify-email', body: { token } });
  }

  getCurrentUser(): Promise<{ user: HubUser }> {
    return this.#checked((schemas) => schemas.currentUser, { method: 'GET', path: '/api/auth/me', auth: true });
  }

  listTools(): Promise<{ tools: CatalogTool[] }> {
    return this.request({ method: 'GET', path: '/api/tools', auth: true }).then((answer) => readCatalog(answer, '/api/tools'));
  }

  createToolDownload(slug: string, platform: ReleasePlatform): Promise<ToolDownloadPlan> {
    return this.#checked((schemas) => schemas.toolDownload, {
      method: 'POST',
      path: `/api/tools/${encodeURIComponent(slug)}/download`,
      body: { platform },
      auth: true,
    });
  }

  createShowcaseUpload(sizes: UploadSizes): Promise<UploadReservation> {
    return this.#checked((schemas) => schemas.showcaseUpload, {
      method: 'POST',
      path: '/api/showcase/uploads',
      body: {
        qrn: { sizeBytes: sizes.qrn },
        glb: { sizeBytes: sizes.glb },
        thumbnail: { sizeBytes: sizes.thumbnail },
      },
      auth: true,
    });
  }

  // A status the hub adds later is kept as sent: the list shows it in the neutral tone.
  createShowcaseSubmission(uploadId: string, title: string): Promise<{ submission: ShowcaseSubmission }> {
    return this.#checked((schemas) => schemas.submission, {
      method: 'POST',
      path: '/api/showcase/submissions',
      body: { uploadId, title },
      auth: true,
    }) as Promise<{ submission: ShowcaseSubmission }>;
  }

  listShowcaseSubmissions(): Promise<{ submissions: ShowcaseSubmission[] }> {
    return this.#checked((schemas) => schemas.submissions, {
      method: 'GET',
      path: '/api/showcase/submissions',
      auth: true,
    }) as Promise<{ submissions: ShowcaseSubmission[] }>;
  }

  // Checked by the showcase loader, which has its own words for a missing address.
  getShowcaseManifestPointer(): Promise<{ manifestUrl: string }> {
    return this.request({ method: 'GET', path: '/api/showcase/current' });
  }
}
