// The UI's basics on every screen: the start-up screen at first paint, a layout that holds
// from the smallest window up, keyboard use, names and live regions, and axe-core.
import { expect, test, type Page } from '@playwright/test';
import { baseUrl, expectAccessible, hubControl, openLive, uniqueEmail } from './support';
import { installsKey, quarnInstalled, screenshot, seedSignedIn, signedInUser, useSoftwareWebGl } from './features-support';

useSoftwareWebGl();

// The window's minimum size (the desktop shell sets it) and its opening size.
const smallest = { width: 1024, height: 640 };
const opening = { width: 1280, height: 800 };

const shellPages = ['home', 'my-tools', 'showcase', 'discover', 'updates', 'settings'];

test.beforeEach(async () => {
  await hubControl('reset');
});

/**
 * What breaks a layout: a page wider than the window, cards that overlap, something that
 * sticks out of its card, and a truncated text without its full text in a title.
 */
async function layoutFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const faults: string[] = [];
    const name = (element: Element) =>
      element.getAttribute('data-testid') ?? `${element.tagName.toLowerCase()}.${element.getAttribute('class') ?? ''}`.slice(0, 60);
    const visible = (element: Element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    };
    if (document.documentElement.scrollWidth > window.innerWidth) {
      faults.push(`the page is ${document.documentElement.scrollWidth} px wide in a ${window.innerWidth} px window`);
    }
    const cards = [
      ...document.querySelectorAll(
        '[data-testid^="tool-card-"], [data-testid^="showcase-card-"], [data-testid^="model-card-"], [data-testid^="update-row-"], [data-testid^="submission-"]',
      ),
    ].filter(visible);
    for (const card of cards) {
      const box = card.getBoundingClientRect();
      for (const inner of card.querySelectorAll('*')) {
        if (!visible(inner) || inner.closest('.sr-only')) continue;
        const part = inner.getBoundingClientRect();
        if (part.left < box.left - 1 || part.right > box.right + 1 || part.top < box.top - 1 || part.bottom > box.bottom + 1) {
          faults.push(`${name(inner)} sticks out of ${name(card)}`);
        }
      }
    }
    for (let i = 0; i < cards.length; i += 1) {
      for (let j = i + 1; j < cards.length; j += 1) {
        const a = cards[i].getBoundingClientRect();
        const b = cards[j].getBoundingClientRect();
        const apart = a.right <= b.left + 1 || b.right <= a.left + 1 || a.bottom <= b.top + 1 || b.bottom <= a.top + 1;
        if (!apart && !cards[i].contains(cards[j]) && !cards[j].contains(cards[i])) {
          faults.push(`${name(cards[i])} overlaps ${name(cards[j])}`);
        }
      }
    }
    for (const text of document.querySelectorAll('.truncate')) {
      if (visible(text) && text.scrollWidth > text.clientWidth && text.getAttribute('title') !== text.textContent) {
        faults.push(`${name(text)} is cut short without its full text in a title`);
      }
    }
    const main = document.querySelector('main');
    if (main && main.getBoundingClientRect().width < 600) faults.push(`the main column is ${main.getBoundingClientRect().width} px wide`);
    return faults;
  });
}

async function signInLive(page: Page, options: { installs?: boolean } = {}) {
  const { email, token } = await signedInUser('basics');
  await seedSignedIn(page, token, options.installs ? { [installsKey]: quarnInstalled() } : {});
  await openLive(page);
  await expect(page.getByTestId('home-welcome')).toContainText('Welcome back, Ada.');
  return email;
}

test.describe('start-up', () => {
  test('a live start without a stored token paints the start-up screen first', async ({ page }) => {
    // Which screen each painted frame shows, from the document's first frame on.
    await page.addInitScript(() => {
      const frames: string[] = [];
      (window as unknown as { __frames: string[] }).__frames = frames;
      const record = () => {
        const shown = document.querySelector('[data-testid="startup-screen"], [data-testid="auth-screen"]');
        frames.push(shown?.getAttribute('data-testid') ?? 'nothing');
        if (frames.length < 600) requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
    });
    await openLive(page);
    await expect(page.getByTestId('auth-screen')).toBeVisible();
    const frames = await page.evaluate(() => (window as unknown as { __frames: string[] }).__frames);
    const screens = frames.filter((frame) => frame !== 'nothing');
    expect(screens[0]).toBe('startup-screen');
    expect(screens).toContain('auth-screen');
    expect(frames.indexOf('auth-screen')).toBeGreaterThan(frames.indexOf('startup-screen'));
  });

  test('the page ground is ink before any screen draws', async ({ page }) => {
    await page.goto(`${baseUrl()}/?api`);
    const ground = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    expect(ground).toBe('rgb(14, 14, 17)');
  });
});

test.describe('layout from the smallest window up', () => {
  for (const size of [smallest, opening]) {
    test(`demo pages hold at ${size.width}×${size.height}`, async ({ page }) => {
      await page.setViewportSize(size);
      await page.goto(baseUrl());
      await expect(page.getByTestId('app-shell')).toBeVisible();
      for (const id of shellPages) {
        await page.getByTestId(`nav-item-${id}`).click();
        await expect(page.getByTestId(`content-${id}`)).toBeVisible();
        if (id === 'home') await expect(page.getByTestId('tool-card-quarn')).toBeVisible();
        if (id === 'showcase') await expect(page.getByTestId('showcase-card-1')).toBeVisible();
        expect(await layoutFaults(page), `${id} at ${size.width}×${size.height}`).toEqual([]);
        if (id === 'home') await screenshot(page, `home-${size.width}x${size.height}`);
      }
    });
  }

  test('live tool cards with every action and a long name hold at the smallest size', async ({ page }) => {
    await page.setViewportSize(smallest);
    await hubControl('tools/velloc/releases', { version: '0.5.0' });
    await signInLive(page, { installs: true });
    await hubControl('fail-next', { path: '/api/tools/pallix/download', status: 500 });
    for (const slug of ['quarn', 'velloc', 'pallix']) await expect(page.getByTestId(`tool-card-${slug}`)).toBeVisible();
    // A name longer than any card: the card truncates it and keeps it whole in its title.
    await page.evaluate(() => {
      const heading = document.querySelector('[data-testid="tool-card-velloc"] h3');
      if (heading) {
        heading.textContent = 'Velloc Professional Unwrapping Suite for Large Scenes';
        heading.setAttribute('title', heading.textContent);
      }
    });
    expect(await layoutFaults(page)).toEqual([]);
  });
});

test.describe('keyboard', () => {
  test('the sign-in screen focuses the first field of each mode', async ({ page }) => {
    await openLive(page);
    await expect(page.getByTestId('auth-email')).toBeFocused();
    await page.getByTestId('auth-tab-sign-up').click();
    await expect(page.getByTestId('auth-display-name')).toBeFocused();
    await page.getByTestId('auth-tab-sign-in').click();
    await expect(page.getByTestId('auth-email')).toBeFocused();

    const email = uniqueEmail('unverified');
    await hubControl('users', { email, password: 'brass-and-steam', verified: false });
    await page.getByTestId('auth-email').fill(email);
    await page.getByTestId('auth-password').fill('brass-and-steam');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('auth-check-email')).toBeVisible();
    await expect(page.getByTestId('auth-verification-token')).toBeFocused();
  });

  test('a dialog keeps Tab inside and gives focus back to its opener on Escape', async ({ page }) => {
    await page.goto(baseUrl());
    await page.getByTestId('nav-item-showcase').click();
    const card = page.getByTestId('showcase-card-1');
    await card.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByTestId('viewer-modal');
    await expect(dialog).toBeVisible();
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await dialog.evaluate((box) => box.contains(document.activeElement)), `focus after ${key}`).toBe(true);
    }
    await expect(page.locator('#root')).toHaveAttribute('inert', '');
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    await expect(card).toBeFocused();
    await expect(page.locator('#root')).not.toHaveAttribute('inert', '');
  });

  test('the user menu opens on its first item, moves with the arrows and closes on Escape', async ({ page }) => {
    await signInLive(page);
    const button = page.getByTestId('topbar-user-button');
    await button.focus();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('topbar-user-menu')).toBeVisible();
    await expect(page.getByTestId('topbar-sign-out')).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(page.getByTestId('topbar-sign-out')).toBeFocused();
    await page.keyboard.press('ArrowUp');
    await expect(page.getByTestId('topbar-sign-out')).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('topbar-user-menu')).toHaveCount(0);
    await expect(button).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(page.getByTestId('topbar-sign-out')).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('auth-screen')).toBeVisible();
  });
});

test.describe('screen readers', () => {
  test('controls are named for what they are', async ({ page }) => {
    await page.goto(baseUrl());
    await expect(page.getByRole('searchbox', { name: 'Search tools, creators and models' })).toBeVisible();
    await page.getByTestId('nav-item-showcase').click();
    await expect(page.getByTestId('showcase-card-1')).toHaveAccessibleName(/^AT-7 Sentinel by \S+ \(rank 1\)$/);
  });

  test('install progress, its end and a failure are read out politely', async ({ page }) => {
    await signInLive(page);
    const status = page.getByTestId('install-status');
    await expect(status).toHaveAttribute('aria-live', 'polite');
    await hubControl('delay-next', { path: '/downloads/*', ms: 800 });
    await page.getByTestId('tool-install-velloc').click();
    await expect(status).toHaveText(/^Installing Velloc: \d+%$|^Extracting Velloc$/);
    await expect(status).toHaveText('Velloc installed');
    await hubControl('fail-next', { path: '/api/tools/quarn/download', status: 404, code: 'release_not_found', message: 'No release for this platform' });
    await page.getByTestId('tool-install-quarn').click();
    await expect(status).toHaveText('Quarn could not be installed: No release for this platform');
  });

  test('upload progress and its end are read out politely', async ({ page }) => {
    await signInLive(page, { installs: true });
    await hubControl('delay-next', { path: '/uploads/*', method: 'PUT', count: 3, ms: 500 });
    await page.getByTestId('promote-open').click();
    const status = page.getByTestId('promote-status');
    await expect(status).toHaveAttribute('aria-live', 'polite');
    await page.getByTestId('promote-choose').click();
    await expect(status).toHaveText('The scene is ready to submit.');
    await page.getByTestId('promote-title').fill('Harbour Crane');
    await page.getByTestId('promote-submit').click();
    await expect(status).toHaveText(/^Uploading (thumbnail|3D model|scene source) - \d+%$|^Preparing upload\.\.\.$/);
    await expect(status).toHaveText('Harbour Crane is in the review queue.');
  });
});

// One test per screen: axe takes seconds a screen on a busy machine, and one walk through
// them all would have to share a single test's time.
test.describe('axe-core on every screen', () => {
  const screens: { name: string; reach: (page: Page) => Promise<void> }[] = [
    {
      name: 'the start-up screen',
      reach: async (page) => {
        const { token } = await signedInUser('axe-startup');
        await seedSignedIn(page, token);
        // A slow session check keeps the start-up screen up.
        await hubControl('delay-next', { path: '/api/auth/me', ms: 2000 });
        await openLive(page);
        await expect(page.getByTestId('startup-screen')).toBeVisible();
      },
    },
    { name: 'sign-in', reach: openSignedOut },
    {
      name: 'sign-up',
      reach: async (page) => {
        await openSignedOut(page);
        await page.getByTestId('auth-tab-sign-up').click();
        await expect(page.getByTestId('auth-display-name')).toBeVisible();
      },
    },
    {
      name: 'the e-mail check',
      reach: async (page) => {
        await openSignedOut(page);
        await page.getByTestId('auth-tab-sign-up').click();
        await page.getByTestId('auth-display-name').fill('Iris Penhallow');
        await page.getByTestId('auth-email').fill(uniqueEmail('axe'));
        await page.getByTestId('auth-password').fill('brass-and-steam');
        await page.getByTestId('auth-submit').click();
        await expect(page.getByTestId('auth-check-email')).toBeVisible();
      },
    },
    ...shellPages.map((id) => ({
      name: `the ${id} page`,
      reach: async (page: Page) => {
        await signInLive(page, { installs: true });
        await page.getByTestId(`nav-item-${id}`).click();
        await expect(page.getByTestId(`content-${id}`)).toBeVisible();
        if (id === 'showcase') await expect(page.getByTestId('showcase-card-1')).toBeVisible();
      },
    })),
    {
      name: 'the user menu',
      reach: async (page) => {
        await signInLive(page, { installs: true });
        await page.getByTestId('topbar-user-button').click();
        await expect(page.getByTestId('topbar-user-menu')).toBeVisible();
      },
    },
    {
      name: 'my submissions',
      reach: async (page) => {
        await signInLive(page, { installs: true });
        await page.getByTestId('nav-item-showcase').click();
        await page.getByTestId('showcase-tab-mine').click();
        await expect(page.getByTestId('my-submissions').or(page.getByTestId('my-submissions-empty'))).toBeVisible();
      },
    },
    {
      name: 'the viewer',
      reach: async (page) => {
        await signInLive(page, { installs: true });
        await page.getByTestId('nav-item-showcase').click();
        await page.getByTestId('showcase-card-1').click();
        await expect(page.getByTestId('viewer-modal')).toBeVisible();
      },
    },
    { name: 'the promote dialog', reach: openPromote },
    {
      name: 'the promote review',
      reach: async (page) => {
        await openPromote(page);
        await page.getByTestId('promote-choose').click();
        await expect(page.getByTestId('promote-title')).toBeVisible();
      },
    },
  ];

  async function openSignedOut(page: Page) {
    await openLive(page);
    await expect(page.getByTestId('auth-screen')).toBeVisible();
  }

  async function openPromote(page: Page) {
    await signInLive(page, { installs: true });
    await page.getByTestId('promote-open').click();
    await expect(page.getByTestId('promote-modal')).toBeVisible();
  }

  for (const { name, reach } of screens) {
    test(name, async ({ page }) => {
      await reach(page);
      await expectAccessible(page, name);
    });
  }
});
