// Addresses the hub hands out are loaded by the web view or the backend; only the
// web's own two schemes may reach them (javascript:, file: and data: never do).

const webSchemes = new Set(['http:', 'https:']);

/** True for an absolute http or https URL. */
export function isWebUrl(text: unknown): text is string {
  if (typeof text !== 'string') return false;
  try {
    return webSchemes.has(new URL(text).protocol);
  } catch {
    return false;
  }
}

/** True for a path on the page's own origin ("/fixtures/..."), which the demo data uses. */
export function isOwnPath(text: string): boolean {
  return /^\/(?![/\\])/.test(text);
}

/** The URL itself, or a failure that names what it was for (never the URL, which may be anything). */
export function requireWebUrl(text: unknown, what: string): string {
  if (!isWebUrl(text)) throw new Error(`${what} is not an http or https address`);
  return text;
}
