// The contract between the user interface and its host: the desktop shell or,
// in a plain browser, the mock. Records crossing it keep the backend's shapes.

export interface InstalledTool {
  slug: string;
  version: string;
  entry: string;
  installedAt: string;
}

export interface InstallProgress {
  phase: 'downloading' | 'extracting';
  receivedBytes: number;
  totalBytes: number | null;
}

export interface UploadProgress {
  sentBytes: number;
  totalBytes: number;
}

export interface AssetFile {
  path: string;
  sizeBytes: number;
}

export interface ShowcaseAssets {
  qrn: AssetFile;
  glb: AssetFile;
  thumbnail: AssetFile;
}

export type UpdateCheckResult =
  | { status: 'up-to-date' }
  | { status: 'available'; version: string }
  | { status: 'error'; message: string };

export interface InstallRequest {
  slug: string;
  version: string;
  url: string;
  sha256: string;
}

export interface UploadRequest {
  path: string;
  url: string;
  contentType: string;
}

export interface DownloadShowcaseRequest {
  url: string;
  fileName: string;
  expectedBytes?: number;
}

export interface PickFileOptions {
  extensions: string[];
  title: string;
}

export interface HttpFetchInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

/** The part of the web platform's Response that the hub client relies on. */
export interface HttpResponse {
  readonly ok: boolean;
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export type PlatformKind = 'desktop' | 'mock';

export interface Platform {
  readonly kind: PlatformKind;
  getAppVersion(): Promise<string>;
  openExternalUrl(url: string): Promise<void>;
  launchTool(slug: string, filePath?: string | null): Promise<void>;
  installTool(request: InstallRequest, onProgress?: (progress: InstallProgress) => void): Promise<InstalledTool>;
  listInstalledTools(): Promise<InstalledTool[]>;
  pickFile(options: PickFileOptions): Promise<string | null>;
  deriveShowcaseAssets(qrnPath: string): Promise<ShowcaseAssets>;
  /**
   * The text to show for a failed `deriveShowcaseAssets`, or null when the
   * host's failure is not worded for the user and the screen shows its own.
   */
  deriveFailureMessage(failure: unknown): string | null;
  uploadFile(request: UploadRequest, onProgress?: (progress: UploadProgress) => void): Promise<void>;
  downloadShowcaseFile(request: DownloadShowcaseRequest): Promise<string>;
  fileImageSrc(path: string, mimeType: string): Promise<string>;
  checkForUpdates(): Promise<UpdateCheckResult>;
  httpFetch(url: string, init?: HttpFetchInit): Promise<HttpResponse>;
  secretGet(key: string): Promise<string | null>;
  secretSet(key: string, value: string): Promise<void>;
  secretDelete(key: string): Promise<void>;
  cacheGet(key: string): Promise<string | null>;
  cacheSet(key: string, value: string): Promise<void>;
  cacheDelete(key: string): Promise<void>;
}
