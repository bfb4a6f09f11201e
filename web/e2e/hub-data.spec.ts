import { expect, test, type Page } from '@playwright/test';
import { expectAccessible, hubControl, openLive, uniqueEmail } from './support';
import { installsKey, quarnInstalled, seedSignedIn } from './features-support';

// Hub answers as a careless or hostile hub sends them: one unbroken 300-character word,
// and a name whose direction controls would turn the sentence around it.
const longWord = 'W'.repeat(150) + 'x'.repeat(150);
const bidiName = 'Ada\u202E\u2066gnp.txt Quill';

test.beforeEach(async () => {
  await hubControl('reset');
});

/** The next answer of `path` is `body` itself, sent as a success. */
async function answerNext(path: string, body: unknown, count = 1) {
  await hubControl('fail-next', { path, status: 200, count, body: JSON.stringify(body), contentType: 'application/json' });
}

async function signIn(page: Page, displayName: string, storage: Record<string, string> = {}) {
  const seeded = await hubControl<{ accessToken: string }>('users', {
    email: uniqueEmail('hub-data'),
    password: 'correct horse battery',
    displayName,
    issueToken: true,
  });
  await seedSignedIn(page, seeded.accessToken, storage);
  await openLive(page);
  await expect(page.getByTestId('home-welcome')).toBeVisible();
}

/** How far the page's main area reaches past its own width (0 when nothing spills). */
async function sidewaysOverflow(page: Page, testId: string): Promise<number> {
  return page.getByTestId(testId).evaluate((main) => main.scrollWidth - main.clientWidth);
}

test.describe('hub text in the layout', () => {
  test('a 300-character word and a bidi-control name stay in their boxes, and the welcome reads in order', async ({ page }) => {
    await hubControl('tools', { slugPrefix: 'odd', name: longWord, category: longWord, blurb: longWord });
    await signIn(page, bidiName);

    await expect(page.getByTestId('tool-card-odd-1')).toBeVisible();
    expect(await sidewaysOverflow(page, 'content-home')).toBe(0);

    // Left to right: "Welcome back, ", the name in a box of its own, then the full stop.
    const order = await page.getByTestId('home-welcome').locator('h1').evaluate((heading) => {
      const name = heading.querySelector('bdi')!;
      const before = document.createRange();
      before.selectNodeContents(heading.firstChild!);
      const after = document.createRange();
      after.selectNodeContents(heading.lastChild!);
      const box = name.getBoundingClientRect();
      return {
        text: heading.textContent,
        before: before.getBoundingClientRect().right - box.left,
        after: box.right - after.getBoundingClientRect().left,
      };
    });
    expect(order.text).toMatch(/^Welcome back, Ada\u202E\u2066gnp\.txt[\u202C\u2069]*\.$/);
    expect(order.before).toBeLessThanOrEqual(1);
    expect(order.after).toBeLessThanOrEqual(1);

    await page.getByTestId('nav-item-showcase').click();
    await answerNext('/api/showcase/submissions', { submissions: [{ id: 's1', title: longWord, createdAt: longWord, status: longWord, reviewNote: longWord }] });
    await page.getByTestId('showcase-tab-mine').click();
    await expect(page.getByTestId('submission-s1')).toContainText(`Submitted ${longWord}`);
    expect(await sidewaysOverflow(page, 'content-showcase')).toBe(0);
    const chip = await page.getByTestId('submission-status-s1').boundingBox();
    const row = await page.getByTestId('submission-s1').boundingBox();
    expect(chip!.x + chip!.width).toBeLessThanOrEqual(row!.x + row!.width + 1);
  });

  test('a wrong answer shows a line in the screen that uses it, never a blank window', async ({ page }) => {
    await signIn(page, 'Ada Quill');
    await page.getByTestId('nav-item-showcase').click();
    await answerNext('/api/showcase/submissions', { submissions: null });
    await page.getByTestId('showcase-tab-mine').click();
    await expect(page.getByTestId('my-submissions-error')).toHaveText('The hub sent an answer this version cannot read');
    await page.getByTestId('nav-item-home').click();
    await expect(page.getByTestId('home-welcome')).toContainText('Welcome back, Ada.');
  });

  test('a manifest address of another scheme is refused on the showcase page, and nothing is shown as the week', async ({ page }) => {
    await signIn(page, 'Ada Quill');
    const week = { version: 1, week: { weekStart: '2026-08-10' }, baseUrl: 'https://cdn.test/', entries: [] };
    await answerNext('/api/showcase/current', { manifestUrl: `data:application/json,${encodeURIComponent(JSON.stringify(week))}` }, 5);
    await page.getByTestId('nav-item-showcase').click();
    await expect(page.getByTestId('showcase-error')).toHaveText("The address of this week's showcase is not an http or https address");
    await expect(page.getByTestId('showcase-grid')).toHaveCount(0);
  });

  for (const viewport of [
    { width: 1024, height: 640 },
    { width: 1280, height: 800 },
  ]) {
    test(`a card showing Open, Update and more options keeps them inside at ${viewport.width}x${viewport.height}`, async ({ page }) => {
      await page.setViewportSize(viewport);
      await signIn(page, 'Ada Quill', { [installsKey]: quarnInstalled('1.0.0') });
      const card = page.getByTestId('tool-card-quarn');
      await expect(card.getByTestId('tool-update-quarn')).toBeVisible();
      const outside = await card.evaluate((element) => {
        const box = element.getBoundingClientRect();
        return [...element.querySelectorAll('button')]
          .filter((button) => {
            const part = button.getBoundingClientRect();
            return part.left < box.left || part.right > box.right || part.bottom > box.bottom;
          })
          .map((button) => button.textContent || button.getAttribute('aria-label'));
      });
      expect(outside).toEqual([]);
    });
  }
});

test.describe('long lists', () => {
  test('thousands of tools draw only what is near the screen, stay reachable by keyboard and pass axe', async ({ page }) => {
    await hubControl('tools', { count: 2000 });
    await signIn(page, 'Ada Quill');
    await expect(page.getByTestId('your-tools-count')).toHaveText('2003');
    const drawn = await page.locator('[data-testid^="tool-card-"]').count();
    expect(drawn).toBeGreaterThan(3);
    expect(drawn).toBeLessThan(200);
    const list = page.getByRole('list', { name: 'Your Tools' });
    await expect(list.getByRole('listitem').first()).toHaveAttribute('aria-setsize', '2003');

    // Tabbing on from the last drawn card scrolls further cards in rather than leaving the list.
    const lastDrawn = page.locator('[data-testid^="tool-card-seeded-"]').last();
    const lastSlug = (await lastDrawn.getAttribute('data-testid'))!.replace('tool-card-', '');
    // Each move of the focus scrolls the list, which draws the rows after it a frame later:
    // wait for those rows before the next key, as a person's next key comes after the paint.
    const rowsAfterFocusDrawn = () =>
      page.waitForFunction(() => {
        const item = document.activeElement?.closest('[role="listitem"]');
        if (!item) return true;
        const at = Number(item.getAttribute('aria-posinset'));
        const size = Number(item.getAttribute('aria-setsize'));
        return at + 8 >= size || document.querySelector(`[role="listitem"][aria-posinset="${at + 8}"]`) !== null;
      });
    await lastDrawn.getByRole('button', { name: /^More options/ }).focus();
    await rowsAfterFocusDrawn();
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      await rowsAfterFocusDrawn();
    }
    const focusedCard = await page.evaluate(() => document.activeElement?.closest('[data-testid^="tool-card-"]')?.getAttribute('data-testid'));
    expect(focusedCard).toMatch(/^tool-card-seeded-\d+$/);
    expect(focusedCard).not.toBe(`tool-card-${lastSlug}`);

    await expectAccessible(page, 'the home page with 2003 tools');
    await page.getByTestId('content-home').evaluate((main) => main.scrollTo(0, main.scrollHeight));
    await expect(page.locator('[role="listitem"][aria-posinset="2003"]')).toBeVisible();
  });
});
