import { expect, test, type Page } from '@playwright/test';
import { hubControl, openLive } from './support';
import { installsKey, quarnInstalled, screenshot, seedSignedIn, signedInUser, useSoftwareWebGl } from './features-support';

useSoftwareWebGl();

test.beforeEach(async () => {
  await hubControl('reset');
});

async function openHome(page: Page) {
  await openLive(page);
  await expect(page.getByTestId('home-welcome')).toContainText('Welcome back, Ada.');
}

test.describe('tools against the hub stub', () => {
  test('install with progress to Open, then Update for a newer release, the badge and the Updates page', async ({ page }) => {
    const { token } = await signedInUser('install');
    await seedSignedIn(page, token);
    // A slow download keeps the progress bar on screen long enough to see it.
    await hubControl('delay-next', { path: '/downloads/*', ms: 1000 });
    await openHome(page);

    await expect(page.getByTestId('your-tools-count')).toHaveText('3');
    await expect(page.getByTestId('tool-unavailable-pallix')).toBeDisabled();
    await page.getByTestId('tool-install-velloc').click();
    const bar = page.getByTestId('tool-progress-velloc');
    await expect(bar).toBeVisible();
    await expect(bar).toHaveAttribute('role', 'progressbar');
    await expect(bar).toContainText(/Installing \d+%|Extracting\.\.\./);
    await expect(page.getByTestId('tool-open-velloc')).toBeVisible();
    await expect(page.getByTestId('chip-installed-velloc')).toHaveText('Installed');
    await expect(page.getByTestId('tool-update-velloc')).toHaveCount(0);
    await expect(page.getByTestId('nav-badge-updates')).toHaveCount(0);

    // A newer release reaches the catalog at the next start.
    await hubControl('tools/velloc/releases', { version: '0.5.0' });
    await openHome(page);
    await expect(page.getByTestId('tool-update-velloc')).toBeVisible();
    await expect(page.getByTestId('nav-badge-updates')).toHaveText('1');

    await page.getByTestId('nav-item-updates').click();
    await expect(page.getByTestId('update-versions-velloc')).toHaveText('0.4.2 installed · 0.5.0 available');
    await hubControl('delay-next', { path: '/downloads/*', ms: 800 });
    await page.getByTestId('update-button-velloc').click();
    await expect(page.getByTestId('tool-progress-velloc')).toBeVisible();
    await expect(page.getByTestId('update-button-velloc')).toHaveCount(0);
    await expect(page.getByTestId('update-row-velloc')).toHaveCount(0);
    await expect(page.getByTestId('updates-empty')).toHaveText('Everything is up to date.');
    await expect(page.getByTestId('nav-badge-updates')).toHaveCount(0);
  });

  test('a failed install shows its message on the card and can be tried again', async ({ page }) => {
    const { token } = await signedInUser('install-fail');
    await seedSignedIn(page, token);
    await hubControl('fail-next', { path: '/api/tools/quarn/download', status: 404, code: 'release_not_found', message: 'No release for this platform' });
    await openHome(page);
    await page.getByTestId('tool-install-quarn').click();
    await expect(page.getByTestId('tool-install-error-quarn')).toHaveText('No release for this platform');
    await page.getByTestId('tool-install-quarn').click();
    await expect(page.getByTestId('tool-open-quarn')).toBeVisible();
    await expect(page.getByTestId('tool-install-error-quarn')).toHaveCount(0);
  });
});

test.describe('showcase against the hub stub', () => {
  test('the published week in rank order and the viewer on a hub model', async ({ page }) => {
    const { token } = await signedInUser('week');
    await seedSignedIn(page, token);
    await openHome(page);
    await expect(page.locator('[data-testid^="model-card-"]')).toHaveCount(5);
    await page.getByTestId('nav-item-showcase').click();
    const cards = page.getByTestId('showcase-grid').locator('button');
    await expect(cards).toHaveCount(5);
    const ranks = await cards.evaluateAll((els) => els.map((el) => el.getAttribute('data-testid')));
    expect(ranks).toEqual([1, 2, 3, 4, 5].map((rank) => `showcase-card-${rank}`));
    await expect(page.getByTestId('showcase-tab-week')).toHaveAttribute('aria-pressed', 'true');
    await cards.first().click();
    await expect(page.getByTestId('glb-viewer')).toHaveAttribute('data-viewer-state', 'ready', { timeout: 20_000 });
    await page.getByTestId('viewer-modal-close').click();
    await expect(page.getByTestId('viewer-modal')).toHaveCount(0);
  });

  test('an unpublished week reads as empty and a failing manifest as an error', async ({ page }) => {
    const { token } = await signedInUser('empty');
    await seedSignedIn(page, token);
    await hubControl('week', { published: false });
    await openHome(page);
    await page.getByTestId('nav-item-showcase').click();
    await expect(page.getByTestId('showcase-empty')).toHaveText(
      'No week has been published yet. Promote a model and it could be in the next one.',
    );
    await hubControl('week', { published: true });
    await hubControl('fail-next', { path: '/showcase/weeks/*', status: 500 });
    // Away through a page that loads no showcase, so the one failing answer meets the showcase
    // page's own load and not the home page's strip.
    await page.getByTestId('nav-item-settings').click();
    await page.getByTestId('nav-item-showcase').click();
    await expect(page.getByTestId('showcase-error')).toHaveText('The showcase could not be loaded (HTTP 500)');
  });

  test('my submissions show their chips and notes, and are asked for again on each visit', async ({ page }) => {
    const { email, token } = await signedInUser('subs');
    await hubControl('submissions', { email, title: 'Rusty Walker', status: 'PENDING' });
    await hubControl('submissions', { email, title: 'Glass Bridge', status: 'APPROVED', reviewNote: '' });
    await hubControl('submissions', { email, title: 'Old Mill', status: 'REJECTED', reviewNote: 'The scene source is missing textures.' });
    await seedSignedIn(page, token);
    await openHome(page);
    await page.getByTestId('nav-item-showcase').click();
    await page.getByTestId('showcase-tab-mine').click();
    await expect(page.getByTestId('showcase-tab-mine')).toHaveAttribute('aria-pressed', 'true');
    const rows = page.getByTestId('my-submissions').locator('li');
    await expect(rows).toHaveCount(3);
    await expect(rows.nth(0)).toContainText('Old Mill');
    await expect(rows.nth(0)).toContainText('Not accepted');
    await expect(rows.nth(0)).toContainText('The scene source is missing textures.');
    await expect(rows.nth(1)).toContainText('Approved');
    await expect(rows.nth(2)).toContainText('In review');
    await expect(rows.nth(2)).toContainText(/Submitted \w{3} \d{1,2}, \d{4}/);

    const count = async () => {
      const response = await fetch(`${process.env.E2E_HUB_URL}/__hub/requests?path=/api/showcase/submissions`);
      const body = (await response.json()) as { requests: Array<{ method: string }> };
      return body.requests.filter((r) => r.method === 'GET').length;
    };
    const before = await count();
    await page.getByTestId('showcase-tab-week').click();
    await page.getByTestId('showcase-tab-mine').click();
    await expect(rows).toHaveCount(3);
    await expect.poll(count).toBe(before + 1);
  });
});

test.describe('promote against the hub stub', () => {
  test('choose, derive, upload with captions, Done', async ({ page }) => {
    const { token } = await signedInUser('promote');
    await seedSignedIn(page, token, { [installsKey]: quarnInstalled() });
    await hubControl('upload-order', { order: ['thumbnail', 'glb', 'qrn'] });
    // Slow uploads keep each caption on screen.
    await hubControl('delay-next', { path: '/uploads/*', method: 'PUT', count: 3, ms: 700 });
    await openHome(page);

    await expect(page.getByTestId('promo-banner-copy')).toHaveText('Get your work in front of thousands of creators.');
    await page.getByTestId('promote-open').click();
    const dialog = page.getByTestId('promote-modal');
    await expect(dialog).toBeVisible();
    await page.getByTestId('promote-choose').click();
    await expect(page.getByTestId('promote-title')).toHaveValue('scene');
    await expect(page.getByTestId('promote-thumbnail')).toBeVisible();
    await page.getByTestId('promote-title').fill('  Harbour Crane  ');
    await screenshot(page, 'promote-dialog');

    const captions: string[] = [];
    const caption = page.getByTestId('promote-progress').locator('p');
    await page.getByTestId('promote-submit').click();
    await expect(page.getByTestId('promote-submit')).toHaveText('Submitting...');
    for (const label of ['thumbnail', '3D model', 'scene source']) {
      await expect(caption).toHaveText(new RegExp(`^Uploading ${label} - \\d+%$`));
      captions.push((await caption.textContent()) ?? '');
    }
    expect(captions[0]).toMatch(/^Uploading thumbnail - \d+%$/);
    await expect(page.getByTestId('promote-success')).toContainText('Harbour Crane is in the review queue.');
    await screenshot(page, 'promote-done');
    await page.getByTestId('promote-done').click();
    await expect(dialog).toHaveCount(0);

    await page.getByTestId('nav-item-showcase').click();
    await page.getByTestId('showcase-tab-mine').click();
    await expect(page.getByTestId('my-submissions')).toContainText('Harbour Crane');
  });

  test('the banner asks for Quarn until it is installed', async ({ page }) => {
    const { token } = await signedInUser('banner');
    await seedSignedIn(page, token);
    await openHome(page);
    await expect(page.getByTestId('promo-banner-copy')).toHaveText(
      'Install Quarn to promote a model: it exports the 3D model and thumbnail from your scene.',
    );
    await expect(page.getByTestId('promote-open')).toBeDisabled();
    await page.getByTestId('tool-install-quarn').click();
    await expect(page.getByTestId('promote-open')).toBeEnabled();
  });
});
