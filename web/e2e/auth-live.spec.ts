import { expect, test, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import {
  baseUrl,
  expectShell,
  hubControl,
  openLive,
  readStorage,
  seedStorage,
  signInThroughForm,
  storageKeys,
  uniqueEmail,
  type SeededUser,
} from './support';

const PASSWORD = 'brass-and-steam';

async function createUser(options: { verified?: boolean; issueToken?: boolean; displayName?: string } = {}) {
  const email = uniqueEmail('user');
  const seeded = await hubControl<SeededUser>('users', {
    email,
    password: PASSWORD,
    displayName: options.displayName ?? 'Tamsin Orrell',
    verified: options.verified ?? true,
    issueToken: options.issueToken ?? false,
  });
  return { email, ...seeded };
}

async function expectSignInScreen(page: Page) {
  await expect(page.getByTestId('auth-screen')).toBeVisible();
  await expect(page.getByTestId('auth-tab-sign-in')).toHaveAttribute('aria-pressed', 'true');
}

test.describe('sign-in against the hub stub', () => {
  test('with no stored token the sign-in screen shows, without notice', async ({ page }) => {
    await openLive(page);
    await expectSignInScreen(page);
    await expect(page.getByTestId('auth-notice')).toHaveCount(0);
    await expect(page.getByTestId('auth-submit')).toHaveText('Sign in');
    await expect(page.getByTestId('auth-password')).toHaveAttribute('placeholder', 'Password');
    mkdirSync('test-output', { recursive: true });
    await page.screenshot({ path: 'test-output/sign-in.png' });
  });

  test('sign-up that needs verification pre-fills the code, then signs in', async ({ page }) => {
    const email = uniqueEmail('signup');
    await openLive(page);
    await page.getByTestId('auth-tab-sign-up').click();
    await expect(page.getByTestId('auth-submit')).toHaveText('Create account');
    await expect(page.getByTestId('auth-password')).toHaveAttribute('placeholder', 'At least 8 characters');
    await page.getByTestId('auth-display-name').fill('Iris Penhallow');
    await page.getByTestId('auth-email').fill(email);
    await page.getByTestId('auth-password').fill(PASSWORD);
    await page.getByTestId('auth-submit').click();

    const check = page.getByTestId('auth-check-email');
    await expect(check).toBeVisible();
    await expect(check).toContainText('Check your email');
    await expect(check).toContainText(email);
    await expect(page.getByTestId('auth-verification-token')).not.toHaveValue('');
    await page.getByTestId('auth-verify-submit').click();

    await expectShell(page);
    await expect(page.getByTestId('topbar-user')).toContainText('Iris Penhallow');
    expect(await readStorage(page, storageKeys.token)).toBeTruthy();
    const snapshot = JSON.parse((await readStorage(page, storageKeys.snapshot)) ?? 'null');
    expect(snapshot.user.email).toBe(email);
    expect(snapshot.catalog.map((tool: { slug: string }) => tool.slug)).toContain('quarn');
    expect(snapshot.savedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  test('a wrong password shows the error and keeps the fields', async ({ page }) => {
    const { email } = await createUser();
    await openLive(page);
    await signInThroughForm(page, email, 'not-the-password');
    await expect(page.getByTestId('auth-error')).toHaveText('Email or password is incorrect.');
    await expect(page.getByTestId('auth-email')).toHaveValue(email);
    await expect(page.getByTestId('auth-submit')).toBeEnabled();
    expect(await readStorage(page, storageKeys.token)).toBeNull();

    // Switching tabs clears the form error.
    await page.getByTestId('auth-tab-sign-up').click();
    await expect(page.getByTestId('auth-error')).toHaveCount(0);
  });

  test('an unverified sign-in moves to the e-mail check and the code signs in', async ({ page }) => {
    const { email, verificationToken } = await createUser({ verified: false });
    expect(verificationToken).toBeTruthy();
    await openLive(page);
    await signInThroughForm(page, email, PASSWORD);
    await expect(page.getByTestId('auth-check-email')).toBeVisible();
    await expect(page.getByTestId('auth-error')).toHaveText('Verify your email address before signing in.');
    // Pasted with stray blanks, as people do.
    await page.getByTestId('auth-verification-token').fill(`  ${verificationToken}  `);
    await page.getByTestId('auth-verify-submit').click();
    await expectShell(page);
  });

  test('an invalid code stays on the e-mail check; back leads to the filled sign-in form', async ({ page }) => {
    const { email } = await createUser({ verified: false });
    await openLive(page);
    await signInThroughForm(page, email, PASSWORD);
    await page.getByTestId('auth-verification-token').fill('not-a-code');
    await page.getByTestId('auth-verify-submit').click();
    await expect(page.getByTestId('auth-error')).toHaveText('That verification code is not valid.');
    await page.getByTestId('auth-back-to-sign-in').click();
    await expectSignInScreen(page);
    await expect(page.getByTestId('auth-email')).toHaveValue(email);
    await expect(page.getByTestId('auth-password')).toHaveValue(PASSWORD);
    await expect(page.getByTestId('auth-error')).toHaveCount(0);
  });

  test('a stored token signs in at start; sign-out clears token and snapshot', async ({ page }) => {
    const { accessToken } = await createUser({ issueToken: true, displayName: '  Wren   Calloway ' });
    await seedStorage(page, { [storageKeys.token]: accessToken! });
    await openLive(page);
    await expectShell(page);
    await expect(page.getByTestId('topbar-user')).toContainText('Wren');

    const userButton = page.getByTestId('topbar-user-button');
    await expect(userButton).toHaveAttribute('aria-haspopup', 'menu');
    await expect(userButton).toHaveAttribute('aria-expanded', 'false');
    await userButton.click();
    await expect(page.getByTestId('topbar-user-menu')).toBeVisible();
    await expect(userButton).toHaveAttribute('aria-expanded', 'true');
    // A press elsewhere closes the menu.
    await page.getByTestId('content-home').click({ position: { x: 5, y: 5 } });
    await expect(page.getByTestId('topbar-user-menu')).toHaveCount(0);

    await userButton.click();
    await page.getByTestId('topbar-sign-out').click();
    await expectSignInScreen(page);
    await expect(page.getByTestId('auth-notice')).toHaveCount(0);
    expect(await readStorage(page, storageKeys.token)).toBeNull();
    expect(await readStorage(page, storageKeys.snapshot)).toBeNull();
  });

  test('offline start from a stored snapshot shows the Offline chip', async ({ page }) => {
    const snapshot = {
      user: { id: 'u-offline', email: 'offline@example.test', displayName: 'Odile Marsh', role: 'CREATOR' },
      catalog: [{ slug: 'quarn', name: 'Quarn', status: 'RELEASED', category: '3D modeling', blurb: '', latestReleases: [] }],
      savedAt: '2025-01-01T00:00:00.000Z',
    };
    await seedStorage(page, { [storageKeys.token]: 'stale-token', [storageKeys.snapshot]: JSON.stringify(snapshot) });
    // The hub cannot be reached at all.
    await page.route('**/api/**', (route) => route.abort('connectionrefused'));
    await openLive(page);
    await expectShell(page);
    const chip = page.getByTestId('topbar-offline');
    await expect(chip).toHaveText(/offline/i);
    await expect(chip).toHaveAttribute('title', 'Showing your last known account state');
    await expect(page.getByTestId('topbar-user')).toContainText('Odile Marsh');
  });

  test('offline start without a snapshot offers Retry, which signs in once the hub is back', async ({ page }) => {
    const { accessToken } = await createUser({ issueToken: true });
    await seedStorage(page, { [storageKeys.token]: accessToken! });
    await page.route('**/api/**', (route) => route.abort('connectionrefused'));
    await openLive(page);
    await expect(page.getByTestId('auth-offline-notice')).toContainText(
      'The Brassmoor API is unreachable. You can retry, or sign in once it is back.',
    );
    await page.unroute('**/api/**');
    await page.getByTestId('auth-retry').click();
    await expectShell(page);
    await expect(page.getByTestId('topbar-offline')).toHaveCount(0);
  });

  test('an expired session returns to sign-in with the notice and forgets the token', async ({ page }) => {
    const { email, accessToken } = await createUser({ issueToken: true });
    await seedStorage(page, {
      [storageKeys.token]: accessToken!,
      [storageKeys.snapshot]: JSON.stringify({
        user: { id: 'x', email, displayName: 'Old', role: 'CREATOR' },
        catalog: [],
        savedAt: '2025-01-01T00:00:00.000Z',
      }),
    });
    await hubControl('tokens/expire', { token: accessToken });
    await openLive(page);
    await expectSignInScreen(page);
    await expect(page.getByTestId('auth-notice')).toHaveText('Your session expired. Sign in again to continue.');
    await expect.poll(() => readStorage(page, storageKeys.token)).toBeNull();
    await expect.poll(() => readStorage(page, storageKeys.snapshot)).toBeNull();

    // The notice comes from the session, so it stays across tabs.
    await page.getByTestId('auth-tab-sign-up').click();
    await expect(page.getByTestId('auth-notice')).toBeVisible();

    await signInThroughForm(page, email, PASSWORD);
    await expectShell(page);
  });

  test('requests go to the page origin only', async ({ page }) => {
    const origins = new Set<string>();
    page.on('request', (request) => origins.add(new URL(request.url()).origin));
    const { email } = await createUser();
    await openLive(page);
    await signInThroughForm(page, email, PASSWORD);
    await expectShell(page);
    const own = new URL(baseUrl()).origin;
    expect([...origins].filter((origin) => origin !== own && !origin.startsWith('data:') && origin !== 'null')).toEqual([]);
  });
});
