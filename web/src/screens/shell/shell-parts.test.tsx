import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { UpdateCheckResult } from '../../platform/platform';
import { DataSourceContext } from '../../data/data-source-context';
import { demoDataSource } from '../../data/demo-data-source';
import { LiveDataSource } from '../../data/live-data-source';
import { mockPlatform } from '../../platform/mock';
import { storesWrapper } from '../../stores/stores-wrapper';
import { SettingsPage, updateStatusText } from './settings-page';
import { Sidebar } from './sidebar';
import { TopBar } from './top-bar';

describe('Sidebar', () => {
  it('shows the updates badge only above zero, and the footer with the version', () => {
    const { rerender } = render(<Sidebar active="home" onNavigate={() => {}} version="0.1.9" updatesBadgeCount={2} />);
    expect(screen.getByTestId('nav-badge-updates')).toHaveTextContent('2');
    expect(screen.getByTestId('sidebar-footer')).toHaveTextContent("v0.1.9·What's New?");
    rerender(<Sidebar active="home" onNavigate={() => {}} updatesBadgeCount={0} />);
    expect(screen.queryByTestId('nav-badge-updates')).toBeNull();
    expect(screen.getByTestId('sidebar-footer')).toHaveTextContent("·What's New?");
    expect(screen.getByTestId('sidebar-footer')).not.toHaveTextContent('v');
  });

  it('names the social buttons and reports navigation', async () => {
    const onNavigate = vi.fn();
    render(<Sidebar active="showcase" onNavigate={onNavigate} updatesBadgeCount={0} />);
    expect(screen.getByTestId('nav-item-showcase')).toHaveAttribute('aria-current', 'page');
    for (const label of ['Discord', 'X', 'YouTube', 'Website']) expect(screen.getByRole('button', { name: label })).toBeVisible();
    await userEvent.setup().click(screen.getByTestId('nav-item-updates'));
    expect(onNavigate).toHaveBeenCalledWith('updates');
  });
});

describe('TopBar', () => {
  const live = new LiveDataSource(
    { user: { id: 'u', email: 'a-very-long-address@example.test', displayName: 'Ada W', role: 'ADMIN' }, catalog: [] },
    demoDataSource,
    'WINDOWS_X64',
  );

  it('without a sign-out handler the user button opens no menu', async () => {
    render(<TopBar />);
    const button = screen.getByTestId('topbar-user-button');
    expect(await screen.findByText('Mara Holloway')).toBeVisible();
    expect(button).not.toHaveAttribute('aria-haspopup');
    expect(button).not.toHaveAttribute('aria-expanded');
    await userEvent.setup().click(button);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('with a handler: the menu shows the e-mail, closes outside, and signs out', async () => {
    const onSignOut = vi.fn();
    render(
      <DataSourceContext.Provider value={live}>
        <TopBar offline onSignOut={onSignOut} />
      </DataSourceContext.Provider>,
    );
    const person = userEvent.setup();
    expect(await screen.findByText('Admin')).toBeVisible();
    expect(screen.getByTestId('topbar-offline')).toHaveAttribute('title', 'Showing your last known account state');
    const button = screen.getByTestId('topbar-user-button');
    await person.click(button);
    expect(screen.getByRole('menu')).toHaveTextContent('a-very-long-address@example.test');
    expect(button).toHaveAttribute('aria-expanded', 'true');
    await person.click(screen.getByTestId('topbar-search'));
    expect(screen.queryByRole('menu')).toBeNull();
    await person.click(button);
    await person.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('drops a profile that arrives after the data source changed', async () => {
    let answerSlow!: (value: Awaited<ReturnType<typeof demoDataSource.getUserProfile>>) => void;
    const slow = { ...demoDataSource, getUserProfile: () => new Promise((resolve) => (answerSlow = resolve)) } as typeof demoDataSource;
    const { rerender } = render(
      <DataSourceContext.Provider value={slow}>
        <TopBar />
      </DataSourceContext.Provider>,
    );
    rerender(
      <DataSourceContext.Provider value={live}>
        <TopBar />
      </DataSourceContext.Provider>,
    );
    expect(await screen.findByText('Ada W')).toBeVisible();
    await act(async () => answerSlow({ ...(await demoDataSource.getUserProfile()), displayName: 'Stale Name' }));
    expect(screen.queryByText('Stale Name')).toBeNull();
  });
});

describe('SettingsPage', () => {
  it.each<[UpdateCheckResult, string]>([
    [{ status: 'up-to-date' }, 'The launcher is up to date.'],
    [{ status: 'available', version: '0.2.0' }, 'Version 0.2.0 is available.'],
    [{ status: 'error', message: 'error sending request' }, 'Could not check for updates: error sending request'],
  ])('updateStatusText(%j)', (result, text) => {
    expect(updateStatusText(result)).toBe(text);
  });

  it('marks the running check, clears the old result and shows the new one', async () => {
    let finish!: (result: UpdateCheckResult) => void;
    const checkForUpdates = vi
      .fn<() => Promise<UpdateCheckResult>>()
      .mockResolvedValueOnce({ status: 'up-to-date' })
      .mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    render(<SettingsPage />, { wrapper: storesWrapper({ platform: { ...mockPlatform, checkForUpdates } }) });
    const person = userEvent.setup();
    const button = screen.getByTestId('settings-check-updates');
    expect(screen.getByRole('region', { name: 'Launcher updates' })).toBeVisible();
    await person.click(button);
    expect(await screen.findByTestId('settings-update-status')).toHaveTextContent('The launcher is up to date.');
    await person.click(button);
    expect(button).toHaveTextContent('Checking...');
    expect(button).toBeDisabled();
    expect(screen.queryByTestId('settings-update-status')).toBeNull();
    await act(async () => finish({ status: 'available', version: '0.3.1' }));
    expect(screen.getByTestId('settings-update-status')).toHaveTextContent('Version 0.3.1 is available.');
    expect(button).toHaveTextContent('Check for updates');
  });
});
