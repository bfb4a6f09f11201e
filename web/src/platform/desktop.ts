import type {
  DownloadShowcaseRequest,
  HttpFetchInit,
  HttpResponse,
  InstallProgress,
  InstallRequest,
  InstalledTool,
  PickFileOptions,
  Platform,
  ShowcaseAssets,
  UpdateCheckResult,
  UploadProgress,
  UploadRequest,
} from './platform';
import { IPC_PROPERTY, type BrassmoorIpc } from './ipc';
import { httpFetchOverIpc } from './desktop-http';

/** Reads the shell's entry point at call time, so nothing is bound before the shell is there. */
function globalIpc(): BrassmoorIpc {
  const ipc = (globalThis as Record<string, unknown>)[IPC_PROPERTY] as BrassmoorIpc | undefined;
  if (!ipc) throw new Error('The desktop shell bridge is not available');
  return ipc;
}

function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Forwards every operation to the desktop shell. Rejections are the backend's
 * one-line texts, passed on untouched so callers can show or match them.
 */
export function createDesktopPlatform(getIpc: () => BrassmoorIpc = globalIpc): Platform {
  const invoke = <T>(command: string, args: Record<string, unknown> = {}): Promise<T> =>
    getIpc().invoke(command, args) as Promise<T>;
  const channel = <T>(callback?: (message: T) => void) => {
    const ipc = getIpc();
    const created = new ipc.Channel();
    if (callback) created.onmessage = (message) => callback(message as T);
    return created;
  };
  const nothing = async (pending: Promise<unknown>): Promise<void> => {
    await pending;
  };

  return {
    kind: 'desktop',
    getAppVersion: () => invoke<string>('plugin:app|version'),
    openExternalUrl: (url) => nothing(invoke('plugin:opener|open_url', { url })),
    launchTool: (slug, filePath) => nothing(invoke('launch_tool', { slug, filePath: filePath ?? null })),
    installTool: (request: InstallRequest, onProgress?: (progress: InstallProgress) => void) =>
      invoke<InstalledTool>('install_tool', {
        slug: request.slug,
        version: request.version,
        url: request.url,
        sha256: request.sha256,
        onProgress: channel(onProgress),
      }),
    listInstalledTools: () => invoke<InstalledTool[]>('list_installed_tools'),
    pickFile: async (options: PickFileOptions) => {
      const answer = await invoke<unknown>('plugin:dialog|open', {
        options: {
          multiple: false,
          directory: false,
          title: options.title,
          filters: [{ name: 'Quarn scene', extensions: options.extensions }],
        },
      });
      return typeof answer === 'string' ? answer : null;
    },
    deriveShowcaseAssets: (qrnPath) => invoke<ShowcaseAssets>('derive_showcase_assets', { qrnPath }),
    // The backend's text speaks of exit codes and paths, not to the user.
    deriveFailureMessage: () => null,
    uploadFile: (request: UploadRequest, onProgress?: (progress: UploadProgress) => void) =>
      nothing(
        invoke('upload_file', {
          path: request.path,
          url: request.url,
          contentType: request.contentType,
          onProgress: channel(onProgress),
        }),
      ),
    downloadShowcaseFile: (request: DownloadShowcaseRequest) =>
      invoke<string>('download_showcase_file', {
        url: request.url,
        fileName: request.fileName,
        expectedBytes: request.expectedBytes ?? null,
      }),
    fileImageSrc: (path, mimeType) => invoke<string>('file_image_src', { path, mimeType }),
    checkForUpdates: async (): Promise<UpdateCheckResult> => {
      try {
        const answer = await invoke<{ version?: unknown } | null>('plugin:updater|check');
        if (answer == null) return { status: 'up-to-date' };
        return { status: 'available', version: String(answer.version) };
      } catch (reason) {
        return { status: 'error', message: errorText(reason) };
      }
    },
    httpFetch: (url: string, init?: HttpFetchInit): Promise<HttpResponse> =>
      httpFetchOverIpc((command, args) => invoke(command, args), url, init),
    secretGet: (key) => invoke<string | null>('secret_get', { key }),
    secretSet: (key, value) => nothing(invoke('secret_set', { key, value })),
    secretDelete: (key) => nothing(invoke('secret_delete', { key })),
    cacheGet: (key) => invoke<string | null>('cache_get', { key }),
    cacheSet: (key, value) => nothing(invoke('cache_set', { key, value })),
    cacheDelete: (key) => nothing(invoke('cache_delete', { key })),
  };
}

export const desktopPlatform: Platform = createDesktopPlatform();
