import { describe, expect, it, vi } from 'vitest';
import { InstallsStore, type DownloadPlan } from './installs-store';
import type { InstallProgress, InstalledTool } from '../platform/platform';

const record = (slug: string, version: string): InstalledTool => ({
  slug,
  version,
  entry: 'bin/tool',
  installedAt: '2026-08-10T00:00:00Z',
});

function setup() {
  const installs: Array<{ resolve: (r: InstalledTool) => void; reject: (e: unknown) => void; progress?: (p: InstallProgress) => void }> = [];
  const platform = {
    listInstalledTools: vi.fn(async () => [record('quarn', '1.0.0'), record('velloc', '0.2.0')]),
    installTool: vi.fn(
      (_request: { slug: string; version: string; url: string; sha256: string }, progress?: (p: InstallProgress) => void) =>
        new Promise<InstalledTool>((resolve, reject) => installs.push({ resolve, reject, progress })),
    ),
    launchTool: vi.fn(async (_slug: string, _path?: string | null) => {}),
  };
  const planDownload = vi.fn(async (slug: string): Promise<DownloadPlan> => ({
    version: '2.0.0',
    url: `https://hub.test/${slug}.zip`,
    sha256: 'ab',
  }));
  const store = new InstallsStore({ platform, planDownload });
  return { store, platform, planDownload, installs };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('InstallsStore', () => {
  it('refresh replaces the installed map and leaves jobs alone', async () => {
    const { store, platform } = setup();
    void store.install('pallix');
    await store.refresh();
    expect([...store.getState().installed.keys()]).toEqual(['quarn', 'velloc']);
    expect(store.getState().jobs.get('pallix')?.status).toBe('installing');
    platform.listInstalledTools.mockRejectedValueOnce('boom');
    const before = store.getState();
    await store.refresh();
    expect(store.getState()).toBe(before);
  });

  it('runs one install per tool, tracks progress and stores the answer', async () => {
    const { store, platform, installs } = setup();
    const states: unknown[] = [];
    store.subscribe(() => states.push(store.getState()));
    const first = store.install('quarn');
    const second = store.install('quarn'); // ignored while the first runs
    await flush();
    expect(platform.installTool).toHaveBeenCalledTimes(1);
    expect(platform.installTool.mock.calls[0][0]).toEqual({
      slug: 'quarn',
      version: '2.0.0',
      url: 'https://hub.test/quarn.zip',
      sha256: 'ab',
    });
    const progress: InstallProgress = { phase: 'downloading', receivedBytes: 5, totalBytes: 10 };
    installs[0].progress?.(progress);
    expect(store.getState().jobs.get('quarn')).toEqual({ status: 'installing', progress });
    installs[0].resolve(record('quarn', '2.0.0'));
    await Promise.all([first, second]);
    expect(store.getState().installed.get('quarn')?.version).toBe('2.0.0');
    expect(store.getState().jobs.has('quarn')).toBe(false);
    // Every change is a new state object.
    expect(new Set(states).size).toBe(states.length);
  });

  it('keeps concurrent installs of different tools apart', async () => {
    const { store, installs } = setup();
    const a = store.install('quarn');
    const b = store.install('velloc');
    await flush();
    installs[1].resolve(record('velloc', '2.0.0'));
    await b;
    expect(store.getState().jobs.get('quarn')?.status).toBe('installing');
    installs[0].reject('checksum mismatch: expected ab, got cd');
    await a;
    expect(store.getState().jobs.get('quarn')).toEqual({ status: 'error', message: 'checksum mismatch: expected ab, got cd' });
    expect(store.getState().installed.get('velloc')?.version).toBe('2.0.0');
  });

  it('lets an error be retried and shows plan failures by their message', async () => {
    const { store, planDownload, installs } = setup();
    await store.refresh();
    planDownload.mockRejectedValueOnce(new Error('No stored credentials for this request'));
    await store.install('quarn');
    expect(store.getState().jobs.get('quarn')).toEqual({ status: 'error', message: 'No stored credentials for this request' });
    expect(store.getState().installed.get('quarn')?.version).toBe('1.0.0');
    const retry = store.install('quarn');
    expect(store.getState().jobs.get('quarn')).toEqual({ status: 'installing', progress: null });
    await flush();
    installs[0].resolve(record('quarn', '2.0.0'));
    await retry;
    expect(store.getState().jobs.has('quarn')).toBe(false);
  });

  it('launch clears an earlier error and records its own failure', async () => {
    const { store, platform, planDownload } = setup();
    planDownload.mockRejectedValueOnce(new Error('offline'));
    await store.install('quarn');
    await store.launch('quarn');
    expect(platform.launchTool).toHaveBeenCalledWith('quarn');
    expect(store.getState().jobs.has('quarn')).toBe(false);
    platform.launchTool.mockRejectedValueOnce('quarn is not installed');
    await store.launch('quarn');
    expect(store.getState().jobs.get('quarn')).toEqual({ status: 'error', message: 'quarn is not installed' });
  });
});
