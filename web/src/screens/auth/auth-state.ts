// The sign-in screen's modes and how each event moves between them. The typed
// fields outlive every mode: the address is named on the e-mail check, and the
// password signs in once the code is accepted.
export type AuthMode = 'sign-in' | 'sign-up' | 'check-email';

export type AuthField = 'email' | 'password' | 'displayName' | 'token';

export interface AuthState {
  mode: AuthMode;
  email: string;
  password: string;
  displayName: string;
  token: string;
  /** The last request's failure, shown under the form in view. */
  error: string | null;
  /** A request is on its way; the submit buttons wait for it. */
  busy: boolean;
}

export type AuthEvent =
  | { type: 'mode-chosen'; mode: AuthMode }
  | { type: 'field-edited'; field: AuthField; value: string }
  | { type: 'request-started' }
  | { type: 'request-done' }
  | { type: 'request-failed'; message: string; unverified: boolean }
  | { type: 'verification-asked'; token: string | null };

export const initialAuthState: AuthState = {
  mode: 'sign-in',
  email: '',
  password: '',
  displayName: '',
  token: '',
  error: null,
  busy: false,
};

export function authReducer(state: AuthState, event: AuthEvent): AuthState {
  switch (event.type) {
    case 'mode-chosen':
      return { ...state, mode: event.mode, error: null };
    case 'field-edited':
      return { ...state, [event.field]: event.value };
    case 'request-started':
      return { ...state, busy: true, error: null };
    case 'request-done':
      return { ...state, busy: false };
    case 'request-failed':
      // An address still unverified is asked for its code, with the failure shown there.
      return { ...state, busy: false, error: event.message, mode: event.unverified ? 'check-email' : state.mode };
    case 'verification-asked':
      // The hub may hand the code back (a test hub does); otherwise the user pastes it.
      return { ...state, mode: 'check-email', token: event.token ?? state.token };
  }
}
