// The promote flow's rules and its upload sequence, kept free of React so they can be tested alone.

import type { AssetFile, Platform, ShowcaseAssets } from '../../platform/platform';
import type { ShowcaseSubmission, UploadReservation } from '../../api/hub-types';
import { requireWebUrl } from '../../api/web-url';

export interface PromoteProgress {
  kind: string;
  sentBytes: number;
  totalBytes: number;
}


// The slices of the platform bridge and the hub client that a promotion uses.
export type PromotePlatform = Pick<Platform, 'uploadFile'>;

export interface PromoteClient {
  createShowcaseUpload(sizes: { qrn: number; glb: number; thumbnail: number }): Promise<UploadReservation>;
  createShowcaseSubmission(uploadId: string, title: string): Promise<{ submission: ShowcaseSubmission }>;
}

export const maxTitleLength = 80;

export function promoteBlockReason(demo: boolean, quarnInstalled: boolean): string | null {
  if (demo) return 'Sign in to promote your work to the showcase.';
  if (quarnInstalled) return null;
  return 'Install Quarn to promote a model: it exports the 3D model and thumbnail from your scene.';
}

export function isValidShowcaseTitle(title: string): boolean {
  const length = title.trim().length;
  return length >= 1 && length <= maxTitleLength;
}

export function titleFromScenePath(path: string): string {
  const segments = path.split(/[\\/]/);
  const last = segments[segments.length - 1] ?? '';
  const name = last.toLowerCase().endsWith('.qrn') ? last.slice(0, -4) : last;
  return name.slice(0, maxTitleLength);
}

export function uploadPercent(progress: PromoteProgress | null | undefined): number {
  if (!progress || progress.totalBytes === 0) return 0;
  return Math.min(100, Math.floor((progress.sentBytes / progress.totalBytes) * 100 + 0.5));
}

export const uploadKindLabels: Readonly<Record<string, string>> = {
  qrn: 'scene source',
  glb: '3D model',
  thumbnail: 'thumbnail',
};

export function uploadKindLabel(kind: string): string {
  return Object.prototype.hasOwnProperty.call(uploadKindLabels, kind) ? uploadKindLabels[kind] : kind;
}

function assetForKind(assets: ShowcaseAssets, kind: string): AssetFile | null {
  if (kind === 'qrn' || kind === 'glb' || kind === 'thumbnail') return assets[kind];
  return null;
}

export async function promoteToShowcase(
  platform: PromotePlatform,
  client: PromoteClient,
  assets: ShowcaseAssets,
  title: string,
  onProgress?: (progress: PromoteProgress) => void,
): Promise<ShowcaseSubmission> {
  const reservation = await client.createShowcaseUpload({
    qrn: assets.qrn.sizeBytes,
    glb: assets.glb.sizeBytes,
    thumbnail: assets.thumbnail.sizeBytes,
  });
  // Every target is checked before the first upload, so a bad one sends nothing at all.
  for (const target of reservation.targets) requireWebUrl(target.url, 'An upload address the hub sent');
  // The hub's sizes, not ours, make the bar: they are what it will accept.
  const total = reservation.targets.reduce((sum, target) => sum + target.sizeBytes, 0);
  let done = 0;
  for (const target of reservation.targets) {
    const file = assetForKind(assets, target.kind);
    if (!file) throw new Error(`The hub asked for an unknown upload: ${target.kind}`);
    const base = done;
    await platform.uploadFile({ path: file.path, url: target.url, contentType: target.contentType }, (progress) => {
      onProgress?.({ kind: target.kind, sentBytes: base + progress.sentBytes, totalBytes: total });
    });
    done += target.sizeBytes;
    onProgress?.({ kind: target.kind, sentBytes: done, totalBytes: total });
  }
  const answer = await client.createShowcaseSubmission(reservation.uploadId, title);
  return answer.submission;
}
