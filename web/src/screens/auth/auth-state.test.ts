import { describe, expect, it } from 'vitest';
import { authReducer, initialAuthState, type AuthEvent, type AuthState } from './auth-state';

const typed: AuthState = { ...initialAuthState, email: 'ada@example.test', password: 'secret-pw', displayName: 'Ada' };

describe('authReducer', () => {
  it.each<[string, AuthState, AuthEvent, Partial<AuthState>]>([
    ['a tab switch clears the error and keeps the fields', { ...typed, error: 'x' }, { type: 'mode-chosen', mode: 'sign-up' }, { mode: 'sign-up', error: null }],
    ['a request clears the last error', { ...typed, error: 'x' }, { type: 'request-started' }, { busy: true, error: null }],
    ['a failure stays on the form in view', { ...typed, busy: true }, { type: 'request-failed', message: 'm', unverified: false }, { busy: false, error: 'm' }],
    ['an unverified address goes to the e-mail check with the error', { ...typed, busy: true }, { type: 'request-failed', message: 'm', unverified: true }, { busy: false, error: 'm', mode: 'check-email' }],
    ['a code handed back fills the field', { ...typed, mode: 'sign-up', busy: true }, { type: 'verification-asked', token: 'code-1' }, { mode: 'check-email', token: 'code-1', busy: true }],
    ['no code handed back keeps what was typed', { ...typed, token: 'pasted', busy: true }, { type: 'verification-asked', token: null }, { mode: 'check-email', token: 'pasted', busy: true }],
  ])('%s', (_name, state, event, changed) => {
    expect(authReducer(state, event)).toEqual({ ...state, ...changed });
  });
});
