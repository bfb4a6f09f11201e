import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mockPlatform } from '../../platform/mock';
import { InstallsStore } from '../../stores/installs-store';
import { storesWrapper } from '../../stores/stores-wrapper';
import type { ShowcaseEntry } from '../../showcase/manifest';
import type { ShowcaseSubmission } from '../../api/hub-types';
import { ApiNetworkError } from '../../api/api-errors';
import { showcaseSceneFileName } from './scene-file-name';
import { ViewerModal } from './viewer-modal';
import { MySubmissions } from './my-submissions';

afterEach(cleanup);

vi.mock('../../viewer/glb-viewer', () => ({
  GlbViewer: ({ url, label }: { url: string; label: string }) => (
    <div data-testid="glb-viewer" data-url={url} aria-label={`3D preview of ${label}`} />
  ),
}));

describe('showcaseSceneFileName', () => {
  it.each([
    ['sub 1/2', 'sub-1-2.qrn'],
    ['abc_DEF-09', 'abc_DEF-09.qrn'],
    ['', '.qrn'],
    ['\u{1F600}é', '---.qrn'], // one hyphen per UTF-16 code unit
  ])('%j gives %s', (id, name) => {
    expect(showcaseSceneFileName(id)).toBe(name);
  });
});

const entry = (over: Partial<ShowcaseEntry> = {}): ShowcaseEntry => ({
  submissionId: 'sub 1/2',
  rank: 1,
  title: 'Robot',
  author: 'ana',
  thumbnailUrl: '/t.png',
  glbUrl: '/m.glb',
  qrnUrl: 'https://cdn.test/s.qrn',
  glbSizeBytes: 0,
  qrnSizeBytes: 0,
  ...over,
});

function installs(withQuarn: boolean) {
  const store = new InstallsStore({
    platform: {
      listInstalledTools: async () =>
        withQuarn ? [{ slug: 'quarn', version: '1', entry: 'q', installedAt: '2026-08-10T00:00:00Z' }] : [],
      installTool: vi.fn(),
      launchTool: vi.fn(),
    },
    planDownload: vi.fn(),
  });
  return store;
}

describe('ViewerModal', () => {
  it('downloads the scene and opens it in Quarn, sending no expected size for 0', async () => {
    const store = installs(true);
    await store.refresh();
    const platform = {
      downloadShowcaseFile: vi.fn(async () => '/cache/showcase-downloads/sub-1-2.qrn'),
      launchTool: vi.fn(async () => {}),
    };
    render(<ViewerModal entry={entry()} onClose={() => {}} />, {
      wrapper: storesWrapper({ installs: store, platform: { ...mockPlatform, ...platform } }),
    });
    expect(screen.getByRole('dialog', { name: 'Robot' })).toBeInTheDocument();
    expect(await screen.findByTestId('glb-viewer')).toHaveAttribute('data-url', '/m.glb');
    fireEvent.click(screen.getByTestId('open-in-quarn'));
    expect(screen.getByTestId('open-in-quarn')).toHaveTextContent('Opening...');
    expect(screen.getByTestId('open-in-quarn')).toBeDisabled();
    await waitFor(() => expect(screen.getByTestId('open-in-quarn')).toHaveTextContent('Open in Quarn'));
    expect(platform.downloadShowcaseFile).toHaveBeenCalledWith({ url: 'https://cdn.test/s.qrn', fileName: 'sub-1-2.qrn' });
    expect(platform.launchTool).toHaveBeenCalledWith('quarn', '/cache/showcase-downloads/sub-1-2.qrn');
  });

  it('shows a failed download in the footer and lets it be tried again', async () => {
    const store = installs(true);
    await store.refresh();
    const platform = {
      downloadShowcaseFile: vi.fn(async () => {
        throw 'download size mismatch: expected 5 bytes, got 4';
      }),
      launchTool: vi.fn(async () => {}),
    };
    render(<ViewerModal entry={entry({ qrnSizeBytes: 5 })} onClose={() => {}} />, {
      wrapper: storesWrapper({ installs: store, platform: { ...mockPlatform, ...platform } }),
    });
    fireEvent.click(screen.getByTestId('open-in-quarn'));
    expect(await screen.findByTestId('viewer-open-error')).toHaveTextContent('download size mismatch: expected 5 bytes, got 4');
    expect(platform.downloadShowcaseFile).toHaveBeenCalledWith(expect.objectContaining({ expectedBytes: 5 }));
    expect(platform.launchTool).not.toHaveBeenCalled();
    expect(screen.getByTestId('open-in-quarn')).toBeEnabled();
  });

  it('asks for a Quarn install when there is none', async () => {
    render(<ViewerModal entry={entry()} onClose={() => {}} />, { wrapper: storesWrapper({ installs: installs(false) }) });
    expect(screen.getByTestId('open-in-quarn-unavailable')).toHaveTextContent("Install Quarn to open this model's source");
    expect(screen.queryByTestId('open-in-quarn')).toBeNull();
    expect(await screen.findByTestId('glb-viewer')).toBeInTheDocument();
  });
});

describe('MySubmissions', () => {
  const submissions: ShowcaseSubmission[] = [
    { id: 'a', title: 'First', createdAt: '2026-08-10T10:00:00Z', status: 'PENDING' },
    { id: 'b', title: 'Second', createdAt: 'garbled', status: 'APPROVED', reviewNote: '' },
    { id: 'c', title: 'Third', createdAt: '2026-08-11T10:00:00Z', status: 'REJECTED', reviewNote: 'Needs a cleaner mesh.' },
  ];

  it('lists submissions in order with their chips and notes', async () => {
    render(<MySubmissions source={{ listShowcaseSubmissions: async () => ({ submissions }) }} />);
    expect(screen.getByText('Loading your submissions...')).toBeInTheDocument();
    const list = await screen.findByTestId('my-submissions');
    expect([...list.querySelectorAll('li')].map((li) => li.dataset.testid)).toEqual(['submission-a', 'submission-b', 'submission-c']);
    expect(screen.getByTestId('submission-status-a')).toHaveTextContent('In review');
    expect(screen.getByTestId('submission-status-b')).toHaveTextContent('Approved');
    expect(screen.getByTestId('submission-status-c')).toHaveTextContent('Not accepted');
    expect(screen.getByTestId('submission-b')).toHaveTextContent('Submitted garbled');
    expect(screen.getByTestId('submission-c')).toHaveTextContent('Needs a cleaner mesh.');
    expect(screen.getByTestId('submission-b').querySelectorAll('p')).toHaveLength(2);
  });

  it('shows the empty list and failures as text', async () => {
    const { unmount } = render(<MySubmissions source={{ listShowcaseSubmissions: async () => ({ submissions: [] }) }} />);
    expect(await screen.findByTestId('my-submissions-empty')).toHaveTextContent('You have not promoted anything yet.');
    unmount();
    render(
      <MySubmissions
        source={{
          listShowcaseSubmissions: async () => {
            throw new ApiNetworkError('Could not reach the Brassmoor API (/api/showcase/submissions)', null);
          },
        }}
      />,
    );
    expect(await screen.findByTestId('my-submissions-error')).toHaveTextContent(
      'Cannot reach the Brassmoor API. Check your connection and try again.',
    );
  });

  it('drops an answer that arrives after it was removed', async () => {
    let answer!: (value: { submissions: ShowcaseSubmission[] }) => void;
    const { unmount } = render(
      <MySubmissions source={{ listShowcaseSubmissions: () => new Promise((resolve) => (answer = resolve)) }} />,
    );
    unmount();
    await act(async () => answer({ submissions }));
    expect(screen.queryByTestId('my-submissions')).toBeNull();
  });
});
