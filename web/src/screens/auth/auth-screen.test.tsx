import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { HttpFetchInit, HttpResponse, Platform } from '../../platform/platform';
import { AppStoresProvider } from '../../stores/app-stores';
import { SessionStore } from '../../stores/session-store';
import { AuthScreen } from './auth-screen';
import { CheckEmailForm } from './check-email-form';

type Answer = { status: number; body?: unknown };

/** A signed-out store on a platform whose hub answers from a table and records the bodies. */
function storeWith(routes: Record<string, (body: Record<string, unknown>) => Answer>) {
  const sent: { path: string; body: Record<string, unknown> }[] = [];
  const secrets = new Map<string, string>();
  const platform = {
    kind: 'mock',
    httpFetch: async (url: string, init: HttpFetchInit = {}): Promise<HttpResponse> => {
      const body = init.body ? (JSON.parse(init.body) as Record<string, unknown>) : {};
      sent.push({ path: url, body });
      const answer = routes[url]?.(body) ?? { status: 404 };
      const text = answer.body === undefined ? '' : JSON.stringify(answer.body);
      return { ok: answer.status < 300, status: answer.status, statusText: '', url, headers: new Headers(), text: async () => text, json: async () => JSON.parse(text) };
    },
    secretGet: async (key: string) => secrets.get(key) ?? null,
    secretSet: async (key: string, value: string) => void secrets.set(key, value),
    secretDelete: async (key: string) => void secrets.delete(key),
    cacheGet: async () => null,
    cacheSet: async () => {},
    cacheDelete: async () => {},
  } as unknown as Platform;
  const store = new SessionStore({ live: true, baseUrl: '' }, platform);
  return { store, sent, platform };
}

const user = { id: 'u', email: 'ada@example.test', displayName: 'Ada W', role: 'CREATOR' };
const signedInRoutes = {
  '/api/auth/login': () => ({ status: 200, body: { accessToken: 'tok' } }),
  '/api/auth/me': () => ({ status: 200, body: { user } }),
  '/api/tools': () => ({ status: 200, body: { tools: [] } }),
};

async function renderAuth(store: SessionStore) {
  render(
    <AppStoresProvider store={store}>
      <AuthScreen />
    </AppStoresProvider>,
  );
  await waitFor(() => expect(store.getState().status).toBe('signed-out'));
}

describe('AuthScreen', () => {
  it('focuses the first field of the form in view, also after a tab switch', async () => {
    const { store } = storeWith({});
    await renderAuth(store);
    expect(screen.getByTestId('auth-email')).toHaveFocus();
    await userEvent.setup().click(screen.getByTestId('auth-tab-sign-up'));
    expect(screen.getByTestId('auth-display-name')).toHaveFocus();
  });

  it('a sign-up that needs no verification signs in at once', async () => {
    const { store, sent } = storeWith({
      ...signedInRoutes,
      '/api/auth/signup': () => ({ status: 201, body: { emailVerification: { required: false } } }),
    });
    await renderAuth(store);
    const person = userEvent.setup();
    await person.click(screen.getByTestId('auth-tab-sign-up'));
    expect(screen.getByTestId('auth-tab-sign-up')).toHaveAttribute('aria-pressed', 'true');
    await person.type(screen.getByTestId('auth-display-name'), 'Ada W');
    await person.type(screen.getByTestId('auth-email'), 'ada@example.test');
    await person.type(screen.getByTestId('auth-password'), 'long-enough');
    await person.click(screen.getByTestId('auth-submit'));
    await waitFor(() => expect(store.getState().status).toBe('signed-in'));
    expect(screen.queryByTestId('auth-check-email')).toBeNull();
    expect(sent.map((s) => s.path)).toEqual(['/api/auth/signup', '/api/auth/login', '/api/auth/me', '/api/tools']);
    expect(sent[1].body).toMatchObject({ email: 'ada@example.test', password: 'long-enough' });
  });

  it('sends the verification code trimmed, then signs in with the held password', async () => {
    const { store, sent } = storeWith({
      ...signedInRoutes,
      '/api/auth/signup': () => ({ status: 201, body: { emailVerification: { required: true } } }),
      '/api/auth/verify-email': () => ({ status: 200, body: { verified: true } }),
    });
    await renderAuth(store);
    const person = userEvent.setup();
    await person.click(screen.getByTestId('auth-tab-sign-up'));
    await person.type(screen.getByTestId('auth-display-name'), 'Ada W');
    await person.type(screen.getByTestId('auth-email'), 'ada@example.test');
    await person.type(screen.getByTestId('auth-password'), 'long-enough');
    await person.click(screen.getByTestId('auth-submit'));
    // No code came with the answer, so the field starts empty.
    expect(await screen.findByTestId('auth-verification-token')).toHaveValue('');
    await person.type(screen.getByTestId('auth-verification-token'), '  code-123 ');
    await person.click(screen.getByTestId('auth-verify-submit'));
    await waitFor(() => expect(store.getState().status).toBe('signed-in'));
    expect(sent.find((s) => s.path === '/api/auth/verify-email')?.body).toEqual({ token: 'code-123' });
  });

  it('a sign-up whose automatic sign-in fails stays on the sign-up form with the error', async () => {
    const { store } = storeWith({
      '/api/auth/signup': () => ({ status: 201, body: { emailVerification: { required: false } } }),
      '/api/auth/login': () => ({ status: 503 }),
    });
    await renderAuth(store);
    const person = userEvent.setup();
    await person.click(screen.getByTestId('auth-tab-sign-up'));
    await person.type(screen.getByTestId('auth-display-name'), 'Ada W');
    await person.type(screen.getByTestId('auth-email'), 'ada@example.test');
    await person.type(screen.getByTestId('auth-password'), 'long-enough');
    await person.click(screen.getByTestId('auth-submit'));
    expect(await screen.findByTestId('auth-error')).toHaveTextContent('Something went wrong. Try again.');
    expect(screen.getByTestId('auth-submit')).toHaveTextContent('Create account');
    expect(screen.getByTestId('auth-display-name')).toHaveValue('Ada W');
  });

  it('an unreachable hub shows the network text', async () => {
    const { store, platform } = storeWith({});
    const failing = platform.httpFetch;
    platform.httpFetch = (url, init) =>
      url.endsWith('/login') ? Promise.reject(new TypeError('Failed to fetch')) : failing(url, init);
    await renderAuth(store);
    const person = userEvent.setup();
    await person.type(screen.getByTestId('auth-email'), 'ada@example.test');
    await person.type(screen.getByTestId('auth-password'), 'pw');
    await person.click(screen.getByTestId('auth-submit'));
    expect(await screen.findByTestId('auth-error')).toHaveTextContent(
      'Cannot reach the Brassmoor API. Check your connection and try again.',
    );
  });
});

describe('CheckEmailForm', () => {
  it('names the address, or "your address" without one', () => {
    const props = { token: '', onTokenChange: () => {}, onSubmit: () => {}, onBack: () => {}, busy: false, error: null };
    const { rerender } = render(<CheckEmailForm email="ada@example.test" {...props} />);
    expect(screen.getByTestId('auth-check-email')).toHaveTextContent(
      'ada@example.test to sign in - the code is single-use and expires in seven days.',
    );
    rerender(<CheckEmailForm email="" {...props} busy />);
    expect(screen.getByTestId('auth-check-email')).toHaveTextContent('your address to sign in');
    expect(screen.getByTestId('auth-verify-submit')).toBeDisabled();
    expect(screen.getByTestId('auth-back-to-sign-in')).toBeEnabled();
  });
});
