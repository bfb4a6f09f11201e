import { useLayoutEffect, useState } from 'react';

/**
 * False until the page has painted once with the component mounted. A frame callback runs
 * before its frame is painted, so the second one marks the first paint as done; the timer
 * covers a hidden page, which gets no frames. The frames are counted from the commit (a
 * layout effect): a passive effect may run only after that first paint, and would wait for
 * a frame more.
 */
export function useFirstPaintDone(hiddenPageDelayMs = 250): boolean {
  const [done, setDone] = useState(false);
  useLayoutEffect(() => {
    let second = 0;
    const finish = () => setDone(true);
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(finish);
    });
    const timer = setTimeout(finish, hiddenPageDelayMs);
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
      clearTimeout(timer);
    };
  }, [hiddenPageDelayMs]);
  return done;
}
