import { describe, expect, it } from 'vitest';
import { isManifestEntry, parseShowcaseManifest, toShowcaseWeek, toTopModels } from './manifest';

const entry = (over: Record<string, unknown> = {}) => ({
  submissionId: 'sub-1',
  rank: 1,
  title: 'Model',
  author: 'ana',
  thumbnailKey: 'thumbs/1.png',
  glbKey: 'glb/1.glb',
  qrnKey: 'qrn/1.qrn',
  ...over,
});

const manifest = (over: Record<string, unknown> = {}) => ({
  version: 1,
  generatedAt: '2026-08-10T00:00:00Z',
  week: { weekStart: '2026-08-10', publishedAt: '2026-08-10T01:00:00Z' },
  baseUrl: 'https://cdn.test/w/',
  entries: [entry()],
  ...over,
});

describe('parseShowcaseManifest', () => {
  it.each([
    ['null', null],
    ['a list', [manifest()]],
    ['version 2', manifest({ version: 2 })],
    ['version "1" as text', manifest({ version: '1' })],
    ['empty baseUrl', manifest({ baseUrl: '' })],
    ['no week', manifest({ week: undefined })],
    ['weekStart not text', manifest({ week: { weekStart: 20260810 } })],
    ['entries not a list', manifest({ entries: {} })],
  ])('refuses %s', (_name, value) => {
    expect(parseShowcaseManifest(value)).toBeNull();
  });

  it('drops entries that break the rules and keeps the rest', () => {
    const parsed = parseShowcaseManifest(
      manifest({
        entries: [
          entry({ submissionId: 'ok' }),
          entry({ submissionId: 'rank-text', rank: '2' }),
          entry({ submissionId: 'no-qrn', qrnKey: undefined }),
          entry({ submissionId: 'rank-inf', rank: Infinity }),
          'not an object',
        ],
      }),
    );
    expect(parsed?.entries.map((e) => e.submissionId)).toEqual(['ok']);
  });

  it('normalises optional fields and sizes', () => {
    const parsed = parseShowcaseManifest(
      manifest({
        generatedAt: 5,
        week: { weekStart: '2026-08-10', publishedAt: null },
        entries: [
          entry({ submissionId: 'a', glbSizeBytes: 1200, qrnSizeBytes: '340', publishedAt: 7 }),
          entry({ submissionId: 'b', glbSizeBytes: 'big', qrnSizeBytes: null }),
          entry({ submissionId: 'c', extra: 'kept' }),
        ],
      }),
    );
    expect(parsed).not.toBeNull();
    expect(parsed!.generatedAt).toBe('');
    expect(parsed!.week.publishedAt).toBe('');
    const [a, b, c] = parsed!.entries;
    expect([a.glbSizeBytes, a.qrnSizeBytes, a.publishedAt]).toEqual([1200, 340, '']);
    expect([b.glbSizeBytes, b.qrnSizeBytes]).toEqual([0, 0]);
    expect([c.glbSizeBytes, c.qrnSizeBytes]).toEqual([0, 0]);
    expect(c.extra).toBe('kept');
  });

  it('accepts a manifest whose every entry is dropped', () => {
    expect(parseShowcaseManifest(manifest({ entries: [{ rank: 1 }] }))?.entries).toEqual([]);
  });

  it('checks single entries', () => {
    expect(isManifestEntry(entry())).toBe(true);
    expect(isManifestEntry(entry({ author: 3 }))).toBe(false);
    expect(isManifestEntry(null)).toBe(false);
  });
});

describe('toShowcaseWeek', () => {
  it('sorts by rank, keeps manifest order for equal ranks and joins keys to the base', () => {
    const parsed = parseShowcaseManifest(
      manifest({
        entries: [
          entry({ submissionId: 'three', rank: 3 }),
          entry({ submissionId: 'one-a', rank: 1, thumbnailKey: '/t/a.png', glbKey: 'g/a.glb', qrnKey: '/q/a.qrn' }),
          entry({ submissionId: 'two', rank: 2 }),
          entry({ submissionId: 'one-b', rank: 1 }),
        ],
      }),
    )!;
    const week = toShowcaseWeek(parsed);
    expect(week.weekStart).toBe('2026-08-10');
    expect(week.publishedAt).toBe('2026-08-10T01:00:00Z');
    expect(week.entries.map((e) => e.submissionId)).toEqual(['one-a', 'one-b', 'two', 'three']);
    expect(week.entries[0]).toMatchObject({
      thumbnailUrl: 'https://cdn.test/w/t/a.png',
      glbUrl: 'https://cdn.test/w/g/a.glb',
      qrnUrl: 'https://cdn.test/w/q/a.qrn',
    });
    expect(toTopModels(week.entries)[0]).toEqual({
      id: 'one-a',
      rank: 1,
      name: 'Model',
      author: 'ana',
      thumbnail: 'https://cdn.test/w/t/a.png',
    });
  });

  it('keeps every entry, with no cut at ten', () => {
    const entries = Array.from({ length: 11 }, (_, i) => entry({ submissionId: `s${i}`, rank: 11 - i }));
    expect(toShowcaseWeek(parseShowcaseManifest(manifest({ entries }))!).entries).toHaveLength(11);
  });
});
