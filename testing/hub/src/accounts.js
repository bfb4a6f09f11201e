// Accounts, e-mail verification codes and access tokens.
import { hashPassword, newId, newToken, passwordMatches, tokenDigest } from './credentials.js';
import { fail, invalidRequest } from './http-io.js';
import { normaliseEmail } from './hub-state.js';

const DAY_MS = 24 * 60 * 60 * 1000;
export const VERIFICATION_TTL_MS = 7 * DAY_MS;
export const SESSION_TTL_MS = 30 * DAY_MS;
const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const ROLES = ['CREATOR', 'ADMIN'];

export function publicUser(user) {
  return {
    id: user.id,
    email: user.email,
    displayName: user.displayName,
    role: user.role,
    emailVerified: user.verified,
    createdAt: user.createdAt,
  };
}

/** Checks sign-up fields; answers the cleaned values or throws invalid_request. */
export function signupFields(body) {
  const email = typeof body.email === 'string' ? body.email.trim() : '';
  if (!EMAIL_PATTERN.test(email)) throw invalidRequest('Enter a valid email address.');
  if (typeof body.password !== 'string' || body.password.length < 8) {
    throw invalidRequest('The password must be at least 8 characters.');
  }
  if (body.password.length > 1024) throw invalidRequest('The password is too long.');
  const displayName = typeof body.displayName === 'string' ? body.displayName.trim() : '';
  if (displayName.length < 1 || displayName.length > 80) {
    throw invalidRequest('Enter a display name of 1 to 80 characters.');
  }
  return { email, password: body.password, displayName };
}

export async function createAccount(state, { email, password, displayName, verified, role = 'CREATOR' }) {
  if (!ROLES.includes(role)) throw invalidRequest(`role must be one of ${ROLES.join(', ')}`);
  const key = normaliseEmail(email);
  const taken = () => fail(409, 'email_taken', 'An account with that email already exists.');
  if (state.usersByEmail.has(key)) throw taken();
  const passwordHash = await hashPassword(password);
  // Two sign-ups of one address can both pass the first check while hashing.
  if (state.usersByEmail.has(key)) throw taken();
  const user = {
    id: newId('usr'),
    email,
    displayName,
    role,
    verified,
    passwordHash,
    createdAt: new Date().toISOString(),
  };
  state.usersByEmail.set(key, user);
  state.usersById.set(user.id, user);
  return user;
}

export function issueVerificationCode(state, user) {
  const code = newToken(18);
  state.verifications.set(tokenDigest(code), {
    userId: user.id,
    expiresAt: Date.now() + VERIFICATION_TTL_MS,
    used: false,
  });
  return code;
}

export function verifyCode(state, code) {
  const record = state.verifications.get(tokenDigest(code));
  if (!record || record.used) throw fail(400, 'invalid_verification_token', 'That verification code is not valid.');
  if (record.expiresAt <= Date.now()) {
    throw fail(410, 'expired_verification_token', 'That verification code has expired.');
  }
  record.used = true;
  const user = state.usersById.get(record.userId);
  user.verified = true;
  return user;
}

export async function checkLogin(state, email, password) {
  const user = state.usersByEmail.get(normaliseEmail(email));
  const wrong = () => fail(401, 'invalid_credentials', 'Email or password is incorrect.');
  if (!user) {
    // Same scrypt cost as a real check, so timing does not tell which addresses exist.
    await hashPassword(password);
    throw wrong();
  }
  if (!(await passwordMatches(password, user.passwordHash))) throw wrong();
  if (!user.verified) throw fail(403, 'email_not_verified', 'Verify your email address before signing in.');
  return user;
}

export function issueAccessToken(state, user) {
  const token = newToken(32);
  const expiresAt = Date.now() + SESSION_TTL_MS;
  state.sessions.set(tokenDigest(token), { userId: user.id, expiresAt, revoked: false });
  return { token, expiresAt: new Date(expiresAt).toISOString() };
}

const unauthorized = (message) => fail(401, 'unauthorized', message);

/** The user behind the request's bearer token, or an `unauthorized` failure. */
export function requireUser(state, req) {
  const header = req.headers.authorization;
  const match = typeof header === 'string' ? /^Bearer ([^\s]+)$/i.exec(header.trim()) : null;
  if (!match) throw unauthorized('This request needs a bearer token.');
  const session = state.sessions.get(tokenDigest(match[1]));
  if (!session || session.revoked) throw unauthorized('The access token is not valid.');
  if (session.expiresAt <= Date.now()) throw unauthorized('The access token has expired.');
  const user = state.usersById.get(session.userId);
  if (!user) throw unauthorized('The access token is not valid.');
  return user;
}

/**
 * Sessions picked by a control: { token } for one, { email } for all of a user's.
 * Answers the matching session records.
 */
export function selectSessions(state, body) {
  if (typeof body.token === 'string' && body.token) {
    const session = state.sessions.get(tokenDigest(body.token));
    return session ? [session] : [];
  }
  if (typeof body.email === 'string' && body.email) {
    const user = state.usersByEmail.get(normaliseEmail(body.email));
    if (!user) return [];
    return [...state.sessions.values()].filter((s) => s.userId === user.id);
  }
  throw invalidRequest('Give a token or an email');
}
