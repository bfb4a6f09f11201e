export const apiErrorCodes = [
  'invalid_request',
  'email_taken',
  'invalid_credentials',
  'email_not_verified',
  'invalid_verification_token',
  'expired_verification_token',
  'unauthorized',
  'tool_not_found',
  'release_not_found',
  'invalid_glb',
  'file_too_large',
  'upload_incomplete',
  'submission_not_found',
  'invalid_reset_token',
  'expired_reset_token',
] as const;

export type ApiErrorCode = (typeof apiErrorCodes)[number] | 'unknown_error';

export function toApiErrorCode(value: unknown): ApiErrorCode {
  return typeof value === 'string' && (apiErrorCodes as readonly string[]).includes(value)
    ? (value as ApiErrorCode)
    : 'unknown_error';
}

/** The hub answered, and refused. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly code: ApiErrorCode;
  readonly status: number;

  constructor(code: ApiErrorCode, message: string, status: number) {
    super(message);
    this.code = code;
    this.status = status;
  }

  get isUnauthorized(): boolean {
    return this.code === 'unauthorized';
  }
}

/** No usable answer arrived: not sent, timed out, or the body could not be read. */
export class ApiNetworkError extends Error {
  override readonly name = 'ApiNetworkError';

  constructor(message: string, cause: unknown) {
    super(message, { cause });
  }
}
