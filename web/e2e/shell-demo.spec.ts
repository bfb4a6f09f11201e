import { expect, test } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { baseUrl } from './support';

const pages = [
  { id: 'home', label: 'Home' },
  { id: 'my-tools', label: 'My Tools' },
  { id: 'showcase', label: 'Showcase' },
  { id: 'discover', label: 'Discover' },
  { id: 'updates', label: 'Updates' },
  { id: 'settings', label: 'Settings' },
];

test.describe('demo state on the mock platform', () => {
  test('opens the shell on the home page with the demo persona and no sign-out', async ({ page }) => {
    await page.goto(baseUrl());
    await expect(page.getByTestId('app-shell')).toBeVisible();
    await expect(page.getByTestId('content-home')).toBeVisible();
    await expect(page.getByTestId('nav-item-home')).toHaveAttribute('aria-current', 'page');
    await expect(page.getByTestId('sidebar-footer')).toContainText('v0.1.0-browser');
    await expect(page.getByTestId('sidebar-footer')).toContainText("What's New?");
    await expect(page.getByTestId('topbar-user')).toContainText('Mara Holloway');
    await expect(page.getByTestId('topbar-user')).toContainText('Creator');
    await expect(page.getByTestId('topbar-offline')).toHaveCount(0);

    const userButton = page.getByTestId('topbar-user-button');
    await expect(userButton).not.toHaveAttribute('aria-haspopup', /.*/);
    await userButton.click();
    await expect(page.getByTestId('topbar-user-menu')).toHaveCount(0);
    await expect(page.getByTestId('topbar-sign-out')).toHaveCount(0);

    mkdirSync('test-output', { recursive: true });
    await page.screenshot({ path: 'test-output/home-shell.png' });
  });

  test('navigation replaces the page and marks the current button', async ({ page }) => {
    await page.goto(baseUrl());
    await expect(page.getByTestId('app-shell')).toBeVisible();
    for (const { id, label } of pages) {
      await page.getByTestId(`nav-item-${id}`).click();
      await expect(page.getByTestId(`content-${id}`)).toBeVisible();
      await expect(page.locator('main')).toHaveCount(1);
      for (const other of pages) {
        const button = page.getByTestId(`nav-item-${other.id}`);
        if (other.id === id) await expect(button).toHaveAttribute('aria-current', 'page');
        else await expect(button).not.toHaveAttribute('aria-current', /.*/);
      }
      if (id === 'my-tools' || id === 'discover') {
        const placeholder = page.getByTestId('placeholder-page');
        await expect(placeholder.getByRole('heading')).toHaveText(label);
        await expect(placeholder).toContainText('This section is coming in a later phase.');
      }
    }
    await expect(page.getByRole('navigation', { name: 'Primary' })).toBeVisible();
    await expect(page.getByTestId('sidebar-socials').getByRole('button')).toHaveCount(4);
  });

  test('settings update check reports the mock as up to date', async ({ page }) => {
    await page.goto(baseUrl());
    await page.getByTestId('nav-item-settings').click();
    await expect(page.getByTestId('settings-update-status')).toHaveCount(0);
    await page.getByTestId('settings-check-updates').click();
    await expect(page.getByTestId('settings-update-status')).toHaveText('The launcher is up to date.');
    await expect(page.getByTestId('settings-check-updates')).toHaveText('Check for updates');
    await expect(page.getByTestId('settings-check-updates')).toBeEnabled();

    // The result lives only as long as the page.
    await page.getByTestId('nav-item-home').click();
    await page.getByTestId('nav-item-settings').click();
    await expect(page.getByTestId('settings-update-status')).toHaveCount(0);
  });

  test('theme tokens are on the root and the document uses the dark palette', async ({ page }) => {
    await page.goto(baseUrl());
    await expect(page.getByTestId('app-shell')).toBeVisible();
    const look = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const shell = getComputedStyle(document.querySelector('[data-testid="app-shell"]')!);
      return {
        ink: root.getPropertyValue('--color-ink').trim(),
        ember: root.getPropertyValue('--color-ember-500').trim(),
        background: shell.backgroundColor,
        color: shell.color,
        lineHeight: getComputedStyle(document.body).lineHeight,
      };
    });
    expect(look.ink).toBe('#0e0e11');
    expect(look.ember).toBe('#f97a1f');
    expect(look.background).toBe('rgb(14, 14, 17)');
    expect(look.color).toBe('rgb(201, 201, 210)');
  });
});
