// Trace points of the start-up timeline bench (bench/start-up). Only a shell configured with
// BRASSMOOR_STARTUP_TRACE registers the `brassmoorTrace` handler; everywhere else (the shipped
// program, the browser mock, tests) each call finds no handler and does nothing.
import { useLayoutEffect } from 'react';

interface TraceHandler {
  postMessage(text: string): void;
}

function traceHandler(): TraceHandler | undefined {
  const scope = globalThis as { webkit?: { messageHandlers?: Record<string, TraceHandler | undefined> } };
  return scope.webkit?.messageHandlers?.brassmoorTrace;
}

/** Sends `name` with the page's time of this moment (wall clock, sub-millisecond). */
export function tracePoint(name: string, at = performance.timeOrigin + performance.now()): void {
  const handler = traceHandler();
  if (handler) handler.postMessage(JSON.stringify({ name, at }));
}

/** What the page's own timing saw of its document and scripts, sent once the first screen is up. */
function traceLoadTimings(): void {
  if (!traceHandler()) return;
  const origin = performance.timeOrigin;
  const [page] = performance.getEntriesByType('navigation') as PerformanceNavigationTiming[];
  if (page) {
    tracePoint('page requested', origin + page.requestStart);
    tracePoint('page received', origin + page.responseEnd);
    tracePoint('page DOM ready', origin + page.domContentLoadedEventStart);
  }
  for (const entry of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
    const file = entry.name.slice(entry.name.lastIndexOf('/') + 1);
    tracePoint(`resource requested ${file}`, origin + entry.requestStart);
    tracePoint(`resource received ${file}`, origin + entry.responseEnd);
  }
}

/**
 * Marks the commit of a screen, and its first paint: a frame callback runs before its frame
 * is painted, so the second one comes after the screen reached the window.
 */
export function useTracePaint(screen: string, last = false): void {
  useLayoutEffect(() => {
    if (!traceHandler()) return;
    tracePoint(`${screen} rendered`);
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        tracePoint(`${screen} painted`);
        if (last) traceLoadTimings();
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [screen, last]);
}
