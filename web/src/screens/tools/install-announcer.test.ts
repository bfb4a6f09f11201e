import { describe, expect, it } from 'vitest';
import type { InstallJob } from '../../stores/installs-store';
import { installAnnouncement } from './install-announcer';

const names: Record<string, string> = { quarn: 'Quarn', velloc: 'Velloc' };
const nameOf = (slug: string) => names[slug] ?? slug;
const jobs = (entries: Array<[string, InstallJob]>) => new Map(entries);
const installing = (receivedBytes: number, phase: 'downloading' | 'extracting' = 'downloading'): InstallJob => ({
  status: 'installing',
  progress: { receivedBytes, totalBytes: 100, phase },
});

describe('installAnnouncement', () => {
  it('reads progress in quarters, the extraction, the end and a failure', () => {
    const cases: Array<[string, Map<string, InstallJob>, Map<string, InstallJob>, string]> = [
      ['no progress yet', jobs([]), jobs([['quarn', { status: 'installing', progress: null }]]), 'Installing Quarn: 0%'],
      ['49% reads as 25%', jobs([]), jobs([['quarn', installing(49)]]), 'Installing Quarn: 25%'],
      ['extracting', jobs([]), jobs([['quarn', installing(100, 'extracting')]]), 'Extracting Quarn'],
      ['a job that went away finished', jobs([['quarn', installing(100)]]), jobs([]), 'Quarn installed'],
      [
        'a failure, with another install still running',
        jobs([['quarn', installing(10)]]),
        jobs([
          ['quarn', { status: 'error', message: 'Disk full' }],
          ['velloc', installing(80)],
        ]),
        'Quarn could not be installed: Disk full. Installing Velloc: 75%',
      ],
      ['a failure that is cleared is no install', jobs([['quarn', { status: 'error', message: 'x' }]]), jobs([]), ''],
      ['an unknown slug reads as itself', jobs([]), jobs([['lumen', installing(0)]]), 'Installing lumen: 0%'],
    ];
    for (const [what, before, after, text] of cases) expect(installAnnouncement(before, after, nameOf), what).toBe(text);
  });
});
