import { describe, expect, it, vi } from 'vitest';
import { demoShowcaseWeek, fetchShowcaseWeek, loadCurrentShowcaseWeek, type ManifestFetch } from './load-week';

const answer = (status: number, body: unknown): ManifestFetch =>
  vi.fn(async () => ({
    status,
    ok: status >= 200 && status < 300,
    json: async () => (typeof body === 'string' ? JSON.parse(body) : body),
  }));

const manifest = {
  version: 1,
  week: { weekStart: '2026-08-10' },
  baseUrl: 'https://cdn.test/w',
  entries: [{ submissionId: 's', rank: 1, title: 't', author: 'a', thumbnailKey: 't.png', glbKey: 'm.glb', qrnKey: 's.qrn' }],
};

describe('fetchShowcaseWeek', () => {
  it('reads a published week without credentials', async () => {
    const fetchImpl = answer(200, manifest);
    const week = await fetchShowcaseWeek('https://cdn.test/w/manifest.json', fetchImpl);
    expect(week?.entries[0].glbUrl).toBe('https://cdn.test/w/m.glb');
    expect(fetchImpl).toHaveBeenCalledWith('https://cdn.test/w/manifest.json', { credentials: 'omit' });
  });

  it('treats 404 as nothing published and other statuses as failures', async () => {
    await expect(fetchShowcaseWeek('https://cdn.test/m.json', answer(404, ''))).resolves.toBeNull();
    await expect(fetchShowcaseWeek('https://cdn.test/m.json', answer(500, ''))).rejects.toThrow('The showcase could not be loaded (HTTP 500)');
  });

  it('fails on bodies that are not JSON or not a readable manifest', async () => {
    await expect(fetchShowcaseWeek('https://cdn.test/m.json', answer(200, '<html>'))).rejects.toThrow(SyntaxError);
    await expect(fetchShowcaseWeek('https://cdn.test/m.json', answer(200, { ...manifest, version: '1' }))).rejects.toThrow(
      'This hub cannot read the published showcase manifest',
    );
  });
});

describe('loadCurrentShowcaseWeek', () => {
  it('follows the pointer and refuses an answer without one', async () => {
    const week = await loadCurrentShowcaseWeek(
      { getShowcaseManifestPointer: async () => ({ manifestUrl: 'https://cdn.test/m.json' }) },
      answer(200, manifest),
    );
    expect(week?.entries).toHaveLength(1);
    await expect(loadCurrentShowcaseWeek({ getShowcaseManifestPointer: async () => null })).rejects.toThrow(
      "The hub did not say where this week's showcase is published",
    );
  });
});

describe('demoShowcaseWeek', () => {
  it('turns the sample top models into a week of sample files', async () => {
    const week = await demoShowcaseWeek({
      getTopModels: async () => [{ id: 'model-a', rank: 1, name: 'A', author: 'x', thumbnail: 'data:a' }],
    });
    expect(week).toEqual({
      weekStart: '2026-08-10',
      publishedAt: '2026-08-10T00:00:00.000Z',
      entries: [
        {
          submissionId: 'model-a',
          rank: 1,
          title: 'A',
          author: 'x',
          thumbnailUrl: 'data:a',
          glbUrl: '/fixtures/showcase/model.glb',
          qrnUrl: '/fixtures/showcase/scene.qrn',
          glbSizeBytes: 0,
          qrnSizeBytes: 0,
        },
      ],
    });
  });
});
