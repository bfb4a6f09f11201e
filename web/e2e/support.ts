// Shared helpers of the browser specs: addresses, hub test controls and the
// browser-storage keys the mock platform uses.
import AxeBuilder from '@axe-core/playwright';
import { expect, type Page } from '@playwright/test';

export const baseUrl = (): string => {
  const url = process.env.E2E_BASE_URL;
  if (!url) throw new Error('E2E_BASE_URL is not set; run the specs through playwright.config.ts');
  return url;
};

export const hubUrl = (): string => {
  const url = process.env.E2E_HUB_URL;
  if (!url) throw new Error('E2E_HUB_URL is not set; run the specs through playwright.config.ts');
  return url;
};

export async function hubControl<T = unknown>(path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${hubUrl()}/__hub/${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`hub control ${path} answered ${response.status}: ${await response.text()}`);
  const text = await response.text();
  return (text ? JSON.parse(text) : null) as T;
}

export interface SeededUser {
  user: { id: string; email: string; displayName: string };
  verificationToken?: string;
  accessToken?: string;
}

let counter = 0;
export function uniqueEmail(tag: string): string {
  counter += 1;
  return `${tag}-${Date.now()}-${counter}@example.test`;
}

export const storageKeys = {
  token: 'bm-hub:secret:api-token',
  snapshot: 'bm-hub:cache:session-snapshot',
};

/** Writes browser storage before any page script runs, on the preview origin. */
export async function seedStorage(page: Page, entries: Record<string, string>): Promise<void> {
  // A plain picture of the same origin: storage is written without starting the app.
  await page.goto(`${baseUrl()}/fixtures/showcase/thumbnail.png`);
  await page.evaluate((values) => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, entries);
}

export async function readStorage(page: Page, key: string): Promise<string | null> {
  return page.evaluate((name) => localStorage.getItem(name), key);
}

export async function openLive(page: Page): Promise<void> {
  await page.goto(`${baseUrl()}/?api`);
}

export async function signInThroughForm(page: Page, email: string, password: string): Promise<void> {
  await page.getByTestId('auth-tab-sign-in').click();
  await page.getByTestId('auth-email').fill(email);
  await page.getByTestId('auth-password').fill(password);
  await page.getByTestId('auth-submit').click();
}

export async function expectShell(page: Page): Promise<void> {
  await expect(page.getByTestId('app-shell')).toBeVisible();
  await expect(page.getByTestId('content-home')).toBeVisible();
}

/** No serious or critical axe violations; colour contrast is the theme's own business. */
export async function expectAccessible(page: Page, where: string) {
  const results = await new AxeBuilder({ page }).disableRules(['color-contrast']).analyze();
  const bad = results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  expect(bad, `axe on ${where}`).toEqual([]);
}
