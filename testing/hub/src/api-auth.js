// /api/auth/*: sign-up, login, e-mail verification and the current user.
import {
  checkLogin,
  createAccount,
  issueAccessToken,
  issueVerificationCode,
  publicUser,
  requireUser,
  signupFields,
  verifyCode,
} from './accounts.js';
import { invalidRequest, jsonObject } from './http-io.js';

async function signup({ hub, body }) {
  const fields = signupFields(jsonObject(body));
  const required = hub.options.verifyEmail;
  const user = await createAccount(hub.state, { ...fields, verified: !required });
  const emailVerification = required ? { required: true, token: issueVerificationCode(hub.state, user) } : { required: false };
  return { status: 201, json: { user: publicUser(user), emailVerification } };
}

async function login({ hub, body }) {
  const { email, password } = jsonObject(body);
  if (typeof email !== 'string' || typeof password !== 'string' || !email || !password) {
    throw invalidRequest('Enter your email and password.');
  }
  const user = await checkLogin(hub.state, email, password);
  const { token, expiresAt } = issueAccessToken(hub.state, user);
  return { status: 200, json: { accessToken: token, tokenType: 'Bearer', expiresAt, user: publicUser(user) } };
}

function verifyEmail({ hub, body }) {
  const { token } = jsonObject(body);
  if (typeof token !== 'string' || !token.trim()) throw invalidRequest('Enter the verification code.');
  const user = verifyCode(hub.state, token.trim());
  return { status: 200, json: { verified: true, user: publicUser(user) } };
}

function me({ hub, req }) {
  return { status: 200, json: { user: publicUser(requireUser(hub.state, req)) } };
}

export const authRoutes = [
  ['POST', '/api/auth/signup', signup],
  ['POST', '/api/auth/login', login],
  ['POST', '/api/auth/verify-email', verifyEmail],
  ['GET', '/api/auth/me', me],
];
