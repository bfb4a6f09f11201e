// Request and response plumbing shared by every route: CORS, JSON answers,
// the service's error body, body reading with a cap, and the public base URL.

export class HubError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

export const fail = (status, code, message) => new HubError(status, code, message);
export const invalidRequest = (message) => new HubError(400, 'invalid_request', message);

const CORS_HEADERS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, HEAD, POST, PUT, DELETE, OPTIONS',
  'access-control-allow-headers': 'accept, authorization, content-type, content-length',
  'access-control-max-age': '600',
};

export function setCorsHeaders(res) {
  for (const [name, value] of Object.entries(CORS_HEADERS)) res.setHeader(name, value);
}

export function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': body.length });
  res.end(res.req.method === 'HEAD' ? undefined : body);
}

export function sendError(res, status, code, message) {
  sendJson(res, status, { error: { code, message } });
}

export function sendBytes(res, status, contentType, bytes) {
  res.writeHead(status, { 'content-type': contentType, 'content-length': bytes.length });
  res.end(res.req.method === 'HEAD' ? undefined : bytes);
}

/** Reads the whole body; resolves null when it grows past maxBytes (the rest is drained). */
export function readBody(req, maxBytes) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    let overflow = false;
    req.on('data', (part) => {
      size += part.length;
      if (size > maxBytes) overflow = true;
      if (!overflow) parts.push(part);
    });
    req.on('end', () => resolve(overflow ? { bytes: null, size } : { bytes: Buffer.concat(parts), size }));
    req.on('error', reject);
  });
}

/** The body as a JSON object, or an invalid_request failure. An empty body reads as {}. */
export function jsonObject(bytes) {
  if (!bytes || bytes.length === 0) return {};
  let value;
  try {
    value = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw invalidRequest('The request body must be JSON');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw invalidRequest('The request body must be a JSON object');
  }
  return value;
}

// Host names and ports only: anything else in the header must not reach the
// URLs the hub hands out.
const HOST_PATTERN = /^(?:[A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$/;

/**
 * Where the client reached the hub. A proxy in front of the hub (the web UI's
 * dev server) passes its own host, so the URLs we answer keep the browser on
 * its own origin.
 */
export function publicBaseUrl(req, listener) {
  const first = (value) => (typeof value === 'string' ? value.split(',')[0].trim() : '');
  const forwardedHost = first(req.headers['x-forwarded-host']);
  const host = [forwardedHost, first(req.headers.host)].find((h) => h && HOST_PATTERN.test(h));
  const forwardedProto = first(req.headers['x-forwarded-proto']);
  const scheme = forwardedProto === 'http' || forwardedProto === 'https' ? forwardedProto : listener.scheme;
  return `${scheme}://${host ?? `127.0.0.1:${listener.port}`}`;
}
