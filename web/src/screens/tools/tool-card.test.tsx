import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InstallsStore } from '../../stores/installs-store';
import { storesWrapper } from '../../stores/stores-wrapper';
import type { InstallProgress, InstalledTool } from '../../platform/platform';
import type { ToolView } from '../../data/data-types';
import { ToolCard } from './tool-card';
import { InstallProgressBar } from './install-progress-bar';

afterEach(cleanup);

const tool = (over: Partial<ToolView> = {}): ToolView => ({
  slug: 'quarn',
  name: 'Quarn',
  category: '3D modeling',
  description: 'Modeling.',
  accent: 'ember',
  status: 'released',
  latestVersion: '1.10',
  ...over,
});

const record = (version: string): InstalledTool => ({ slug: 'quarn', version, entry: 'quarn', installedAt: '2026-08-10T00:00:00Z' });

function setup(installed: InstalledTool[] = []) {
  let finish!: (r: InstalledTool) => void;
  let fail!: (e: unknown) => void;
  let progress: ((p: InstallProgress) => void) | undefined;
  const platform = {
    listInstalledTools: vi.fn(async () => installed),
    installTool: vi.fn((_req: unknown, onProgress?: (p: InstallProgress) => void) => {
      progress = onProgress;
      return new Promise<InstalledTool>((resolve, reject) => {
        finish = resolve;
        fail = reject;
      });
    }),
    launchTool: vi.fn(async () => {}),
  };
  const store = new InstallsStore({
    platform,
    planDownload: async () => ({ version: '1.10', url: 'https://hub.test/q.zip', sha256: 'aa' }),
  });
  return {
    store,
    platform,
    finish: (r: InstalledTool) => finish(r),
    fail: (e: unknown) => fail(e),
    progress: (p: InstallProgress) => progress?.(p),
  };
}

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('ToolCard', () => {
  it('installs with progress, then offers Open', async () => {
    const t = setup();
    render(<ToolCard tool={tool()} />, { wrapper: storesWrapper({ installs: t.store }) });
    expect(screen.getByTestId('tool-card-quarn')).toHaveAttribute('data-access-status', 'released');
    expect(screen.queryByTestId('chip-installed-quarn')).toBeNull();
    fireEvent.click(screen.getByTestId('tool-install-quarn'));
    expect(screen.getByTestId('tool-progress-quarn')).toHaveTextContent('Installing 0%');
    await flush();
    expect(t.platform.installTool).toHaveBeenCalledTimes(1);
    act(() => t.progress({ phase: 'downloading', receivedBytes: 1, totalBytes: 3 }));
    const bar = screen.getByRole('progressbar', { name: 'Installing quarn' });
    expect(bar).toHaveAttribute('aria-valuenow', '33');
    act(() => t.progress({ phase: 'extracting', receivedBytes: 3, totalBytes: 3 }));
    expect(bar).toHaveTextContent('Extracting...');
    await act(async () => t.finish(record('1.10')));
    expect(screen.getByTestId('tool-open-quarn')).toHaveTextContent('Open');
    expect(screen.queryByTestId('tool-update-quarn')).toBeNull();
    expect(screen.getByTestId('chip-installed-quarn')).toHaveTextContent('Installed');
    fireEvent.click(screen.getByTestId('tool-open-quarn'));
    expect(t.platform.launchTool).toHaveBeenCalledWith('quarn');
  });

  it('offers Update only for a newer release', async () => {
    for (const [installed, latest, update] of [
      ['1.9', '1.10', true],
      ['1.2', '1.2.0', false],
      ['1.2', null, false],
    ] as const) {
      const t = setup([record(installed)]);
      await t.store.refresh();
      const { unmount } = render(<ToolCard tool={tool({ latestVersion: latest })} />, { wrapper: storesWrapper({ installs: t.store }) });
      expect(screen.getByTestId('tool-open-quarn')).toBeInTheDocument();
      expect(screen.queryByTestId('tool-update-quarn') !== null).toBe(update);
      unmount();
    }
  });

  it('shows an install error, keeps Install available and lets Open clear the error', async () => {
    const t = setup();
    render(<ToolCard tool={tool()} />, { wrapper: storesWrapper({ installs: t.store }) });
    fireEvent.click(screen.getByTestId('tool-install-quarn'));
    await flush();
    await act(async () => t.fail('checksum mismatch: expected aa, got bb'));
    expect(screen.getByTestId('tool-install-error-quarn')).toHaveTextContent('checksum mismatch: expected aa, got bb');
    fireEvent.click(screen.getByTestId('tool-install-quarn'));
    expect(screen.queryByTestId('tool-install-error-quarn')).toBeNull();
    await flush();
    await act(async () => t.finish(record('1.10')));
    await act(async () => t.store.launch('quarn'));
    expect(screen.queryByTestId('tool-install-error-quarn')).toBeNull();
  });

  it('shows Not Available for tools in development, even with a record, and no chip', async () => {
    const t = setup([record('1.0')]);
    await t.store.refresh();
    render(<ToolCard tool={tool({ status: 'in-development' })} />, { wrapper: storesWrapper({ installs: t.store }) });
    expect(screen.getByTestId('tool-unavailable-quarn')).toBeDisabled();
    expect(screen.queryByTestId('chip-installed-quarn')).toBeNull();
    expect(screen.getByTestId('chip-in-development-quarn')).toHaveTextContent('In development');
    expect(screen.getByRole('button', { name: 'More options for Quarn' })).toBeInTheDocument();
  });

  it('shows the preinstalled scene tool as installed with Open', () => {
    const t = setup();
    render(<ToolCard tool={tool({ status: 'preinstalled', latestVersion: null })} />, { wrapper: storesWrapper({ installs: t.store }) });
    expect(screen.getByTestId('chip-installed-quarn')).toBeInTheDocument();
    expect(screen.getByTestId('tool-open-quarn')).toBeInTheDocument();
  });

  it('shows Not Available for a released tool without a release', () => {
    const t = setup();
    render(<ToolCard tool={tool({ latestVersion: null })} />, { wrapper: storesWrapper({ installs: t.store }) });
    expect(screen.getByTestId('tool-unavailable-quarn')).toHaveTextContent('Not Available');
  });
});

describe('InstallProgressBar', () => {
  it('stays at 0 % while the size is not announced', () => {
    render(<InstallProgressBar slug="q" progress={{ phase: 'downloading', receivedBytes: 5_000_000, totalBytes: null }} />);
    expect(screen.getByTestId('tool-progress-q')).toHaveTextContent('Installing 0%');
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '0');
  });
});
