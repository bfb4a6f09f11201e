import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DataSourceContext } from '../../data/data-source-context';
import type { DataSource, ToolView } from '../../data/data-types';
import { demoDataSource } from '../../data/demo-data-source';
import { appStores } from '../../stores/app-stores';
import { storesWrapper } from '../../stores/stores-wrapper';
import { UpdatesPage } from './updates-page';

afterEach(cleanup);

const tools: ToolView[] = [
  { slug: 'quarn', name: 'Quarn', category: '', description: '', accent: 'ember', status: 'released', latestVersion: '1.10' },
  { slug: 'velloc', name: 'Velloc', category: '', description: '', accent: 'teal', status: 'released', latestVersion: '1.2.0' },
];

const source: DataSource = {
  getUserProfile: () => demoDataSource.getUserProfile(),
  getTools: async () => tools,
  getNews: async () => [],
  getCommunityPicks: async () => [],
  getNoteworthyTools: async () => [],
};

beforeEach(async () => {
  const record = (slug: string, version: string) => ({ slug, version, entry: 'mock-entry', installedAt: '2026-08-10T00:00:00.000Z' });
  localStorage.setItem('bm-hub:installs', JSON.stringify({ quarn: record('quarn', '1.9'), velloc: record('velloc', '1.2') }));
  await appStores.installs.refresh();
});

describe('UpdatesPage', () => {
  it('lists only newer releases and shows a failed update with Update offered again', async () => {
    render(
      <DataSourceContext.Provider value={source}>
        <UpdatesPage />
      </DataSourceContext.Provider>,
      { wrapper: storesWrapper({}) },
    );
    expect(await screen.findByTestId('update-versions-quarn')).toHaveTextContent('1.9 installed · 1.10 available');
    expect(screen.queryByTestId('update-row-velloc')).toBeNull(); // 1.2 equals 1.2.0
    // Without a stored token the download plan is refused before anything is sent.
    await act(async () => {
      fireEvent.click(screen.getByTestId('update-button-quarn'));
    });
    expect(await screen.findByTestId('update-error-quarn')).toHaveTextContent('No stored credentials for this request');
    expect(screen.getByTestId('update-button-quarn')).toBeInTheDocument();
  });

  it('says so when everything is up to date', async () => {
    render(
      <DataSourceContext.Provider value={{ ...source, getTools: async () => [] }}>
        <UpdatesPage />
      </DataSourceContext.Provider>,
      { wrapper: storesWrapper({}) },
    );
    expect(await screen.findByTestId('updates-empty')).toHaveTextContent('Everything is up to date.');
  });
});
