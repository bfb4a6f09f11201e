import { describe, expect, it, vi } from 'vitest';
import {
  isValidShowcaseTitle,
  promoteBlockReason,
  promoteToShowcase,
  titleFromScenePath,
  uploadKindLabel,
  uploadPercent,
  type PromoteProgress,
} from './promote-showcase';
import type { UploadTarget } from '../../api/hub-types';

describe('promote rules', () => {
  it.each([
    ['C:\\Users\\ana\\My Scene.QRN', 'My Scene'],
    ['/home/ana/scenes/robot.qrn', 'robot'],
    ['mixed/dir\\name.qrn.qrn', 'name.qrn'],
    ['plain', 'plain'],
    [`/x/${'a'.repeat(100)}.qrn`, 'a'.repeat(80)],
  ])('titleFromScenePath(%s) is %s', (path, title) => {
    expect(titleFromScenePath(path)).toBe(title);
  });

  it.each([
    ['', false],
    ['   ', false],
    ['  ok  ', true],
    ['a'.repeat(80), true],
    [` ${'a'.repeat(80)} `, true],
    ['a'.repeat(81), false],
  ])('isValidShowcaseTitle(%j) is %s', (title, valid) => {
    expect(isValidShowcaseTitle(title)).toBe(valid);
  });

  it.each([
    [null, 0],
    [{ kind: 'qrn', sentBytes: 5, totalBytes: 0 }, 0],
    [{ kind: 'qrn', sentBytes: 1, totalBytes: 200 }, 1], // 0.5 rounds up
    [{ kind: 'qrn', sentBytes: 1, totalBytes: 3 }, 33],
    [{ kind: 'qrn', sentBytes: 300, totalBytes: 200 }, 100],
  ])('uploadPercent(%j) is %i', (progress, pct) => {
    expect(uploadPercent(progress)).toBe(pct);
  });

  it('labels kinds and explains why promoting is blocked', () => {
    expect([uploadKindLabel('qrn'), uploadKindLabel('glb'), uploadKindLabel('thumbnail'), uploadKindLabel('other')]).toEqual([
      'scene source',
      '3D model',
      'thumbnail',
      'other',
    ]);
    expect(uploadKindLabel('constructor')).toBe('constructor');
    expect(promoteBlockReason(true, true)).toBe('Sign in to promote your work to the showcase.');
    expect(promoteBlockReason(false, true)).toBeNull();
    expect(promoteBlockReason(false, false)).toBe(
      'Install Quarn to promote a model: it exports the 3D model and thumbnail from your scene.',
    );
  });
});

describe('promoteToShowcase', () => {
  const assets = {
    qrn: { path: '/d/scene.qrn', sizeBytes: 11 },
    glb: { path: '/d/model.glb', sizeBytes: 22 },
    thumbnail: { path: '/d/thumbnail.png', sizeBytes: 33 },
  };
  const target = (kind: string, sizeBytes: number): UploadTarget => ({
    kind,
    url: `https://up.test/${kind}`,
    contentType: `type/${kind}`,
    sizeBytes,
  });

  function setup(targets: UploadTarget[], failOn?: string) {
    const calls: string[] = [];
    const platform = {
      uploadFile: vi.fn(async (request: { path: string; url: string; contentType: string }, onProgress?: (p: { sentBytes: number; totalBytes: number }) => void) => {
        calls.push(`upload ${request.path} ${request.url} ${request.contentType}`);
        if (request.url.endsWith(failOn ?? '\0')) throw 'upload failed: HTTP 500';
        onProgress?.({ sentBytes: 0, totalBytes: 1 });
        onProgress?.({ sentBytes: 7, totalBytes: 1 });
      }),
    };
    const client = {
      createShowcaseUpload: vi.fn(async (sizes: { qrn: number; glb: number; thumbnail: number }) => {
        calls.push(`reserve ${sizes.qrn} ${sizes.glb} ${sizes.thumbnail}`);
        return { uploadId: 'up-1', targets };
      }),
      createShowcaseSubmission: vi.fn(async (uploadId: string, title: string) => {
        calls.push(`submit ${uploadId} ${title}`);
        return { submission: { id: 's1', title: `${title}!`, createdAt: '2026-08-10T00:00:00Z', status: 'PENDING' as const } };
      }),
    };
    return { calls, platform, client };
  }

  it('uploads in the order of the reservation and sums progress over the hub sizes', async () => {
    const { calls, platform, client } = setup([target('thumbnail', 100), target('glb', 300), target('qrn', 600)]);
    const progress: PromoteProgress[] = [];
    const submission = await promoteToShowcase(platform, client, assets, 'Robot', (p) => progress.push(p));
    expect(submission.title).toBe('Robot!');
    expect(calls).toEqual([
      'reserve 11 22 33',
      'upload /d/thumbnail.png https://up.test/thumbnail type/thumbnail',
      'upload /d/model.glb https://up.test/glb type/glb',
      'upload /d/scene.qrn https://up.test/qrn type/qrn',
      'submit up-1 Robot',
    ]);
    const ends = progress.filter((_, i) => i % 3 === 2);
    expect(ends.map((p) => [p.kind, uploadPercent(p)])).toEqual([
      ['thumbnail', 10],
      ['glb', 40],
      ['qrn', 100],
    ]);
    // Reports during an upload add the upload's own bytes to what is done.
    expect(progress[3]).toEqual({ kind: 'glb', sentBytes: 100, totalBytes: 1000 });
    expect(progress[4]).toEqual({ kind: 'glb', sentBytes: 107, totalBytes: 1000 });
  });

  it('shows 0 % throughout when the reservation sizes sum to 0', async () => {
    const { platform, client } = setup([target('qrn', 0), target('glb', 0), target('thumbnail', 0)]);
    const progress: PromoteProgress[] = [];
    await promoteToShowcase(platform, client, assets, 'T', (p) => progress.push(p));
    expect(progress.every((p) => uploadPercent(p) === 0)).toBe(true);
  });

  it('stops at the first failure without uploading later targets or submitting', async () => {
    const { calls, platform, client } = setup([target('qrn', 1), target('glb', 1), target('thumbnail', 1)], 'glb');
    await expect(promoteToShowcase(platform, client, assets, 'T')).rejects.toBe('upload failed: HTTP 500');
    expect(calls.filter((c) => c.startsWith('upload'))).toHaveLength(2);
    expect(client.createShowcaseSubmission).not.toHaveBeenCalled();
  });

  it('fails before uploading a target of an unknown kind', async () => {
    const { platform, client } = setup([target('qrn', 1), target('video', 1)]);
    await expect(promoteToShowcase(platform, client, assets, 'T')).rejects.toThrow('video');
    expect(platform.uploadFile).toHaveBeenCalledTimes(1);
  });
});
