import { describe, expect, it } from 'vitest';
import { formatBytes, formatDate, formatWeekStart, joinUrl } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'], // halves go up
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [10 * 1048576 + 52429, '10.1 MB'],
  ])('%i bytes reads %s', (count, text) => {
    expect(formatBytes(count)).toBe(text);
  });
});

describe('dates', () => {
  it('formats a week start in UTC whatever the time zone', () => {
    const expected = new Date(Date.UTC(2026, 7, 10)).toLocaleDateString(undefined, {
      month: 'long',
      day: 'numeric',
      year: 'numeric',
      timeZone: 'UTC',
    });
    expect(formatWeekStart('2026-08-10')).toBe(expected);
    expect(formatWeekStart('2026-08-10')).toContain('10');
  });

  it('returns texts that do not read as dates unchanged', () => {
    expect(formatWeekStart('next week')).toBe('next week');
    expect(formatWeekStart('2026-13-45')).toBe('2026-13-45');
    expect(formatDate('not a date')).toBe('not a date');
  });

  it('formats a date-time with the month abbreviated', () => {
    const text = formatDate('2026-08-10T12:00:00.000Z');
    expect(text).toBe(new Date('2026-08-10T12:00:00.000Z').toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' }));
    expect(text).toMatch(/2026/);
  });
});

describe('joinUrl', () => {
  it.each([
    ['https://cdn.test/week', 'a/b.glb', 'https://cdn.test/week/a/b.glb'],
    ['https://cdn.test/week/', '/a.glb', 'https://cdn.test/week/a.glb'],
    ['https://cdn.test/week///', '//a.glb', 'https://cdn.test/week/a.glb'],
    ['/showcase', 'x y.png', '/showcase/x y.png'], // nothing is encoded
  ])('%s + %s', (base, key, url) => {
    expect(joinUrl(base, key)).toBe(url);
  });
});
