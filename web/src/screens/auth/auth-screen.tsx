import { useLayoutEffect, useReducer, useRef, type FormEvent } from 'react';
import { ApiError } from '../../api/api-errors';
import { authErrorMessage } from '../../api/error-messages';
import { useSession } from '../../stores/app-stores';
import { BrandBlock } from '../../ui/brand-block';
import { focusWithoutTransition } from '../../ui/focus-without-transition';
import { AuthError, AuthNotice, AuthTab, fieldInputClass, fieldLabelClass, submitButtonClass } from './auth-parts';
import { authReducer, initialAuthState, type AuthField, type AuthMode } from './auth-state';
import { CheckEmailForm } from './check-email-form';

export function AuthScreen() {
  const { actions, notice } = useSession();
  const [state, dispatch] = useReducer(authReducer, initialAuthState);
  const { mode, email, password, displayName, token, error, busy } = state;
  // The first field of the form in view; the e-mail check focuses its own.
  const firstField = useRef<HTMLInputElement>(null);

  // Before the screen's first paint, so that paint already shows the focused field.
  useLayoutEffect(() => {
    focusWithoutTransition(firstField.current);
  }, [mode]);

  const switchMode = (next: AuthMode) => dispatch({ type: 'mode-chosen', mode: next });
  const edit = (field: AuthField, value: string) => dispatch({ type: 'field-edited', field, value });

  const run = async (action: () => Promise<void>) => {
    dispatch({ type: 'request-started' });
    try {
      await action();
      dispatch({ type: 'request-done' });
    } catch (failure) {
      const unverified = failure instanceof ApiError && failure.code === 'email_not_verified';
      dispatch({ type: 'request-failed', message: authErrorMessage(failure), unverified });
    }
  };

  const submitCredentials = (event: FormEvent) => {
    event.preventDefault();
    if (mode === 'sign-in') {
      void run(() => actions.signIn({ email, password }));
      return;
    }
    void run(async () => {
      const answer = await actions.signUp({ email, password, displayName });
      const verification = answer?.emailVerification;
      if (!verification?.required) {
        await actions.signIn({ email, password });
        return;
      }
      dispatch({ type: 'verification-asked', token: typeof verification.token === 'string' ? verification.token : null });
    });
  };

  const submitCode = () =>
    void run(async () => {
      await actions.verifyEmail(token.trim());
      if (password !== '') await actions.signIn({ email, password });
      else switchMode('sign-in');
    });

  const signingUp = mode === 'sign-up';

  return (
    <div data-testid="auth-screen" className="flex min-h-screen items-center justify-center bg-ink px-4 py-10 text-fog-200">
      <div className="flex w-full max-w-sm flex-col gap-6">
        <BrandBlock tileClassName="size-10" />
        <div className="rounded-panel border border-edge bg-panel p-6">
          {mode === 'check-email' ? (
            <CheckEmailForm
              email={email}
              token={token}
              onTokenChange={(value) => edit('token', value)}
              onSubmit={submitCode}
              onBack={() => switchMode('sign-in')}
              busy={busy}
              error={error}
            />
          ) : (
            <div className="flex flex-col gap-5">
              <div data-testid="auth-tabs" className="flex gap-1 rounded-control bg-ink p-1">
                <AuthTab
                  testId="auth-tab-sign-in"
                  label="Sign in"
                  active={mode === 'sign-in'}
                  onClick={() => switchMode('sign-in')}
                />
                <AuthTab
                  testId="auth-tab-sign-up"
                  label="Create account"
                  active={signingUp}
                  onClick={() => switchMode('sign-up')}
                />
              </div>
              {notice === 'session-expired' && <AuthNotice>Your session expired. Sign in again to continue.</AuthNotice>}
              {notice === 'offline' && (
                <div data-testid="auth-offline-notice" className="flex flex-col gap-3">
                  <AuthNotice>The Brassmoor API is unreachable. You can retry, or sign in once it is back.</AuthNotice>
                  <button
                    data-testid="auth-retry"
                    type="button"
                    onClick={() => void actions.retry()}
                    className="self-start rounded-control border border-edge px-3 py-1.5 text-sm text-fog-200 transition-colors hover:border-fog-500 hover:text-fog-50"
                  >
                    Retry
                  </button>
                </div>
              )}
              <form className="flex flex-col gap-4" onSubmit={submitCredentials}>
                {signingUp && (
                  <label className={fieldLabelClass}>
                    Display name
                    <input
                      ref={firstField}
                      data-testid="auth-display-name"
                      type="text"
                      autoComplete="name"
                      required
                      placeholder="Ada Whitcombe"
                      value={displayName}
                      onChange={(event) => edit('displayName', event.target.value)}
                      className={fieldInputClass}
                    />
                  </label>
                )}
                <label className={fieldLabelClass}>
                  Email
                  <input
                    ref={signingUp ? undefined : firstField}
                    data-testid="auth-email"
                    type="email"
                    autoComplete="email"
                    required
                    placeholder="you@example.com"
                    value={email}
                    onChange={(event) => edit('email', event.target.value)}
                    className={fieldInputClass}
                  />
                </label>
                <label className={fieldLabelClass}>
                  Password
                  <input
                    data-testid="auth-password"
                    type="password"
                    required
                    autoComplete={signingUp ? 'new-password' : 'current-password'}
                    minLength={signingUp ? 8 : undefined}
                    placeholder={signingUp ? 'At least 8 characters' : 'Password'}
                    value={password}
                    onChange={(event) => edit('password', event.target.value)}
                    className={fieldInputClass}
                  />
                </label>
                <AuthError error={error} />
                <button data-testid="auth-submit" type="submit" disabled={busy} className={submitButtonClass}>
                  {signingUp ? 'Create account' : 'Sign in'}
                </button>
              </form>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
