import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { storesWrapper } from '../../stores/stores-wrapper';

// A page that fails while drawing, as one given an answer it cannot show would.
vi.mock('../tools/updates-page', () => ({
  UpdatesPage: () => {
    throw new Error('cannot draw this');
  },
}));

const { AppShell } = await import('./app-shell');

// The whole shell draws in this test; on a busy machine that takes longer than the default second.
const slow = { timeout: 10_000 };

afterEach(cleanup);

describe('AppShell', () => {
  it('a page that throws leaves the sidebar, the top bar and the other pages working', { timeout: 30_000 }, async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = userEvent.setup();
    render(<AppShell offline={false} />, { wrapper: storesWrapper({}) });

    await user.click(screen.getByTestId('nav-item-updates'));
    expect(await screen.findByTestId('screen-error', {}, slow)).toHaveTextContent('This page could not be shown');
    expect(screen.getByTestId('screen-error')).not.toHaveTextContent('cannot draw this');
    expect(screen.getByTestId('topbar')).toBeVisible();

    await user.click(screen.getByTestId('nav-item-settings'));
    expect(await screen.findByTestId('settings-page', {}, slow)).toBeVisible();

    await user.click(screen.getByTestId('nav-item-updates'));
    await user.click(await screen.findByTestId('screen-error-back', {}, slow));
    expect(await screen.findByTestId('home-welcome', {}, slow)).toBeVisible();
    expect(screen.getByTestId('nav-item-home')).toHaveAttribute('aria-current', 'page');
    warn.mockRestore();
    error.mockRestore();
  });
});
