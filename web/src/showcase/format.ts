// Halves go up for the positive counts these functions see.
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

export function formatBytes(count: number): string {
  if (count < 1024) return `${count} B`;
  if (count < 1048576) return `${roundHalfUp(count / 1024)} KB`;
  return `${(roundHalfUp((count / 1048576) * 10) / 10).toFixed(1)} MB`;
}

// Made once: building a formatter per call costs far more than formatting (long lists feel it).
const shortDate = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
const weekDate = new Intl.DateTimeFormat(undefined, { month: 'long', day: 'numeric', year: 'numeric', timeZone: 'UTC' });

export function formatDate(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return shortDate.format(date);
}

export function formatWeekStart(weekStart: string): string {
  const date = new Date(`${weekStart}T00:00:00Z`);
  if (Number.isNaN(date.getTime())) return weekStart;
  return weekDate.format(date);
}

export function joinUrl(base: string, key: string): string {
  return `${base.replace(/\/+$/, '')}/${key.replace(/^\/+/, '')}`;
}
