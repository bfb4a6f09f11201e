import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/api-errors';
import type { UploadProgress } from '../../platform/platform';
import { mockPlatform } from '../../platform/mock';
import { storesWrapper } from '../../stores/stores-wrapper';
import { PromoteModal, type PromotePlatformSlice } from './promote-modal';
import type { PromoteClient } from './promote-showcase';

afterEach(cleanup);

const assets = {
  qrn: { path: '/scenes/My Scene.QRN', sizeBytes: 100 },
  glb: { path: '/cache/model.glb', sizeBytes: 2048 },
  thumbnail: { path: '/cache/thumbnail.png', sizeBytes: 1048576 },
};

function setup(paths: Array<string | null> = ['/scenes/My Scene.QRN']) {
  const uploads: Array<() => void> = [];
  const platform = {
    pickFile: vi.fn(async () => paths.shift() ?? null),
    deriveShowcaseAssets: vi.fn(async (path: string) => ({ ...assets, qrn: { ...assets.qrn, path } })),
    deriveFailureMessage: mockPlatform.deriveFailureMessage,
    fileImageSrc: vi.fn(async (path: string) => `data:image/png;base64,${path.length}`),
    uploadFile: vi.fn(
      (_req: { path: string; url: string; contentType: string }, onProgress?: (p: UploadProgress) => void) =>
        new Promise<void>((resolve) => {
          onProgress?.({ sentBytes: 0, totalBytes: 1 });
          uploads.push(resolve);
        }),
    ),
  } satisfies PromotePlatformSlice;
  const client = {
    createShowcaseUpload: vi.fn(async () => ({
      uploadId: 'u1',
      targets: [
        { kind: 'thumbnail', url: 'https://up/t', contentType: 'image/png', sizeBytes: 100 },
        { kind: 'glb', url: 'https://up/g', contentType: 'model/gltf-binary', sizeBytes: 300 },
        { kind: 'qrn', url: 'https://up/q', contentType: 'application/octet-stream', sizeBytes: 600 },
      ],
    })),
    createShowcaseSubmission: vi.fn(async (_id: string, title: string) => ({
      submission: { id: 's1', title, createdAt: '2026-08-10T00:00:00Z', status: 'PENDING' as const },
    })),
  } satisfies PromoteClient;
  const onClose = vi.fn();
  const onDone = vi.fn();
  render(<PromoteModal onClose={onClose} client={client} onDone={onDone} />, {
    wrapper: storesWrapper({ platform: { ...mockPlatform, ...platform } }),
  });
  const finishUpload = async () => {
    await waitFor(() => expect(uploads.length).toBeGreaterThan(0));
    uploads.shift()!();
  };
  return { platform, client, onClose, onDone, finishUpload };
}

describe('PromoteModal', () => {
  it('goes from choosing to derive to upload to Done', async () => {
    const t = setup();
    expect(screen.getByRole('dialog', { name: 'Promote to Showcase' })).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('promote-choose'));
    expect(await screen.findByTestId('promote-title')).toHaveValue('My Scene');
    expect(t.platform.pickFile).toHaveBeenCalledWith({ extensions: ['qrn'], title: 'Choose a Quarn scene to promote' });
    expect(t.platform.fileImageSrc).toHaveBeenCalledWith('/cache/thumbnail.png', 'image/png');
    expect(screen.getByTestId('promote-thumbnail')).toHaveAttribute('alt', 'Thumbnail rendered by Quarn');
    expect(screen.getByText('100 B')).toBeInTheDocument();
    expect(screen.getByText('2 KB')).toBeInTheDocument();
    expect(screen.getByText('1.0 MB')).toBeInTheDocument();

    fireEvent.change(screen.getByTestId('promote-title'), { target: { value: '  Robot  ' } });
    fireEvent.click(screen.getByTestId('promote-submit'));
    expect(screen.getByTestId('promote-submit')).toHaveTextContent('Submitting...');
    expect(screen.getByTestId('promote-title')).toBeDisabled();
    await waitFor(() => expect(screen.getByTestId('promote-progress')).toHaveTextContent('Uploading thumbnail - 0%'));
    await t.finishUpload();
    await waitFor(() => expect(screen.getByTestId('promote-progress')).toHaveTextContent('Uploading 3D model - 10%'));
    await t.finishUpload();
    await waitFor(() => expect(screen.getByTestId('promote-progress')).toHaveTextContent('Uploading scene source - 40%'));
    await t.finishUpload();
    expect(await screen.findByTestId('promote-success')).toHaveTextContent('Robot is in the review queue.');
    expect(t.client.createShowcaseSubmission).toHaveBeenCalledWith('u1', 'Robot');
    fireEvent.click(screen.getByTestId('promote-done'));
    expect(t.onDone).toHaveBeenCalledTimes(1);
    expect(t.onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps an edited title when another scene is chosen and ignores a cancelled picker', async () => {
    setup(['/a/First.qrn', null, '/b/Second.qrn']);
    fireEvent.click(screen.getByTestId('promote-choose'));
    const title = await screen.findByTestId('promote-title');
    fireEvent.change(title, { target: { value: 'Mine' } });
    fireEvent.click(screen.getByText('Choose a different scene')); // cancelled
    await waitFor(() => expect(screen.getByTestId('promote-title')).toHaveValue('Mine'));
    fireEvent.click(screen.getByText('Choose a different scene'));
    await waitFor(() => expect(screen.getByTestId('promote-title')).toHaveValue('Mine'));
    fireEvent.change(screen.getByTestId('promote-title'), { target: { value: '   ' } });
    expect(screen.getByTestId('promote-submit')).toBeDisabled();
  });

  it('shows derive failures by the rule for error objects and plain text', async () => {
    const t = setup(['/a/x.qrn', '/a/y.qrn']);
    t.platform.deriveShowcaseAssets.mockRejectedValueOnce(new Error('quarn is not installed'));
    fireEvent.click(screen.getByTestId('promote-choose'));
    expect(await screen.findByTestId('promote-derive-error')).toHaveTextContent('quarn is not installed');
    t.platform.deriveShowcaseAssets.mockRejectedValueOnce('quarn exited with status 3: bad scene');
    fireEvent.click(screen.getByTestId('promote-retry'));
    await waitFor(() => expect(screen.getByTestId('promote-derive-error')).toHaveTextContent('Quarn could not export this scene'));
  });

  it('shows upload failures and starts over with a new reservation', async () => {
    const t = setup();
    t.platform.fileImageSrc.mockRejectedValueOnce('no preview');
    fireEvent.click(screen.getByTestId('promote-choose'));
    await screen.findByTestId('promote-title');
    expect(screen.queryByTestId('promote-thumbnail')).toBeNull();
    t.client.createShowcaseUpload.mockRejectedValueOnce(new ApiError('file_too_large', 'The model is over 50 MB.', 413));
    fireEvent.click(screen.getByTestId('promote-submit'));
    expect(await screen.findByTestId('promote-upload-error')).toHaveTextContent('The model is over 50 MB.');
    t.platform.uploadFile.mockRejectedValueOnce('upload failed: HTTP 500');
    fireEvent.click(screen.getByTestId('promote-submit'));
    await waitFor(() => expect(screen.getByTestId('promote-upload-error')).toHaveTextContent('Something went wrong. Try again.'));
    expect(t.client.createShowcaseUpload).toHaveBeenCalledTimes(2);
  });
});
