import { describe, expect, it, vi } from 'vitest';
import { ShowcaseStore } from './showcase-store';
import type { ShowcaseWeek } from '../showcase/manifest';

const week = (ids: string[]): ShowcaseWeek => ({
  weekStart: '2026-08-10',
  publishedAt: '',
  entries: ids.map((id, i) => ({
    submissionId: id,
    rank: i + 1,
    title: id,
    author: 'a',
    thumbnailUrl: '',
    glbUrl: '',
    qrnUrl: '',
    glbSizeBytes: 0,
    qrnSizeBytes: 0,
  })),
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('ShowcaseStore', () => {
  it('shares one run between load and reload while it is in flight', async () => {
    const pending = deferred<ShowcaseWeek | null>();
    const loadWeek = vi.fn(() => pending.promise);
    const store = new ShowcaseStore(loadWeek);
    const first = store.load();
    const second = store.load();
    expect(second).toBe(first);
    const reloaded = store.reload();
    expect(store.getState()).toEqual({ status: 'loading', week: null, error: null });
    pending.resolve(week(['a']));
    await Promise.all([first, reloaded]);
    expect(loadWeek).toHaveBeenCalledTimes(1);
    expect(store.getState().status).toBe('ready');

    // Settled runs are forgotten: the next load reads again.
    loadWeek.mockResolvedValueOnce(week(['b']));
    await store.load();
    expect(loadWeek).toHaveBeenCalledTimes(2);
    expect(store.getState().week?.entries[0].submissionId).toBe('b');
  });

  it('keeps the week on failure and clears the error on reload', async () => {
    const loadWeek = vi.fn<() => Promise<ShowcaseWeek | null>>().mockResolvedValueOnce(week(['a']));
    const store = new ShowcaseStore(loadWeek);
    await store.load();
    loadWeek.mockRejectedValueOnce(new Error('The showcase could not be loaded (HTTP 500)'));
    await store.load();
    expect(store.getState()).toMatchObject({ status: 'error', error: 'The showcase could not be loaded (HTTP 500)' });
    expect(store.getState().week?.entries).toHaveLength(1);

    const pending = deferred<ShowcaseWeek | null>();
    loadWeek.mockReturnValueOnce(pending.promise);
    const run = store.reload();
    expect(store.getState()).toMatchObject({ status: 'loading', error: null });
    expect(store.getState().week).not.toBeNull();
    pending.reject('plain text failure');
    await run;
    expect(store.getState()).toMatchObject({ status: 'error', error: 'plain text failure' });
  });

  it('reads no week and a week without entries as empty, dropping the old week', async () => {
    const loadWeek = vi.fn<() => Promise<ShowcaseWeek | null>>().mockResolvedValueOnce(week(['a']));
    const store = new ShowcaseStore(loadWeek);
    await store.load();
    loadWeek.mockResolvedValueOnce(week([]));
    await store.load();
    expect(store.getState()).toEqual({ status: 'empty', week: null, error: null });
    loadWeek.mockResolvedValueOnce(null);
    await store.load();
    expect(store.getState().status).toBe('empty');
  });
});
