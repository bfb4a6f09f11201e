import { ApiError, ApiNetworkError } from './api-errors';

const UNREACHABLE = 'Cannot reach the Brassmoor API. Check your connection and try again.';
const SESSION_INVALID = 'Your session is no longer valid. Sign in again.';
const GENERIC = 'Something went wrong. Try again.';

/** Texts for the sign-in, sign-up and verification forms. */
export function authErrorMessage(error: unknown): string {
  if (error instanceof ApiNetworkError) return UNREACHABLE;
  if (!(error instanceof ApiError)) return GENERIC;
  switch (error.code) {
    case 'invalid_credentials':
      return 'Email or password is incorrect.';
    case 'email_not_verified':
      return 'Verify your email address before signing in.';
    case 'email_taken':
      return 'An account with that email already exists.';
    case 'invalid_request':
      return error.message;
    case 'invalid_verification_token':
      return 'That verification code is not valid.';
    case 'expired_verification_token':
      return 'That verification code has expired. Create the account again.';
    case 'unauthorized':
      return SESSION_INVALID;
    default:
      return GENERIC;
  }
}

/** Texts for the showcase screens and the promote flow. */
export function showcaseErrorMessage(error: unknown): string {
  if (error instanceof ApiNetworkError) return UNREACHABLE;
  if (error instanceof ApiError) {
    switch (error.code) {
      case 'invalid_glb':
      case 'file_too_large':
      case 'invalid_request':
        return error.message;
      case 'upload_incomplete':
        return 'The upload did not finish. Try submitting again.';
      case 'unauthorized':
        return SESSION_INVALID;
      default:
        return error.message || 'The submission was refused. Try again.';
    }
  }
  if (error instanceof Error) return error.message;
  return GENERIC;
}
