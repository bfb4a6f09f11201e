// The platform of a plain browser: everything the desktop backend would do is
// simulated with browser storage, the sample showcase files and short pauses.
import type {
  DownloadShowcaseRequest,
  InstallProgress,
  InstallRequest,
  InstalledTool,
  PickFileOptions,
  Platform,
  ShowcaseAssets,
  UploadProgress,
  UploadRequest,
} from './platform';
import {
  isPlainObject,
  mockRecordKeys,
  mockStorage,
  mockStoreKey,
  readMockRecord,
  writeMockRecord,
} from './mock-storage';

export const MOCK_APP_VERSION = '0.1.0-browser';
export const MOCK_CACHE_PREFIX = '/mock-cache/showcase';
export const MOCK_ENTRY = 'mock-entry';

export const fixturePaths = {
  qrn: '/fixtures/showcase/scene.qrn',
  glb: '/fixtures/showcase/model.glb',
  thumbnail: '/fixtures/showcase/thumbnail.png',
} as const;

export interface MockLaunch {
  slug: string;
  filePath: string | null;
}

/** Stored under "bm-hub:showcase" by tests or a developer to steer the picker and the export. */
export interface MockShowcaseControls {
  pickCancelled?: boolean;
  pickedPath?: string;
  deriveError?: string;
}

export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function fetchFixture(path: string): Promise<Uint8Array> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`missing fixture ${path} (HTTP ${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as BufferSource);
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function readInstalls(): Record<string, InstalledTool> {
  return readMockRecord(mockRecordKeys.installs, () => ({}), isPlainObject);
}

function readList<T>(key: string): T[] {
  return readMockRecord<T[]>(key, () => [], Array.isArray);
}

function readShowcaseControls(): MockShowcaseControls {
  return readMockRecord<MockShowcaseControls>(mockRecordKeys.showcase, () => ({}), isPlainObject);
}

async function installTool(
  request: InstallRequest,
  onProgress?: (progress: InstallProgress) => void,
): Promise<InstalledTool> {
  const response = await fetch(request.url);
  if (!response.ok) throw new Error(`The download failed (HTTP ${response.status})`);
  const body = new Uint8Array(await response.arrayBuffer());
  const total = body.length;
  for (const fraction of [0.25, 0.5, 0.75, 1]) {
    onProgress?.({ phase: 'downloading', receivedBytes: Math.round(total * fraction), totalBytes: total });
    await delay(40);
  }
  const digest = await sha256Hex(body);
  if (digest !== request.sha256.toLowerCase()) {
    throw new Error(`checksum mismatch: expected ${request.sha256}, got ${digest}`);
  }
  onProgress?.({ phase: 'extracting', receivedBytes: total, totalBytes: total });
  await delay(60);
  const record: InstalledTool = {
    slug: request.slug,
    version: request.version,
    entry: MOCK_ENTRY,
    installedAt: new Date().toISOString(),
  };
  const installs = readInstalls();
  installs[request.slug] = record;
  writeMockRecord(mockRecordKeys.installs, installs);
  return record;
}

async function deriveShowcaseAssets(qrnPath: string): Promise<ShowcaseAssets> {
  const controls = readShowcaseControls();
  if (!readInstalls().quarn) throw new Error('quarn is not installed');
  await delay(120);
  if (typeof controls.deriveError === 'string' && controls.deriveError !== '') {
    throw new Error(controls.deriveError);
  }
  const [glb, thumbnail, qrn] = await Promise.all([
    fetchFixture(fixturePaths.glb),
    fetchFixture(fixturePaths.thumbnail),
    fetchFixture(fixturePaths.qrn),
  ]);
  return {
    qrn: { path: qrnPath, sizeBytes: qrn.length },
    glb: { path: fixturePaths.glb, sizeBytes: glb.length },
    thumbnail: { path: fixturePaths.thumbnail, sizeBytes: thumbnail.length },
  };
}

async function uploadFile(request: UploadRequest, onProgress?: (progress: UploadProgress) => void): Promise<void> {
  const source = request.path.startsWith('/fixtures/') ? request.path : fixturePaths.qrn;
  const bytes = await fetchFixture(source);
  const total = bytes.length;
  onProgress?.({ sentBytes: 0, totalBytes: total });
  const response = await fetch(request.url, {
    method: 'PUT',
    headers: { 'content-type': request.contentType },
    body: new Blob([bytes as BlobPart], { type: request.contentType }),
  });
  if (!response.ok) throw new Error(`upload failed: HTTP ${response.status}`);
  for (const fraction of [0.5, 1]) {
    onProgress?.({ sentBytes: Math.round(total * fraction), totalBytes: total });
    await delay(30);
  }
}

async function downloadShowcaseFile(request: DownloadShowcaseRequest): Promise<string> {
  const response = await fetch(request.url);
  if (!response.ok) throw new Error(`download failed: HTTP ${response.status}`);
  await response.arrayBuffer();
  return `${MOCK_CACHE_PREFIX}/${request.fileName}`;
}

function pickFile(options: PickFileOptions): Promise<string | null> {
  const controls = readShowcaseControls();
  if (controls.pickCancelled === true) return Promise.resolve(null);
  if (typeof controls.pickedPath === 'string' && controls.pickedPath !== '') return Promise.resolve(controls.pickedPath);
  return Promise.resolve(options.extensions.includes('qrn') ? fixturePaths.qrn : null);
}

export const mockPlatform: Platform = {
  kind: 'mock',
  getAppVersion: async () => MOCK_APP_VERSION,
  openExternalUrl: async (url) => {
    const opened = readList<string>(mockRecordKeys.openedUrls);
    opened.push(url);
    writeMockRecord(mockRecordKeys.openedUrls, opened);
    if (typeof window !== 'undefined' && typeof window.open === 'function') {
      window.open(url, '_blank', 'noopener,noreferrer');
    }
  },
  launchTool: async (slug, filePath) => {
    console.info(`[mock platform] launchTool: ${slug} ${filePath ?? ''}`.trim());
    const launches = readList<MockLaunch>(mockRecordKeys.launches);
    launches.push({ slug, filePath: filePath ?? null });
    writeMockRecord(mockRecordKeys.launches, launches);
  },
  installTool,
  listInstalledTools: async () =>
    Object.values(readInstalls()).sort((a, b) => a.slug.localeCompare(b.slug)),
  pickFile,
  deriveShowcaseAssets,
  // The mock's own failures are error objects worded for the screen.
  deriveFailureMessage: (failure) => (failure instanceof Error ? failure.message : null),
  uploadFile,
  downloadShowcaseFile,
  fileImageSrc: async (path) => path,
  checkForUpdates: async () => ({ status: 'up-to-date' }),
  httpFetch: (url, init) => fetch(url, init),
  secretGet: async (key) => mockStorage.read(mockStoreKey('secret', key)),
  secretSet: async (key, value) => mockStorage.write(mockStoreKey('secret', key), value),
  secretDelete: async (key) => mockStorage.delete(mockStoreKey('secret', key)),
  cacheGet: async (key) => mockStorage.read(mockStoreKey('cache', key)),
  cacheSet: async (key, value) => mockStorage.write(mockStoreKey('cache', key), value),
  cacheDelete: async (key) => mockStorage.delete(mockStoreKey('cache', key)),
};
