import { useEffect, useEffectEvent, useState } from 'react';

export type Loaded<T> = { status: 'loading' } | { status: 'ready'; value: T } | { status: 'failed'; failure: unknown };

/**
 * What `load` answers for `source`: loading until the answer is there, again loading at
 * once when the source changes, then its value or its failure. An answer for a source no
 * longer shown is dropped.
 */
export function useLoadedState<S, T>(source: S, load: (source: S) => Promise<T>): Loaded<T> {
  const [loaded, setLoaded] = useState<{ source: S; state: Loaded<T> }>({ source, state: { status: 'loading' } });
  if (loaded.source !== source) setLoaded({ source, state: { status: 'loading' } });
  const read = useEffectEvent(load);

  useEffect(() => {
    let current = true;
    read(source).then(
      (value) => {
        if (current) setLoaded({ source, state: { status: 'ready', value } });
      },
      (failure: unknown) => {
        if (current) setLoaded({ source, state: { status: 'failed', failure } });
      },
    );
    return () => {
      current = false;
    };
  }, [source]);

  return loaded.source === source ? loaded.state : { status: 'loading' };
}

/** The value alone: null while loading and for good when loading fails (the callers then show nothing). */
export function useLoaded<S, T>(source: S, load: (source: S) => Promise<T>): T | null {
  const state = useLoadedState(source, load);
  return state.status === 'ready' ? state.value : null;
}
