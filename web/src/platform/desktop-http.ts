// fetch() over the shell's HTTP service. The request leaves from the backend,
// so the page's cross-origin rules do not apply and the shell's URL scope does.
// The protocol is five commands: open, send, read the body in base64 chunks,
// and cancel either the request or its body.
import type { HttpFetchInit, HttpResponse } from './platform';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** The body's id, which the body commands take as their `rid`. */
  rid: number;
}

interface BodyChunk {
  chunk: string;
  done: boolean;
}

// fetch() upper-cases these method names and leaves any other as given.
const NORMALISED_METHODS = new Set(['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT']);

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

function ignore(): void {}

function decodeBase64(text: string): Uint8Array {
  if (text === '') return new Uint8Array(0);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function concat(parts: Uint8Array[]): Uint8Array {
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

/**
 * Waits for `pending` unless the signal fires first. A result that arrives
 * after the abort is handed to `cleanUp`, so the shell can drop what it opened.
 */
function unlessAborted<T>(pending: Promise<T>, signal: AbortSignal | undefined, cleanUp: (late: T) => void): Promise<T> {
  if (!signal) return pending;
  if (signal.aborted) {
    pending.then(cleanUp, ignore);
    return Promise.reject(abortError());
  }
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const onAbort = () => {
      if (settled) return;
      settled = true;
      pending.then(cleanUp, ignore);
      reject(abortError());
    };
    signal.addEventListener('abort', onAbort, { once: true });
    pending.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        if (settled) return;
        settled = true;
        resolve(value);
      },
      (reason: unknown) => {
        signal.removeEventListener('abort', onAbort);
        if (settled) return;
        settled = true;
        reject(reason);
      },
    );
  });
}

function toHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header name the browser cannot hold is dropped rather than failing the response.
    }
  }
  return headers;
}

class IpcResponse implements HttpResponse {
  readonly ok: boolean;
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  #used = false;
  #done = false;
  #aborted = false;
  readonly #invoke: Invoke;
  readonly #bodyId: number;
  readonly #signal: AbortSignal | undefined;

  constructor(invoke: Invoke, answer: SendAnswer, signal: AbortSignal | undefined) {
    this.#invoke = invoke;
    this.#bodyId = answer.rid;
    this.#signal = signal;
    this.status = answer.status;
    this.statusText = answer.statusText;
    this.url = answer.url;
    this.ok = answer.status >= 200 && answer.status <= 299;
    this.headers = toHeaders(answer.headers);
    signal?.addEventListener('abort', this.#onAbort, { once: true });
  }

  get bodyUsed(): boolean {
    return this.#used;
  }

  readonly #onAbort = () => {
    if (this.#done) return;
    this.#aborted = true;
    this.#invoke('plugin:http|fetch_cancel_body', { rid: this.#bodyId }).catch(ignore);
  };

  async arrayBuffer(): Promise<ArrayBuffer> {
    const bytes = await this.#readAll();
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(await this.#readAll());
  }

  async json(): Promise<unknown> {
    return JSON.parse(await this.text());
  }

  async #readAll(): Promise<Uint8Array> {
    if (this.#used) throw new TypeError('Body is unusable: Body has already been read');
    this.#used = true;
    const parts: Uint8Array[] = [];
    try {
      for (;;) {
        if (this.#aborted) throw abortError();
        const next = (await unlessAborted(
          this.#invoke('plugin:http|fetch_read_body', { rid: this.#bodyId }),
          this.#signal,
          ignore,
        )) as BodyChunk;
        parts.push(decodeBase64(next.chunk));
        if (next.done) break;
      }
    } finally {
      this.#done = true;
      this.#signal?.removeEventListener('abort', this.#onAbort);
    }
    return concat(parts);
  }
}

export async function httpFetchOverIpc(invoke: Invoke, url: string, init: HttpFetchInit = {}): Promise<HttpResponse> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const given = init.method ?? 'GET';
  const method = NORMALISED_METHODS.has(given.toUpperCase()) ? given.toUpperCase() : given;
  const headers: [string, string][] = Object.entries(init.headers ?? {});
  const body = init.body == null ? null : Array.from(new TextEncoder().encode(init.body));

  const cancelRequest = (requestId: number) => {
    invoke('plugin:http|fetch_cancel', { rid: requestId }).catch(ignore);
  };
  const cancelBody = (answer: SendAnswer) => {
    invoke('plugin:http|fetch_cancel_body', { rid: answer.rid }).catch(ignore);
  };

  const requestId = (await unlessAborted(
    invoke('plugin:http|fetch', { method, url, headers, body }) as Promise<number>,
    signal,
    cancelRequest,
  )) as number;

  const sending = invoke('plugin:http|fetch_send', { rid: requestId }) as Promise<SendAnswer>;
  if (signal) {
    const onAbort = () => cancelRequest(requestId);
    signal.addEventListener('abort', onAbort, { once: true });
    sending.then(
      () => signal.removeEventListener('abort', onAbort),
      () => signal.removeEventListener('abort', onAbort),
    );
  }
  const answer = await unlessAborted(sending, signal, cancelBody);
  return new IpcResponse(invoke, answer, signal);
}
