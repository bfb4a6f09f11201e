import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fixturePaths, mockPlatform } from './mock';
import { mockRecordKeys, mockStorage, mockStoreKey } from './mock-storage';
import type { InstallProgress, UploadProgress } from './platform';

const publicDir = join(__dirname, '..', '..', 'public');
const bundle = new TextEncoder().encode('PK-not-really-a-zip-but-bytes-enough'.repeat(3));
const bundleSha = createHash('sha256').update(bundle).digest('hex');

interface Seen {
  url: string;
  init?: RequestInit;
}

/** The page's fetch: the sample files from public/, a bundle and an upload target. */
function installFetch(overrides: Record<string, number> = {}) {
  const seen: Seen[] = [];
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    seen.push({ url, init });
    if (overrides[url] !== undefined) return new Response('nope', { status: overrides[url] });
    if (url.startsWith('/fixtures/')) return new Response(readFileSync(join(publicDir, url)));
    if (url === 'http://hub.test/bundle.zip') return new Response(bundle);
    if (url.startsWith('http://hub.test/upload')) return new Response(null, { status: 200 });
    return new Response('missing', { status: 404 });
  });
  return seen;
}

const fileSize = (path: string) => readFileSync(join(publicDir, path)).length;

beforeEach(() => {
  // The in-memory copy outlives a test like it outlives a page reload.
  for (const key of [...Object.values(mockRecordKeys), mockStoreKey('cache', 'k')]) mockStorage.delete(key);
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Runs an operation whose pauses are fake timers to its end. */
async function settle<T>(pending: Promise<T>): Promise<T> {
  let done = false;
  const result = pending.finally(() => (done = true));
  result.catch(() => {});
  while (!done) await vi.advanceTimersByTimeAsync(10);
  return result;
}

describe('mockPlatform installTool', () => {
  const request = { slug: 'quarn', version: '1.1.0', url: 'http://hub.test/bundle.zip', sha256: bundleSha };

  it('reports four download steps and one extract step, then records the install', async () => {
    installFetch();
    const progress: InstallProgress[] = [];
    const record = await settle(mockPlatform.installTool(request, (p) => progress.push(p)));
    const n = bundle.length;
    expect(progress).toEqual([
      { phase: 'downloading', receivedBytes: Math.round(n * 0.25), totalBytes: n },
      { phase: 'downloading', receivedBytes: Math.round(n * 0.5), totalBytes: n },
      { phase: 'downloading', receivedBytes: Math.round(n * 0.75), totalBytes: n },
      { phase: 'downloading', receivedBytes: n, totalBytes: n },
      { phase: 'extracting', receivedBytes: n, totalBytes: n },
    ]);
    expect(record).toMatchObject({ slug: 'quarn', version: '1.1.0', entry: 'mock-entry' });
    expect(record.installedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await expect(mockPlatform.listInstalledTools()).resolves.toEqual([record]);
  });

  it('accepts an upper-case digest; a wrong one fails and records nothing', async () => {
    installFetch();
    await settle(mockPlatform.installTool({ ...request, sha256: bundleSha.toUpperCase() }));
    const before = mockStorage.read(mockRecordKeys.installs);
    const progress: string[] = [];
    const wrong = 'AB'.repeat(32);
    await expect(
      settle(mockPlatform.installTool({ ...request, version: '2.0.0', sha256: wrong }, (p) => progress.push(p.phase))),
    ).rejects.toThrow(`checksum mismatch: expected ${wrong}, got ${bundleSha}`);
    expect(progress).not.toContain('extracting');
    expect(mockStorage.read(mockRecordKeys.installs)).toBe(before);
  });

  it('fails a download outside 2xx', async () => {
    installFetch({ 'http://hub.test/bundle.zip': 503 });
    await expect(settle(mockPlatform.installTool(request))).rejects.toThrow('The download failed (HTTP 503)');
  });

  it('an unreadable installs record reads as empty and the next install replaces it', async () => {
    installFetch();
    mockStorage.write(mockRecordKeys.installs, 'not json');
    await expect(mockPlatform.listInstalledTools()).resolves.toEqual([]);
    await settle(mockPlatform.installTool({ ...request, slug: 'velloc' }));
    expect(Object.keys(JSON.parse(mockStorage.read(mockRecordKeys.installs)!))).toEqual(['velloc']);
  });

  it('lists installs by slug', async () => {
    mockStorage.write(
      mockRecordKeys.installs,
      JSON.stringify({
        velloc: { slug: 'velloc', version: '1', entry: 'mock-entry', installedAt: 'x' },
        Alpha: { slug: 'Alpha', version: '1', entry: 'mock-entry', installedAt: 'x' },
        quarn: { slug: 'quarn', version: '1', entry: 'mock-entry', installedAt: 'x' },
      }),
    );
    const slugs = (await mockPlatform.listInstalledTools()).map((tool) => tool.slug);
    expect(slugs).toEqual(['Alpha', 'quarn', 'velloc']);
  });
});

describe('mockPlatform showcase operations', () => {
  const installQuarn = () =>
    mockStorage.write(
      mockRecordKeys.installs,
      JSON.stringify({ quarn: { slug: 'quarn', version: '1', entry: 'mock-entry', installedAt: 'x' } }),
    );
  const controls = (value: object) => mockStorage.write(mockRecordKeys.showcase, JSON.stringify(value));

  it('derive fails at once without quarn, with the stored error after the pause, else answers the samples', async () => {
    installFetch();
    await expect(mockPlatform.deriveShowcaseAssets('/home/me/a.qrn')).rejects.toThrow('quarn is not installed');

    installQuarn();
    controls({ deriveError: 'quarn exited with code 3: no camera' });
    const failing = mockPlatform.deriveShowcaseAssets('/home/me/a.qrn');
    failing.catch(() => {});
    await vi.advanceTimersByTimeAsync(119);
    await expect(Promise.race([failing.then(() => 'done', () => 'done'), Promise.resolve('pending')])).resolves.toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    await expect(failing).rejects.toThrow('quarn exited with code 3: no camera');

    controls({});
    await expect(settle(mockPlatform.deriveShowcaseAssets('/home/me/a.qrn'))).resolves.toEqual({
      qrn: { path: '/home/me/a.qrn', sizeBytes: fileSize(fixturePaths.qrn) },
      glb: { path: fixturePaths.glb, sizeBytes: fileSize(fixturePaths.glb) },
      thumbnail: { path: fixturePaths.thumbnail, sizeBytes: fileSize(fixturePaths.thumbnail) },
    });
  });

  it.each<[string, object, string[], string | null]>([
    ['cancelled wins over a stored path', { pickCancelled: true, pickedPath: '/p.qrn' }, ['qrn'], null],
    ['the stored path', { pickedPath: '/p.qrn' }, ['glb'], '/p.qrn'],
    ['the sample scene for qrn', {}, ['qrn'], fixturePaths.qrn],
    ['nothing for other extensions', {}, ['glb'], null],
    ['an empty stored path does not count', { pickedPath: '' }, ['png'], null],
  ])('pickFile: %s', async (_name, stored, extensions, expected) => {
    controls(stored);
    await expect(mockPlatform.pickFile({ extensions, title: 'Pick' })).resolves.toBe(expected);
  });

  it('upload sends the sample scene for outside paths, with progress 0, half, whole', async () => {
    const seen = installFetch();
    const progress: UploadProgress[] = [];
    await settle(
      mockPlatform.uploadFile(
        { path: '/home/me/a.qrn', url: 'http://hub.test/upload/qrn', contentType: 'application/octet-stream' },
        (p) => progress.push(p),
      ),
    );
    const n = fileSize(fixturePaths.qrn);
    expect(progress.map((p) => p.sentBytes)).toEqual([0, Math.round(n / 2), n]);
    const put = seen.find((s) => s.url === 'http://hub.test/upload/qrn')!;
    expect(put.init?.method).toBe('PUT');
    expect(put.init?.headers).toEqual({ 'content-type': 'application/octet-stream' });
    expect((put.init?.body as Blob).size).toBe(n);
  });

  it('upload fails outside 2xx with the status', async () => {
    installFetch({ 'http://hub.test/upload/glb': 413 });
    await expect(
      settle(mockPlatform.uploadFile({ path: fixturePaths.glb, url: 'http://hub.test/upload/glb', contentType: 'model/gltf-binary' })),
    ).rejects.toThrow('upload failed: HTTP 413');
  });

  it('download answers the cache path of the file name and checks the status', async () => {
    installFetch({ '/missing.glb': 404 });
    await expect(mockPlatform.downloadShowcaseFile({ url: fixturePaths.glb, fileName: 'model.glb', expectedBytes: 1 })).resolves.toBe(
      '/mock-cache/showcase/model.glb',
    );
    await expect(mockPlatform.downloadShowcaseFile({ url: '/missing.glb', fileName: 'x.glb' })).rejects.toThrow(
      'download failed: HTTP 404',
    );
  });
});

describe('mockPlatform small operations', () => {
  it('keeps secrets and cache under prefixed keys as plain text', async () => {
    await mockPlatform.secretSet('api-token', 'tok');
    await mockPlatform.cacheSet('session-snapshot', '{"a":1}');
    expect(localStorage.getItem('bm-hub:secret:api-token')).toBe('tok');
    expect(localStorage.getItem(mockStoreKey('cache', 'session-snapshot'))).toBe('{"a":1}');
    await expect(mockPlatform.secretGet('api-token')).resolves.toBe('tok');
    await mockPlatform.secretDelete('api-token');
    await expect(mockPlatform.secretGet('api-token')).resolves.toBeNull();
  });

  it('falls back to memory when local storage refuses', async () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await mockPlatform.cacheSet('k', 'in memory');
    await expect(mockPlatform.cacheGet('k')).resolves.toBe('in memory');
    setItem.mockRestore();
    const getItem = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    await expect(mockPlatform.cacheGet('k')).resolves.toBe('in memory');
    getItem.mockRestore();
  });

  it('records launches and opened addresses, oldest first', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await mockPlatform.launchTool('quarn');
    await mockPlatform.launchTool('quarn', '/fixtures/showcase/scene.qrn');
    await mockPlatform.openExternalUrl('https://studio.example/a');
    expect(JSON.parse(localStorage.getItem(mockRecordKeys.launches)!)).toEqual([
      { slug: 'quarn', filePath: null },
      { slug: 'quarn', filePath: '/fixtures/showcase/scene.qrn' },
    ]);
    expect(info.mock.calls.map((call) => call[0])).toEqual([
      '[mock platform] launchTool: quarn',
      '[mock platform] launchTool: quarn /fixtures/showcase/scene.qrn',
    ]);
    expect(JSON.parse(localStorage.getItem(mockRecordKeys.openedUrls)!)).toEqual(['https://studio.example/a']);
    expect(open).toHaveBeenCalledWith('https://studio.example/a', '_blank', 'noopener,noreferrer');
  });

  it('answers version, image source and update check', async () => {
    await expect(mockPlatform.getAppVersion()).resolves.toBe('0.1.0-browser');
    await expect(mockPlatform.fileImageSrc('/fixtures/showcase/thumbnail.png', 'image/png')).resolves.toBe(
      '/fixtures/showcase/thumbnail.png',
    );
    await expect(mockPlatform.checkForUpdates()).resolves.toEqual({ status: 'up-to-date' });
  });
});
