import type { ReleasePlatform } from '../api/hub-types';

function browserUserAgent(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
}

/** The release platform the hub is asked for, from the browser's user-agent text. */
export function detectReleasePlatform(userAgent: string = browserUserAgent()): ReleasePlatform {
  return userAgent.includes('Windows') ? 'WINDOWS_X64' : 'MACOS_ARM64';
}
