import { describe, expect, it } from 'vitest';
import { ApiError, ApiNetworkError } from './api-errors';
import { authErrorMessage, showcaseErrorMessage } from './error-messages';

const api = (code: ConstructorParameters<typeof ApiError>[0], message = 'Service text') => new ApiError(code, message, 400);
const network = new ApiNetworkError('Could not reach the Brassmoor API (/x)', new TypeError('down'));
const unreachable = 'Cannot reach the Brassmoor API. Check your connection and try again.';
const generic = 'Something went wrong. Try again.';
const sessionInvalid = 'Your session is no longer valid. Sign in again.';

describe('authErrorMessage', () => {
  it.each<[string, unknown, string]>([
    ['network', network, unreachable],
    ['invalid_credentials', api('invalid_credentials'), 'Email or password is incorrect.'],
    ['email_not_verified', api('email_not_verified'), 'Verify your email address before signing in.'],
    ['email_taken', api('email_taken'), 'An account with that email already exists.'],
    ['invalid_request shows its own text', api('invalid_request', 'password too short'), 'password too short'],
    ['invalid_verification_token', api('invalid_verification_token'), 'That verification code is not valid.'],
    ['expired_verification_token', api('expired_verification_token'), 'That verification code has expired. Create the account again.'],
    ['unauthorized', api('unauthorized'), sessionInvalid],
    ['tool_not_found', api('tool_not_found'), generic],
    ['unknown_error', api('unknown_error'), generic],
    ['plain error object', new TypeError("Cannot read properties of null (reading 'accessToken')"), generic],
    ['plain text', 'quarn is not installed', generic],
  ])('%s', (_name, failure, text) => {
    expect(authErrorMessage(failure)).toBe(text);
  });
});

describe('showcaseErrorMessage', () => {
  it.each<[string, unknown, string]>([
    ['network', network, unreachable],
    ['invalid_glb', api('invalid_glb', 'The model is not a GLB file'), 'The model is not a GLB file'],
    ['file_too_large', api('file_too_large', 'Too big'), 'Too big'],
    ['invalid_request', api('invalid_request', 'Title required'), 'Title required'],
    ['upload_incomplete', api('upload_incomplete'), 'The upload did not finish. Try submitting again.'],
    ['unauthorized', api('unauthorized'), sessionInvalid],
    ['other code keeps the service text', api('tool_not_found', 'No such tool'), 'No such tool'],
    ['other code without text', api('submission_not_found', ''), 'The submission was refused. Try again.'],
    ['error object', new Error('checksum mismatch'), 'checksum mismatch'],
    ['plain text from the desktop bridge', 'upload failed: HTTP 500', generic],
  ])('%s', (_name, failure, text) => {
    expect(showcaseErrorMessage(failure)).toBe(text);
  });
});
