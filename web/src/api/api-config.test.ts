import { describe, expect, it } from 'vitest';
import { resolveApiConfig, type ApiConfigInputs } from './api-config';

describe('resolveApiConfig', () => {
  const cases: [string, ApiConfigInputs, { live: boolean; baseUrl: string }][] = [
    ['desktop without a configured origin uses the loopback API', { platformKind: 'desktop' }, { live: true, baseUrl: 'http://localhost:3001' }],
    ['desktop with a configured origin', { platformKind: 'desktop', envBaseUrl: 'https://hub.example' }, { live: true, baseUrl: 'https://hub.example' }],
    ['desktop ignores the query', { platformKind: 'desktop', search: '?api' }, { live: true, baseUrl: 'http://localhost:3001' }],
    ['browser without api or origin shows the demo', { platformKind: 'mock', search: '' }, { live: false, baseUrl: '' }],
    ['browser outside a page', { platformKind: 'mock' }, { live: false, baseUrl: '' }],
    ['browser with ?api and no value talks to its own origin', { platformKind: 'mock', search: '?api' }, { live: true, baseUrl: '' }],
    ['browser with api among other parameters', { platformKind: 'mock', search: '?x=1&api=yes' }, { live: true, baseUrl: '' }],
    ['a parameter that only starts with api does not count', { platformKind: 'mock', search: '?apis=1' }, { live: false, baseUrl: '' }],
    ['browser with a configured origin is live', { platformKind: 'mock', envBaseUrl: 'https://hub.example' }, { live: true, baseUrl: 'https://hub.example' }],
    ['an empty configured origin counts as unset', { platformKind: 'mock', envBaseUrl: '' }, { live: false, baseUrl: '' }],
  ];
  it.each(cases)('%s', (_name, inputs, expected) => {
    expect(resolveApiConfig(inputs)).toEqual(expected);
  });
});
