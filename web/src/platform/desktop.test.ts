import { describe, expect, it, vi } from 'vitest';
import { createDesktopPlatform } from './desktop';
import type { BrassmoorIpc, IpcChannel } from './ipc';
import { isDesktopShell, selectPlatform } from './active-platform';
import { mockPlatform } from './mock';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

class FakeChannel implements IpcChannel {
  onmessage?: (message: unknown) => void;
}

/** An IPC entry point answering from a handler and recording every call. */
function fakeIpc(handler: (command: string, args: Record<string, unknown>) => unknown = () => null) {
  const calls: Call[] = [];
  const ipc: BrassmoorIpc = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      return handler(command, args);
    },
    Channel: FakeChannel,
  };
  return { ipc, calls, platform: createDesktopPlatform(() => ipc) };
}

describe('desktopPlatform commands', () => {
  it('sends each operation to its command with the exact arguments', async () => {
    const { platform, calls } = fakeIpc();
    await platform.getAppVersion();
    await platform.openExternalUrl('https://studio.example/x');
    await platform.launchTool('quarn');
    await platform.launchTool('quarn', '/home/me/scene one.qrn');
    await platform.listInstalledTools();
    await platform.deriveShowcaseAssets('/s.qrn');
    await platform.downloadShowcaseFile({ url: 'u', fileName: 'model.glb' });
    await platform.downloadShowcaseFile({ url: 'u', fileName: 'model.glb', expectedBytes: 0 });
    await platform.fileImageSrc('/t.png', 'image/png');
    await platform.checkForUpdates();
    await platform.secretGet('api-token');
    await platform.secretSet('api-token', 'v');
    await platform.secretDelete('api-token');
    await platform.cacheGet('k');
    await platform.cacheSet('k', 'v');
    await platform.cacheDelete('k');
    expect(calls).toEqual([
      { command: 'plugin:app|version', args: {} },
      { command: 'plugin:opener|open_url', args: { url: 'https://studio.example/x' } },
      { command: 'launch_tool', args: { slug: 'quarn', filePath: null } },
      { command: 'launch_tool', args: { slug: 'quarn', filePath: '/home/me/scene one.qrn' } },
      { command: 'list_installed_tools', args: {} },
      { command: 'derive_showcase_assets', args: { qrnPath: '/s.qrn' } },
      { command: 'download_showcase_file', args: { url: 'u', fileName: 'model.glb', expectedBytes: null } },
      { command: 'download_showcase_file', args: { url: 'u', fileName: 'model.glb', expectedBytes: 0 } },
      { command: 'file_image_src', args: { path: '/t.png', mimeType: 'image/png' } },
      { command: 'plugin:updater|check', args: {} },
      { command: 'secret_get', args: { key: 'api-token' } },
      { command: 'secret_set', args: { key: 'api-token', value: 'v' } },
      { command: 'secret_delete', args: { key: 'api-token' } },
      { command: 'cache_get', args: { key: 'k' } },
      { command: 'cache_set', args: { key: 'k', value: 'v' } },
      { command: 'cache_delete', args: { key: 'k' } },
    ]);
  });

  it('operations that answer nothing resolve with no value', async () => {
    const { platform } = fakeIpc(() => null);
    await expect(platform.launchTool('quarn')).resolves.toBeUndefined();
    await expect(platform.secretSet('k', 'v')).resolves.toBeUndefined();
  });

  it('passes backend rejections on as the same plain text', async () => {
    const { platform } = fakeIpc(() => Promise.reject('quarn is not installed'));
    await expect(platform.launchTool('quarn')).rejects.toBe('quarn is not installed');
    await expect(platform.deriveShowcaseAssets('/x.qrn')).rejects.toBe('quarn is not installed');
  });

  it('install and upload always pass a channel; progress reaches the callback in order', async () => {
    const { platform, calls } = fakeIpc((command, args) => {
      const channel = args.onProgress as FakeChannel;
      if (command === 'install_tool') {
        channel.onmessage?.({ phase: 'downloading', receivedBytes: 0, totalBytes: 10 });
        channel.onmessage?.({ phase: 'extracting', receivedBytes: 10, totalBytes: 10 });
        return { slug: 'quarn', version: '1.1.0', entry: 'bin/quarn', installedAt: '2025-01-01T00:00:00Z' };
      }
      channel.onmessage?.({ sentBytes: 5, totalBytes: 5 });
      return null;
    });
    const request = { slug: 'quarn', version: '1.1.0', url: 'http://h/q.zip', sha256: 'ab' };
    await expect(platform.installTool(request)).resolves.toMatchObject({ entry: 'bin/quarn' });
    const seen: unknown[] = [];
    await platform.installTool(request, (progress) => seen.push(progress.phase));
    const sent: number[] = [];
    await platform.uploadFile({ path: '/m.glb', url: 'http://h/u', contentType: 'model/gltf-binary' }, (p) => sent.push(p.sentBytes));
    expect(seen).toEqual(['downloading', 'extracting']);
    expect(sent).toEqual([5]);
    const [install, , upload] = calls;
    expect(install.args).toEqual({ ...request, onProgress: expect.any(FakeChannel) });
    expect((install.args.onProgress as FakeChannel).onmessage).toBeUndefined();
    expect(upload.args).toEqual({ path: '/m.glb', url: 'http://h/u', contentType: 'model/gltf-binary', onProgress: expect.any(FakeChannel) });
  });

  it('asks the dialog for one file under the fixed filter name and normalises the answer', async () => {
    const answers: unknown[] = ['/home/me/a.qrn', null, 42];
    const { platform, calls } = fakeIpc(() => answers.shift());
    const options = { extensions: ['glb', 'gltf'], title: 'Choose a model' };
    await expect(platform.pickFile(options)).resolves.toBe('/home/me/a.qrn');
    await expect(platform.pickFile(options)).resolves.toBeNull();
    await expect(platform.pickFile(options)).resolves.toBeNull();
    expect(calls[0]).toEqual({
      command: 'plugin:dialog|open',
      args: {
        options: {
          multiple: false,
          directory: false,
          title: 'Choose a model',
          filters: [{ name: 'Quarn scene', extensions: ['glb', 'gltf'] }],
        },
      },
    });
  });

  it('the update check never rejects', async () => {
    const answers: (() => unknown)[] = [
      () => null,
      () => ({ version: '0.2.0', currentVersion: '0.1.9', body: 'notes' }),
      () => Promise.reject('error sending request for url (http://127.0.0.1:9/latest.json)'),
      () => Promise.reject(new Error('bad manifest')),
    ];
    const { platform } = fakeIpc(() => answers.shift()!());
    await expect(platform.checkForUpdates()).resolves.toEqual({ status: 'up-to-date' });
    await expect(platform.checkForUpdates()).resolves.toEqual({ status: 'available', version: '0.2.0' });
    await expect(platform.checkForUpdates()).resolves.toEqual({
      status: 'error',
      message: 'error sending request for url (http://127.0.0.1:9/latest.json)',
    });
    await expect(platform.checkForUpdates()).resolves.toEqual({ status: 'error', message: 'bad manifest' });
  });
});

describe('platform selection', () => {
  it('picks the desktop only when the shell property is present', () => {
    expect(isDesktopShell({})).toBe(false);
    expect(selectPlatform({})).toBe(mockPlatform);
    expect(selectPlatform({}).kind).toBe('mock');
    const shell = { __BRASSMOOR_IPC__: fakeIpc().ipc };
    expect(isDesktopShell(shell)).toBe(true);
    expect(selectPlatform(shell).kind).toBe('desktop');
  });

  it('in the test page (no shell) the active platform is the mock', async () => {
    const { activePlatform } = await import('./active-platform');
    expect(activePlatform).toBe(mockPlatform);
  });
});

describe('derive failure texts', () => {
  const desktop = fakeIpc().platform;
  it.each<[string, unknown, string | null, string | null]>([
    ['an error object', new Error('quarn is not installed'), null, 'quarn is not installed'],
    ['the backend text', 'quarn exited with status 3: bad scene', null, null],
  ])('%s: the desktop shows none of its own, the mock shows its error objects', (_name, failure, onDesktop, onMock) => {
    expect(desktop.deriveFailureMessage(failure)).toBe(onDesktop);
    expect(mockPlatform.deriveFailureMessage(failure)).toBe(onMock);
  });
});

describe('desktop httpFetch', () => {
  const base64 = (text: string) => btoa(text);

  /** A shell HTTP service holding one response whose body comes in the given chunks. */
  function httpService(options: { status?: number; chunks?: string[]; hold?: Promise<void>; refuse?: string } = {}) {
    const chunks = [...(options.chunks ?? ['{"ok":', 'true}'])];
    return fakeIpc(async (command) => {
      switch (command) {
        case 'plugin:http|fetch':
          if (options.refuse) throw options.refuse;
          return 7;
        case 'plugin:http|fetch_send':
          await options.hold;
          return {
            status: options.status ?? 200,
            statusText: 'OK',
            url: 'http://localhost:3001/api/x',
            headers: [['content-type', 'application/json'], ['x-multi', 'a'], ['x-multi', 'b']],
            rid: 8,
          };
        case 'plugin:http|fetch_read_body': {
          const next = chunks.shift();
          return next === undefined ? { chunk: '', done: true } : { chunk: base64(next), done: false };
        }
        default:
          return null;
      }
    });
  }

  it('opens, sends and reads the body following the shell protocol', async () => {
    const { platform, calls } = httpService();
    const response = await platform.httpFetch('http://localhost:3001/api/x', {
      method: 'post',
      headers: { accept: 'application/json', 'content-type': 'application/json' },
      body: '{"name":"Zoë"}',
    });
    expect(response).toMatchObject({ ok: true, status: 200, statusText: 'OK', url: 'http://localhost:3001/api/x' });
    expect(response.headers.get('content-type')).toBe('application/json');
    expect(response.headers.get('x-multi')).toBe('a, b');
    await expect(response.json()).resolves.toEqual({ ok: true });
    await expect(response.text()).rejects.toThrow(TypeError);

    expect(calls[0]).toEqual({
      command: 'plugin:http|fetch',
      args: {
        method: 'POST',
        url: 'http://localhost:3001/api/x',
        headers: [
          ['accept', 'application/json'],
          ['content-type', 'application/json'],
        ],
        body: Array.from(new TextEncoder().encode('{"name":"Zoë"}')),
      },
    });
    expect(calls.slice(1).map((c) => [c.command, c.args.rid])).toEqual([
      ['plugin:http|fetch_send', 7],
      ['plugin:http|fetch_read_body', 8],
      ['plugin:http|fetch_read_body', 8],
      ['plugin:http|fetch_read_body', 8],
    ]);
  });

  it('decodes multi-byte characters split across chunks', async () => {
    const bytes = new TextEncoder().encode('Zoë ✓');
    const binary = (part: Uint8Array) => btoa(String.fromCharCode(...part));
    let reads = 0;
    const { platform } = fakeIpc(async (command) => {
      if (command === 'plugin:http|fetch') return 1;
      if (command === 'plugin:http|fetch_send') return { status: 200, statusText: '', url: '', headers: [], rid: 2 };
      reads += 1;
      if (reads === 1) return { chunk: binary(bytes.slice(0, 3)), done: false };
      return { chunk: binary(bytes.slice(3)), done: true };
    });
    const response = await platform.httpFetch('http://localhost:3001/x');
    await expect(response.text()).resolves.toBe('Zoë ✓');
  });

  it('resolves an HTTP error status like any response; a GET sends no body', async () => {
    const { platform, calls } = httpService({ status: 401, chunks: ['{"error":{"code":"unauthorized"}}'] });
    const response = await platform.httpFetch('http://localhost:3001/api/auth/me');
    expect(response.ok).toBe(false);
    expect(response.status).toBe(401);
    expect(calls[0].args).toMatchObject({ method: 'GET', headers: [], body: null });
  });

  it('rejects with the shell text when the request is refused', async () => {
    const refusal = 'url not allowed on the configured scope: http://evil.test/';
    const { platform } = httpService({ refuse: refusal });
    await expect(platform.httpFetch('http://evil.test/')).rejects.toBe(refusal);
  });

  it('an already fired signal rejects at once without calling the shell', async () => {
    const { platform, calls } = httpService();
    const controller = new AbortController();
    controller.abort();
    await expect(platform.httpFetch('http://localhost:3001/x', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(calls).toHaveLength(0);
  });

  it('aborting before the headers cancels the request and rejects with an AbortError', async () => {
    let release!: () => void;
    const hold = new Promise<void>((resolve) => (release = resolve));
    const { platform, calls } = httpService({ hold });
    const controller = new AbortController();
    const pending = platform.httpFetch('http://localhost:3001/x', { signal: controller.signal });
    await vi.waitFor(() => expect(calls.map((c) => c.command)).toContain('plugin:http|fetch_send'));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls).toContainEqual({ command: 'plugin:http|fetch_cancel', args: { rid: 7 } });
    // The answer that still arrives is dropped along with its body.
    release();
    await vi.waitFor(() => expect(calls).toContainEqual({ command: 'plugin:http|fetch_cancel_body', args: { rid: 8 } }));
  });

  it('aborting after the headers cancels the body and fails its reading', async () => {
    const { platform, calls } = httpService();
    const controller = new AbortController();
    const response = await platform.httpFetch('http://localhost:3001/x', { signal: controller.signal });
    controller.abort();
    await expect(response.text()).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls).toContainEqual({ command: 'plugin:http|fetch_cancel_body', args: { rid: 8 } });
  });

  it('an abort after the body was read changes nothing', async () => {
    const { platform, calls } = httpService();
    const controller = new AbortController();
    const response = await platform.httpFetch('http://localhost:3001/x', { signal: controller.signal });
    await response.text();
    controller.abort();
    expect(calls.map((c) => c.command)).not.toContain('plugin:http|fetch_cancel_body');
  });

  it('a body read failure reaches the reader', async () => {
    const { platform } = fakeIpc(async (command) => {
      if (command === 'plugin:http|fetch') return 1;
      if (command === 'plugin:http|fetch_send') return { status: 200, statusText: '', url: '', headers: [], rid: 2 };
      throw 'connection reset while reading the body';
    });
    const response = await platform.httpFetch('http://localhost:3001/x');
    await expect(response.text()).rejects.toBe('connection reset while reading the body');
  });
});
