import { describe, expect, it } from 'vitest';
import { compareVersions, findToolUpdates, isNewerVersion } from './tool-updates';

describe('compareVersions', () => {
  it.each([
    ['1.2', '1.2.0', 0],
    ['1.10', '1.9', 1],
    ['1.9', '1.10', -1],
    ['1.2.0', '1.2.beta', -1], // part "0" sorts before "beta" as text
    ['1.2.beta', '1.2.alpha', 1],
    [' 1 .2', '1.2', 0], // blanks around a numeric part are ignored
    ['1..2', '1.0.2', 0], // an empty part reads as 0
    ['2', '10', -1], // numeric, not textual
    ['1.5e1', '1.50', 0], // an exponent counts as a number (5e1 = 50)
    ['1.x', '1.x', 0],
    ['1.-1', '1.0', -1],
  ])('%s vs %s gives %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe('isNewerVersion', () => {
  it.each([
    ['1.2', '1.2.0', false],
    ['1.9', '1.10', true],
    ['1.10', '1.9', false],
    ['1.0.0', null, false],
  ])('installed %s, latest %s: %s', (installed, latest, expected) => {
    expect(isNewerVersion(installed, latest)).toBe(expected);
  });
});

describe('findToolUpdates', () => {
  const record = (slug: string, version: string) => ({ slug, version, entry: 'bin/tool', installedAt: '2026-01-01T00:00:00Z' });

  it('lists installed tools with a newer release in tool order', () => {
    const tools = [
      { slug: 'velloc', name: 'Velloc', latestVersion: '2.0.0' },
      { slug: 'quarn', name: 'Quarn', latestVersion: '1.10' },
      { slug: 'pallix', name: 'Pallix', latestVersion: '1.2.0' }, // same as installed 1.2
      { slug: 'other', name: 'Other', latestVersion: '9.0' }, // not installed
      { slug: 'nolatest', name: 'No Latest', latestVersion: null },
    ];
    const installed = new Map([
      ['quarn', record('quarn', '1.9')],
      ['velloc', record('velloc', '1.0.0')],
      ['pallix', record('pallix', '1.2')],
      ['nolatest', record('nolatest', '0.1')],
    ]);
    expect(findToolUpdates(tools, installed)).toEqual([
      { slug: 'velloc', name: 'Velloc', installedVersion: '1.0.0', latestVersion: '2.0.0' },
      { slug: 'quarn', name: 'Quarn', installedVersion: '1.9', latestVersion: '1.10' },
    ]);
  });
});
