/**
 * A polite status region for screen readers. It stays mounted, so a change of `text` is what
 * gets read out (a region that appears together with its text is often not announced).
 */
export function LiveRegion({ text, testId }: { text: string; testId?: string }) {
  return (
    <p role="status" aria-live="polite" aria-atomic="true" data-testid={testId} className="sr-only">
      {text}
    </p>
  );
}

/** A percentage in steps of a quarter, so that progress is read out a few times, not at every step. */
export function announcedPercent(percent: number): number {
  return Math.min(100, Math.max(0, Math.floor(percent / 25) * 25));
}
