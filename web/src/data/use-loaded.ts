import { useEffect, useEffectEvent, useState } from 'react';

/**
 * What `load` answers for `source`: null until the answer is there, again null
 * at once when the source changes, and null for good when loading fails (the
 * callers then show nothing). An answer for a source no longer shown is dropped.
 */
export function useLoaded<S, T>(source: S, load: (source: S) => Promise<T>): T | null {
  const [loaded, setLoaded] = useState<{ source: S; value: T | null }>({ source, value: null });
  if (loaded.source !== source) setLoaded({ source, value: null });
  const read = useEffectEvent(load);

  useEffect(() => {
    let current = true;
    read(source).then(
      (value) => {
        if (current) setLoaded({ source, value });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [source]);

  return loaded.source === source ? loaded.value : null;
}
