import { useLayoutEffect, useState } from 'react';
import { tracePoint } from '../start-up-trace';

/**
 * Calls `callback` once the page has painted the frame after this moment, and answers a
 * function that cancels it. A frame callback runs just before its frame is painted, and a
 * task it queues runs once that frame is done, so no second frame is waited for. The timer
 * covers a hidden page, which gets no frames.
 */
export function afterNextPaint(callback: () => void, hiddenPageDelayMs = 250): () => void {
  let done = false;
  let task: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(task);
    clearTimeout(timer);
  };
  const finish = () => {
    if (done) return;
    cancel();
    callback();
  };
  const frame = requestAnimationFrame(() => {
    task = setTimeout(finish, 0);
  });
  const timer = setTimeout(finish, hiddenPageDelayMs);
  return cancel;
}

/**
 * False until the page has painted once with the component mounted. The frame is counted
 * from the commit (a layout effect): a passive effect may run only after that first paint,
 * and would wait for a frame more.
 */
export function useFirstPaintDone(hiddenPageDelayMs = 250): boolean {
  const [done, setDone] = useState(false);
  useLayoutEffect(
    () =>
      afterNextPaint(() => {
        tracePoint('first paint done');
        setDone(true);
      }, hiddenPageDelayMs),
    [hiddenPageDelayMs],
  );
  return done;
}
