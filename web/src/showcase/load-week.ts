import { requireWebUrl } from '../api/web-url';
import { parseShowcaseManifest, toShowcaseWeek, type ShowcaseEntry, type ShowcaseWeek, type TopModel } from './manifest';

export type ManifestFetch = (url: string, init: RequestInit) => Promise<Pick<Response, 'status' | 'ok' | 'json'>>;

export async function fetchShowcaseWeek(
  manifestUrl: string,
  fetchImpl: ManifestFetch = (url, init) => fetch(url, init),
): Promise<ShowcaseWeek | null> {
  requireWebUrl(manifestUrl, "The address of this week's showcase");
  // The published manifest is a public file: the web view fetches it itself, with no credentials.
  const response = await fetchImpl(manifestUrl, { credentials: 'omit' });
  if (response.status === 404) return null;
  if (response.status < 200 || response.status > 299) {
    throw new Error(`The showcase could not be loaded (HTTP ${response.status})`);
  }
  const body: unknown = await response.json();
  const manifest = parseShowcaseManifest(body);
  if (!manifest) throw new Error('This hub cannot read the published showcase manifest');
  // Every picture, model and scene address is made from the base: it decides their scheme.
  requireWebUrl(manifest.baseUrl, "The address of this week's showcase files");
  return toShowcaseWeek(manifest);
}

export interface ManifestPointerSource {
  getShowcaseManifestPointer(): Promise<{ manifestUrl: string } | null>;
}

export async function loadCurrentShowcaseWeek(
  client: ManifestPointerSource,
  fetchImpl?: ManifestFetch,
): Promise<ShowcaseWeek | null> {
  const pointer = await client.getShowcaseManifestPointer();
  const manifestUrl = pointer?.manifestUrl;
  if (typeof manifestUrl !== 'string' || manifestUrl === '') {
    throw new Error("The hub did not say where this week's showcase is published");
  }
  return fetchShowcaseWeek(manifestUrl, fetchImpl);
}

export interface TopModelSource {
  getTopModels(): Promise<TopModel[]>;
}

export const demoModelUrl = '/fixtures/showcase/model.glb';
export const demoSceneUrl = '/fixtures/showcase/scene.qrn';

export async function demoShowcaseWeek(source: TopModelSource): Promise<ShowcaseWeek> {
  const models = await source.getTopModels();
  const entries: ShowcaseEntry[] = models.map((model) => ({
    submissionId: model.id,
    rank: model.rank,
    title: model.name,
    author: model.author,
    thumbnailUrl: model.thumbnail,
    glbUrl: demoModelUrl,
    qrnUrl: demoSceneUrl,
    glbSizeBytes: 0,
    qrnSizeBytes: 0,
  }));
  return { weekStart: '2026-08-10', publishedAt: '2026-08-10T00:00:00.000Z', entries };
}
