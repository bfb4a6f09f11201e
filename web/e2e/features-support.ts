// Helpers of the feature specs: a Chromium that can draw WebGL without a GPU,
// seeded mock installs and hub sign-in.
import { test, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { hubControl, seedStorage, storageKeys, uniqueEmail } from './support';

const chromiumFlags = [
  '--no-sandbox',
  '--headless',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** The viewer needs WebGL 2; headless Chromium gets it from SwiftShader. */
export function useSoftwareWebGl(): void {
  test.use({
    launchOptions: {
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      args: [...chromiumFlags, '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    },
  });
}

export const installsKey = 'bm-hub:installs';
export const launchesKey = 'bm-hub:launches';
export const showcaseControlsKey = 'bm-hub:showcase';

export function quarnInstalled(version = '1.1.0'): string {
  return JSON.stringify({
    quarn: { slug: 'quarn', version, entry: 'mock-entry', installedAt: '2026-08-10T00:00:00.000Z' },
  });
}

export async function signedInUser(tag: string): Promise<{ email: string; token: string }> {
  const email = uniqueEmail(tag);
  const seeded = await hubControl<{ accessToken: string }>('users', {
    email,
    password: 'correct horse battery',
    displayName: 'Ada Quill',
    issueToken: true,
  });
  return { email, token: seeded.accessToken };
}

export async function seedSignedIn(page: Page, token: string, extra: Record<string, string> = {}): Promise<void> {
  await seedStorage(page, { [storageKeys.token]: token, ...extra });
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync('test-output', { recursive: true });
  await page.screenshot({ path: `test-output/${name}.png` });
}
