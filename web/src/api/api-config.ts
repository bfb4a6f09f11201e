import type { PlatformKind } from '../platform/platform';

export interface ApiConfig {
  /** False means no hub at all: the built-in demo data is shown. */
  live: boolean;
  baseUrl: string;
}

export interface ApiConfigInputs {
  platformKind: PlatformKind;
  search?: string;
  envBaseUrl?: string;
}

/** The loopback development API, where an unconfigured desktop build goes. */
export const DEV_API_ORIGIN = 'http://localhost:3001';

export function resolveApiConfig({ platformKind, search, envBaseUrl }: ApiConfigInputs): ApiConfig {
  const configured = envBaseUrl ? envBaseUrl : undefined;
  if (platformKind === 'desktop') return { live: true, baseUrl: configured ?? DEV_API_ORIGIN };
  const asked = search !== undefined && new URLSearchParams(search).has('api');
  return { live: asked || configured !== undefined, baseUrl: configured ?? '' };
}

/** The configuration for this page on the given platform: its address and the build's hub origin. */
export function pageApiConfig(platformKind: PlatformKind): ApiConfig {
  return resolveApiConfig({
    platformKind,
    search: typeof location === 'undefined' ? undefined : location.search,
    envBaseUrl: import.meta.env.VITE_BRASSMOOR_API_BASE_URL,
  });
}
