import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchShowcaseWeek, loadCurrentShowcaseWeek } from '../showcase/load-week';
import type { ShowcaseEntry } from '../showcase/manifest';
import { InstallsStore } from '../stores/installs-store';
import { storesWrapper } from '../stores/stores-wrapper';
import { promoteToShowcase } from '../screens/promote/promote-showcase';
import { ViewerModal } from '../screens/showcase/viewer-modal';
import { isWebUrl } from './web-url';
import { mockPlatform } from '../platform/mock';

vi.mock('../viewer/glb-viewer', () => ({
  GlbViewer: ({ url }: { url: string }) => <div data-testid="glb-viewer" data-url={url} />,
}));

afterEach(cleanup);

const quarnInstalled = () =>
  new InstallsStore({
    platform: {
      listInstalledTools: async () => [{ slug: 'quarn', version: '1', entry: 'q', installedAt: '2026-08-10T00:00:00Z' }],
      installTool: vi.fn(),
      launchTool: vi.fn(),
    },
    planDownload: vi.fn(),
  });

const entry = (over: Partial<ShowcaseEntry>): ShowcaseEntry => ({
  submissionId: 's1',
  rank: 1,
  title: 'Robot',
  author: 'ana',
  thumbnailUrl: 'https://cdn.test/t.png',
  glbUrl: 'https://cdn.test/m.glb',
  qrnUrl: 'https://cdn.test/s.qrn',
  glbSizeBytes: 0,
  qrnSizeBytes: 0,
  ...over,
});

const assets = {
  qrn: { path: '/c/s.qrn', sizeBytes: 1 },
  glb: { path: '/c/m.glb', sizeBytes: 2 },
  thumbnail: { path: '/c/t.png', sizeBytes: 3 },
};

/** Each URL field the hub fills: where it is used, with what was loaded and what the user reads. */
type Outcome = { loads: number; shown: string };
const fields: [string, (bad: string) => Promise<Outcome>][] = [
  [
    'manifest URL',
    async (bad) => {
      const fetchImpl = vi.fn();
      const shown = await loadCurrentShowcaseWeek({ getShowcaseManifestPointer: async () => ({ manifestUrl: bad }) }, fetchImpl).catch(
        (failure: Error) => failure.message,
      );
      return { loads: fetchImpl.mock.calls.length, shown: String(shown) };
    },
  ],
  [
    'base URL',
    async (bad) => {
      const manifest = { version: 1, week: { weekStart: '2026-08-10' }, baseUrl: bad, entries: [] };
      const fetchImpl = vi.fn(async () => ({ status: 200, ok: true, json: async () => manifest }));
      const shown = await fetchShowcaseWeek('https://cdn.test/m.json', fetchImpl).catch((failure: Error) => failure.message);
      return { loads: fetchImpl.mock.calls.length - 1, shown: String(shown) };
    },
  ],
  [
    'download URL',
    async (bad) => {
      const installTool = vi.fn();
      const store = new InstallsStore({
        platform: { installTool, listInstalledTools: vi.fn(), launchTool: vi.fn() },
        planDownload: async () => ({ version: '1.0.0', url: bad, sha256: 'ab' }),
      });
      await store.install('quarn');
      const job = store.getState().jobs.get('quarn');
      return { loads: installTool.mock.calls.length, shown: job?.status === 'error' ? job.message : '' };
    },
  ],
  [
    'upload target',
    async (bad) => {
      const uploadFile = vi.fn(async () => {});
      const createShowcaseSubmission = vi.fn();
      const targets = [
        { kind: 'thumbnail', url: 'https://hub.test/up/t', contentType: 'image/png', sizeBytes: 3 },
        { kind: 'glb', url: bad, contentType: 'model/gltf-binary', sizeBytes: 2 },
      ];
      const shown = await promoteToShowcase(
        { uploadFile },
        { createShowcaseUpload: async () => ({ uploadId: 'up-1', targets }), createShowcaseSubmission },
        assets,
        'Robot',
      ).catch((failure: Error) => failure.message);
      return { loads: uploadFile.mock.calls.length + createShowcaseSubmission.mock.calls.length, shown: String(shown) };
    },
  ],
  [
    'model URL',
    async (bad) => {
      render(<ViewerModal entry={entry({ glbUrl: bad })} onClose={() => {}} />, { wrapper: storesWrapper({ installs: quarnInstalled() }) });
      const shown = (await screen.findByTestId('viewer-url-error')).textContent ?? '';
      return { loads: screen.queryAllByTestId('glb-viewer').length, shown };
    },
  ],
  [
    'scene URL',
    async (bad) => {
      const store = quarnInstalled();
      await store.refresh();
      const platform = { ...mockPlatform, downloadShowcaseFile: vi.fn(async () => '/c/s.qrn'), launchTool: vi.fn(async () => {}) };
      render(<ViewerModal entry={entry({ qrnUrl: bad })} onClose={() => {}} />, { wrapper: storesWrapper({ installs: store, platform }) });
      fireEvent.click(screen.getByTestId('open-in-quarn'));
      const shown = (await screen.findByTestId('viewer-open-error')).textContent ?? '';
      return { loads: platform.downloadShowcaseFile.mock.calls.length + platform.launchTool.mock.calls.length, shown };
    },
  ],
];

const schemes = ['javascript:alert(document.domain)//', 'file:///etc/passwd', 'data:application/json,{"version":1}'];

describe('hub URLs of another scheme than http or https', () => {
  it.each(fields.flatMap(([field, use]) => schemes.map((bad) => [field, bad.split(':')[0], bad, use] as const)))(
    '%s with %s: nothing loaded, a clear error where it is used',
    async (_field, _scheme, bad, use) => {
      const outcome = await use(bad);
      expect(outcome.loads).toBe(0);
      expect(outcome.shown).toMatch(/ is not an http or https address$/);
      expect(outcome.shown).not.toContain(bad);
    },
  );

  it.each([
    ['https://cdn.test/w/', true],
    ['HTTP://cdn.test', true],
    ['  javascript:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['//cdn.test/w', false],
    ['/fixtures/showcase/model.glb', false],
    ['', false],
  ])('isWebUrl(%j) is %s', (text, expected) => {
    expect(isWebUrl(text)).toBe(expected);
  });
});
