import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStoresProvider } from '../../stores/app-stores';
import { DataSourceContext } from '../../data/data-source-context';
import type { DataSource, NewsItem } from '../../data/data-types';
import { demoDataSource } from '../../data/demo-data-source';
import { HomePage } from './home-page';

afterEach(cleanup);

vi.mock('../../viewer/glb-viewer', () => ({
  GlbViewer: ({ label }: { label: string }) => <div data-testid="glb-viewer" aria-label={`3D preview of ${label}`} />,
}));

function renderHome(source: DataSource = demoDataSource, onViewShowcase = vi.fn()) {
  render(
    <AppStoresProvider>
      <DataSourceContext.Provider value={source}>
        <HomePage onViewShowcase={onViewShowcase} />
      </DataSourceContext.Provider>
    </AppStoresProvider>,
  );
  return onViewShowcase;
}

describe('HomePage (demo data)', () => {
  it('greets by first name, counts the tools and shows the demo week in rank order', async () => {
    const onViewShowcase = renderHome();
    const profile = await demoDataSource.getUserProfile();
    expect(await screen.findByRole('heading', { name: `Welcome back, ${profile.firstName}.` })).toBeInTheDocument();
    const cards = screen.getAllByTestId(/^tool-card-/);
    expect(screen.getByTestId('your-tools-count')).toHaveTextContent(String(cards.length));
    expect(cards).toHaveLength(3);
    await waitFor(() => expect(screen.getAllByTestId(/^model-card-/)).toHaveLength(5));
    expect(screen.getAllByTestId(/^model-card-/).map((el) => el.dataset.testid)).toEqual([
      'model-card-1',
      'model-card-2',
      'model-card-3',
      'model-card-4',
      'model-card-5',
    ]);
    expect(screen.getByTestId('model-rank-1').className).toContain('bg-ember-500');
    expect(screen.getByTestId('model-rank-2').className).toContain('bg-ink/80');
    expect(screen.getByTestId('promo-banner-copy')).toHaveTextContent('Sign in to promote your work to the showcase.');
    expect(screen.getByTestId('promote-open')).toBeDisabled();
    expect(screen.getByTestId('panel-whats-new')).toBeInTheDocument();
    expect(screen.getByTestId('news-new-badge-news-quarn-1-2-0')).toHaveTextContent('New');
    fireEvent.click(screen.getByTestId('top-models-view-all'));
    expect(onViewShowcase).toHaveBeenCalledTimes(1);
  });

  it('opens the viewer for the entry of the card pressed', async () => {
    renderHome();
    fireEvent.click(await screen.findByTestId('model-quick-view-3'));
    const models = await demoDataSource.getTopModels();
    const third = models.find((model) => model.rank === 3)!;
    expect(await screen.findByRole('dialog', { name: third.name })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('scrolls the strip by 380 pixels per press', async () => {
    renderHome();
    const strip = await screen.findByTestId('top-models-strip');
    const scrollBy = vi.fn();
    strip.scrollBy = scrollBy as typeof strip.scrollBy;
    fireEvent.click(screen.getByTestId('top-models-scroll-next'));
    expect(scrollBy).toHaveBeenCalledWith({ left: 380, behavior: 'smooth' });
  });

  // The news call is settled by hand and the page is read once React has handled it; the
  // answered case shows that this wait is long enough for the page to fill.
  it.each([
    ['stays empty when a data source call fails', 'fails', false],
    ['fills in when that call answers', 'answers', true],
  ] as const)('%s', async (_name, outcome, shown) => {
    let settle!: () => void;
    const news = new Promise<NewsItem[]>((resolve, reject) => {
      settle = outcome === 'fails' ? () => reject(new Error('down')) : () => resolve([]);
    });
    const source: DataSource = {
      getUserProfile: () => demoDataSource.getUserProfile(),
      getTools: () => demoDataSource.getTools(),
      getNews: () => news,
      getCommunityPicks: () => demoDataSource.getCommunityPicks(),
      getNoteworthyTools: () => demoDataSource.getNoteworthyTools(),
    };
    renderHome(source);
    await act(async () => {
      settle();
      await news.catch(() => {});
      // A task runs only once every promise job queued before it has run, the page's own included.
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.queryByTestId('home-welcome') !== null).toBe(shown);
  });
});
