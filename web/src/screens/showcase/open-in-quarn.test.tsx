// A tool is started one way: a failed launch reads the same in the viewer's footer as on the
// tool card, and the viewer's launch leaves the installs store's jobs alone.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mockPlatform } from '../../platform/mock';
import { InstallsStore } from '../../stores/installs-store';
import { storesWrapper } from '../../stores/stores-wrapper';
import type { ShowcaseEntry } from '../../showcase/manifest';
import { ViewerModal } from './viewer-modal';

afterEach(cleanup);

vi.mock('../../viewer/glb-viewer', () => ({ GlbViewer: () => <div data-testid="glb-viewer" /> }));

const entry: ShowcaseEntry = {
  submissionId: 'sub-1',
  rank: 1,
  title: 'Robot',
  author: 'ana',
  thumbnailUrl: '/t.png',
  glbUrl: '/m.glb',
  qrnUrl: 'https://cdn.test/s.qrn',
  glbSizeBytes: 0,
  qrnSizeBytes: 0,
};

describe('launching a tool', () => {
  it.each([
    ['the backend refusal as plain text', 'quarn is not installed', 'quarn is not installed'],
    ['an error object', new Error('quarn could not be started'), 'quarn could not be started'],
  ])('shows %s alike in the viewer and on the card', async (_what, failure, text) => {
    const launchTool = vi.fn(async (_slug: string, _path?: string | null) => {
      throw failure;
    });
    const platform = {
      ...mockPlatform,
      listInstalledTools: async () => [{ slug: 'quarn', version: '1', entry: 'q', installedAt: '2026-08-10T00:00:00Z' }],
      downloadShowcaseFile: async () => '/cache/showcase-downloads/sub-1.qrn',
      launchTool,
    };
    const installs = new InstallsStore({ platform, planDownload: vi.fn() });
    await installs.refresh();
    render(<ViewerModal entry={entry} onClose={() => {}} />, { wrapper: storesWrapper({ installs, platform }) });

    fireEvent.click(screen.getByTestId('open-in-quarn'));
    expect(await screen.findByTestId('viewer-open-error')).toHaveTextContent(text);
    expect(launchTool).toHaveBeenLastCalledWith('quarn', '/cache/showcase-downloads/sub-1.qrn');
    expect(screen.getByTestId('open-in-quarn')).toBeEnabled();
    expect(installs.getState().jobs.size).toBe(0);

    await installs.launch('quarn');
    expect(launchTool).toHaveBeenLastCalledWith('quarn');
    expect(installs.getState().jobs.get('quarn')).toEqual({ status: 'error', message: text });
  });
});
