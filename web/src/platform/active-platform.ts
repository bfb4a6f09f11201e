import type { Platform } from './platform';
import { IPC_PROPERTY } from './ipc';
import { desktopPlatform } from './desktop';
import { mockPlatform } from './mock';

export function isDesktopShell(scope: object = globalThis): boolean {
  return IPC_PROPERTY in scope && (scope as Record<string, unknown>)[IPC_PROPERTY] != null;
}

export function selectPlatform(scope: object = globalThis): Platform {
  return isDesktopShell(scope) ? desktopPlatform : mockPlatform;
}

/** Chosen once when the page loads; every store and screen uses this one object. */
export const activePlatform: Platform = selectPlatform();
