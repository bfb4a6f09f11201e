// The hub's screens (the shell with home, tools, showcase, promote and settings) are a script
// of their own: the screens a start shows first, start-up and sign-in, do without it, so the
// page's first script stays small. It is fetched once, ahead of need where the gate can.
import { useEffect, useState, type ReactNode } from 'react';
import { loadAnswerSchemas } from '../../api/api-client';
import type { AppShellProps } from './app-shell';

type AppShellModule = typeof import('./app-shell');

let shellScript: Promise<AppShellModule> | null = null;
// Set once the script has run, so a shell shown after that renders in its first commit.
let loadedShell: AppShellModule | null = null;

export function loadAppShell(): Promise<AppShellModule> {
  shellScript ??= import('./app-shell').then(
    (module) => (loadedShell = module),
    (failure: unknown) => {
      shellScript = null;
      throw failure;
    },
  );
  return shellScript;
}

/** Fetches the hub's scripts (the shell and the answer schemas its first requests need). */
export function preloadHub(): void {
  for (const script of [loadAppShell(), loadAnswerSchemas()]) {
    script.catch((failure: unknown) => console.warn('[app] could not load the hub screens', failure));
  }
}

/** The shell, or `fallback` until its script has arrived. */
export function LazyAppShell({ fallback, ...props }: AppShellProps & { fallback: ReactNode }) {
  const [shell, setShell] = useState(loadedShell);
  useEffect(() => {
    if (shell) return undefined;
    let current = true;
    loadAppShell().then(
      (module) => current && setShell(module),
      (failure: unknown) => console.warn('[app] could not load the hub screens', failure),
    );
    return () => {
      current = false;
    };
  }, [shell]);
  if (!shell) return fallback;
  return <shell.AppShell {...props} />;
}
