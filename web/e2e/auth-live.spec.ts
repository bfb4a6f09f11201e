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

test.describe('a second hub user on the same machine', () => {
  type SessionFault = 'answers 503' | 'never arrives' | 'none';

  /** The next request for the current user fails as given; the catalog request is left alone. */
  async function failSessionFetch(page: Page, fault: SessionFault) {
    if (fault === 'answers 503') await hubControl('fail-next', { path: '/api/auth/me', method: 'GET', status: 503 });
    if (fault === 'never arrives') await page.route('**/api/auth/me', (route) => route.abort('connectionrefused'), { times: 1 });
  }

  async function signUpThroughForm(page: Page, email: string, displayName: string) {
    await page.getByTestId('auth-tab-sign-up').click();
    await page.getByTestId('auth-display-name').fill(displayName);
    await page.getByTestId('auth-email').fill(email);
    await page.getByTestId('auth-password').fill(PASSWORD);
    await page.getByTestId('auth-submit').click();
  }

  // What the second user does on the sign-in screen; the session fetch after the login fails as the row says.
  type Attempt = (page: Page, fault: SessionFault) => Promise<void>;
  const signIn: Attempt = async (page, fault) => {
    const { email } = await createUser({ displayName: 'Bram Hollis' });
    await failSessionFetch(page, fault);
    await signInThroughForm(page, email, PASSWORD);
  };
  const signUpWithoutCheck: Attempt = async (page, fault) => {
    // The account exists and the sign-up answers as a hub that checks no addresses would.
    const { email, user } = await createUser({ displayName: 'Bram Hollis' });
    const answer = { user, emailVerification: { required: false } };
    await hubControl('fail-next', { path: '/api/auth/signup', method: 'POST', status: 201, body: JSON.stringify(answer) });
    await failSessionFetch(page, fault);
    await signUpThroughForm(page, email, 'Bram Hollis');
  };
  const signUpWithCode: Attempt = async (page, fault) => {
    await signUpThroughForm(page, uniqueEmail('bram'), 'Bram Hollis');
    await expect(page.getByTestId('auth-verification-token')).not.toHaveValue('');
    await failSessionFetch(page, fault);
    await page.getByTestId('auth-verify-submit').click();
  };

  // Each row: Ada's offline snapshot, a start that meets a 503, Bram's attempt, then a start
  // with the hub unreachable, and whom that start may show: Bram or nobody, never Ada.
  const rows: [string, Attempt, SessionFault, 'Bram Hollis' | null][] = [
    ['a sign-in whose session fetch answers 503', signIn, 'answers 503', null],
    ['a sign-in whose session fetch never arrives', signIn, 'never arrives', null],
    ['a sign-up needing no check whose session fetch never arrives', signUpWithoutCheck, 'never arrives', null],
    ['a sign-up with a code whose session fetch answers 503', signUpWithCode, 'answers 503', null],
    ['a sign-in with the whole hub back', signIn, 'none', 'Bram Hollis'],
  ];
  for (const [name, attempt, fault, shows] of rows) {
    test(`after ${name}, the offline start shows ${shows ?? 'nobody'}`, async ({ page }) => {
      const ada = await createUser({ issueToken: true, displayName: 'Ada Quist' });
      await seedStorage(page, { [storageKeys.token]: ada.accessToken! });
      await openLive(page);
      await expectShell(page);
      await expect(page.getByTestId('topbar-user')).toContainText('Ada Quist');
      await expect.poll(async () => JSON.parse((await readStorage(page, storageKeys.snapshot)) ?? 'null')?.user.email).toBe(ada.email);

      // A 503 at start: the sign-in screen, nothing forgotten.
      await hubControl('fail-next', { path: '/api/auth/me', method: 'GET', status: 503 });
      await page.reload();
      await expectSignInScreen(page);
      await expect(page.getByTestId('auth-notice')).toHaveCount(0);
      expect(await readStorage(page, storageKeys.token)).toBe(ada.accessToken);
      expect(await readStorage(page, storageKeys.snapshot)).not.toBeNull();

      await attempt(page, fault);
      if (shows) {
        await expectShell(page);
        await expect.poll(async () => JSON.parse((await readStorage(page, storageKeys.snapshot)) ?? 'null')?.user.displayName).toBe(shows);
      } else {
        await expect(page.getByTestId('auth-error')).toBeVisible();
        expect(await readStorage(page, storageKeys.token)).not.toBe(ada.accessToken);
      }

      await page.route('**/api/**', (route) => route.abort('connectionrefused'));
      await page.reload();
      if (shows) {
        await expectShell(page);
        await expect(page.getByTestId('topbar-offline')).toBeVisible();
        await expect(page.getByTestId('topbar-user')).toContainText(shows);
      } else {
        await expect(page.getByTestId('auth-offline-notice')).toBeVisible();
        await expect(page.getByTestId('app-shell')).toHaveCount(0);
      }
      await expect(page.getByText('Ada Quist')).toHaveCount(0);
    });
  }
});
