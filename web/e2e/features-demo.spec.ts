import { expect, test } from '@playwright/test';
import { baseUrl, seedStorage } from './support';
import { installsKey, launchesKey, quarnInstalled, screenshot, useSoftwareWebGl } from './features-support';

useSoftwareWebGl();

test.describe('home, showcase and viewer on the mock platform (demo data)', () => {
  test('home greets the demo persona, counts the tools and shows the demo week', async ({ page }) => {
    await page.goto(baseUrl());
    await expect(page.getByTestId('home-welcome')).toContainText('Welcome back, Mara.');
    await expect(page.getByTestId('home-welcome')).toContainText('Your creative toolchain in one place.');
    await expect(page.getByTestId('your-tools-count')).toHaveText('3');
    await expect(page.locator('[data-testid^="tool-card-"]')).toHaveCount(3);
    await expect(page.getByTestId('tool-card-quarn')).toHaveAttribute('data-access-status', 'preinstalled');
    await expect(page.getByTestId('tool-unavailable-velloc')).toBeDisabled();
    const cards = page.locator('[data-testid^="model-card-"]');
    await expect(cards).toHaveCount(5);
    await expect(page.getByTestId('model-rank-1')).toHaveCSS('background-color', 'rgb(249, 122, 31)');
    await expect(page.getByTestId('promo-banner-copy')).toHaveText('Sign in to promote your work to the showcase.');
    await expect(page.getByTestId('promote-open')).toBeDisabled();
    await expect(page.getByTestId('right-rail')).toBeVisible();
    // The welcome illustration is a wide-window decoration.
    await expect(page.locator('[data-testid="home-welcome"] img')).toBeVisible();
    await screenshot(page, 'home');
    await page.setViewportSize({ width: 900, height: 800 });
    await expect(page.locator('[data-testid="home-welcome"] img')).toBeHidden();
  });

  test('the strip scrolls 380 pixels per press and stops at its end', async ({ page }) => {
    // A page narrower than the window's minimum: the five demo cards then overflow the strip
    // by more than one step (the browser build has no minimum size).
    await page.setViewportSize({ width: 800, height: 800 });
    await page.goto(baseUrl());
    const strip = page.getByTestId('top-models-strip');
    await expect(page.getByTestId('model-card-5')).toBeAttached();
    const max = await strip.evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(max).toBeGreaterThan(380);
    await page.getByTestId('top-models-scroll-next').click();
    await expect.poll(() => strip.evaluate((el) => el.scrollLeft)).toBe(380);
    await page.getByTestId('top-models-scroll-next').click();
    await expect.poll(() => strip.evaluate((el) => Math.round(el.scrollLeft))).toBe(Math.min(760, max));
  });

  test('showcase grid in rank order, viewer reaches ready, Escape and backdrop close', async ({ page }) => {
    await page.goto(baseUrl());
    await page.getByTestId('top-models-view-all').click();
    await expect(page.getByTestId('content-showcase')).toBeVisible();
    const grid = page.getByTestId('showcase-grid');
    await expect(grid.locator('button')).toHaveCount(5);
    const ids = await grid.locator('button').evaluateAll((els) => els.map((el) => el.getAttribute('data-testid')));
    expect(ids).toEqual([1, 2, 3, 4, 5].map((rank) => `showcase-card-${rank}`));
    await expect(page.getByTestId('showcase-page')).toContainText('Week of August 10, 2026');
    // A demo session has no tabs.
    await expect(page.getByTestId('showcase-tab-mine')).toHaveCount(0);
    await screenshot(page, 'showcase');

    await page.getByTestId('showcase-card-2').click();
    const viewer = page.getByTestId('viewer-modal');
    await expect(viewer).toBeVisible();
    await expect(page.getByTestId('glb-viewer')).toHaveAttribute('data-viewer-state', 'ready', { timeout: 20_000 });
    await expect(page.getByTestId('open-in-quarn-unavailable')).toHaveText("Install Quarn to open this model's source");
    await screenshot(page, 'viewer');
    await page.keyboard.press('Escape');
    await expect(viewer).toHaveCount(0);

    await page.getByTestId('showcase-card-1').click();
    await expect(viewer).toBeVisible();
    await viewer.click({ position: { x: 20, y: 20 } });
    await expect(viewer).toBeVisible();
    await page.getByTestId('viewer-modal-backdrop').click({ position: { x: 5, y: 5 } });
    await expect(viewer).toHaveCount(0);
  });

  test('Open in Quarn downloads the scene and launches it through the mock', async ({ page }) => {
    await seedStorage(page, { [installsKey]: quarnInstalled() });
    await page.goto(baseUrl());
    await page.getByTestId('model-quick-view-3').click();
    const open = page.getByTestId('open-in-quarn');
    await expect(open).toHaveText('Open in Quarn');
    await open.click();
    await expect(open).toHaveText('Open in Quarn');
    await expect
      .poll(() => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '[]'), launchesKey))
      .toEqual([{ slug: 'quarn', filePath: '/mock-cache/showcase/model-neo-tokyo-bike.qrn' }]);
    await expect(page.getByTestId('viewer-open-error')).toHaveCount(0);
  });

  test('a model that cannot be fetched puts the viewer in its error state', async ({ page }) => {
    await page.route('**/fixtures/showcase/model.glb', (route) => route.fulfill({ status: 404, body: 'missing' }));
    await page.goto(baseUrl());
    await page.getByTestId('model-quick-view-1').click();
    const viewer = page.getByTestId('glb-viewer');
    await expect(viewer).toHaveAttribute('data-viewer-state', 'error');
    await expect(viewer).toContainText('404');
    await expect(viewer).toHaveAccessibleName('3D preview of AT-7 Sentinel');
  });
});
