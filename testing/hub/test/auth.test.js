import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startTestHub } from '../support/hub-client.js';

describe('accounts', () => {
  let hub;
  before(async () => {
    hub = await startTestHub();
  });
  after(() => hub.close());

  test('sign-up, verify, login and me', async () => {
    const signup = await hub.post('/api/auth/signup', {
      clientName: 'brass-moor-hub',
      email: 'Ivy.Rook@example.test',
      password: 'copper-kettle',
      displayName: '  Ivy Rook ',
    });
    assert.equal(signup.status, 201);
    assert.equal(signup.json.emailVerification.required, true);
    const code = signup.json.emailVerification.token;
    assert.match(code, /^[A-Za-z0-9_-]{16,}$/);

    const early = await hub.post('/api/auth/login', { email: 'ivy.rook@example.test', password: 'copper-kettle' });
    assert.deepEqual([early.status, early.json.error.code], [403, 'email_not_verified']);

    const verified = await hub.post('/api/auth/verify-email', { token: code });
    assert.equal(verified.status, 200);
    const again = await hub.post('/api/auth/verify-email', { token: code });
    assert.equal(again.json.error.code, 'invalid_verification_token', 'a code is single-use');

    const login = await hub.post('/api/auth/login', { clientName: 'brass-moor-hub', email: 'ivy.rook@example.test', password: 'copper-kettle' });
    assert.equal(login.status, 200);
    assert.equal(typeof login.json.accessToken, 'string');

    const me = await hub.get('/api/auth/me', { token: login.json.accessToken });
    assert.equal(me.status, 200);
    assert.deepEqual(
      { email: me.json.user.email, displayName: me.json.user.displayName, role: me.json.user.role },
      { email: 'Ivy.Rook@example.test', displayName: 'Ivy Rook', role: 'CREATOR' },
    );
    assert.match(me.json.user.id, /^usr_/);
  });

  test('refusals carry the service error codes', async () => {
    await hub.post('/__hub/users', { email: 'taken@example.test', password: 'long-enough' });
    const unverified = await hub.post('/__hub/users', { email: 'late@example.test', password: 'long-enough', verified: false });
    await hub.post('/__hub/verification/expire', { email: 'late@example.test' });
    const token = await hub.signedInUser('tokens@example.test', 'long-enough');

    const cases = [
      ['wrong password', () => hub.post('/api/auth/login', { email: 'taken@example.test', password: 'wrong-one' }), 401, 'invalid_credentials'],
      ['unknown account', () => hub.post('/api/auth/login', { email: 'nobody@example.test', password: 'long-enough' }), 401, 'invalid_credentials'],
      ['address in use', () => hub.post('/api/auth/signup', { email: 'TAKEN@example.test', password: 'long-enough', displayName: 'X' }), 409, 'email_taken'],
      ['short password', () => hub.post('/api/auth/signup', { email: 'new@example.test', password: 'short', displayName: 'X' }), 400, 'invalid_request'],
      ['body not JSON', () => hub.request('POST', '/api/auth/login', { body: Buffer.from('{oops') }), 400, 'invalid_request'],
      ['unknown code', () => hub.post('/api/auth/verify-email', { token: 'not-a-code' }), 400, 'invalid_verification_token'],
      ['expired code', () => hub.post('/api/auth/verify-email', { token: unverified.json.verificationToken }), 410, 'expired_verification_token'],
      ['no token', () => hub.get('/api/auth/me'), 401, 'unauthorized'],
      ['unknown token', () => hub.get('/api/tools', { token: 'forged' }), 401, 'unauthorized'],
    ];
    for (const [name, call, status, code] of cases) {
      const res = await call();
      assert.deepEqual([res.status, res.json?.error?.code], [status, code], name);
      assert.equal(typeof res.json.error.message, 'string', name);
    }

    assert.equal((await hub.get('/api/auth/me', { token })).status, 200);
    await hub.post('/__hub/tokens/revoke', { token });
    const revoked = await hub.get('/api/auth/me', { token });
    assert.deepEqual([revoked.status, revoked.json.error.code], [401, 'unauthorized']);

    const other = await hub.post('/api/auth/login', { email: 'tokens@example.test', password: 'long-enough' });
    await hub.post('/__hub/tokens/expire', { email: 'tokens@example.test' });
    const expired = await hub.get('/api/tools', { token: other.json.accessToken });
    assert.deepEqual([expired.status, expired.json.error.code], [401, 'unauthorized']);
  });

  test('without e-mail verification a new account signs in at once', async () => {
    const open = await startTestHub({ verifyEmail: false });
    try {
      const signup = await open.post('/api/auth/signup', { email: 'quick@example.test', password: 'long-enough', displayName: 'Q' });
      assert.deepEqual(signup.json.emailVerification, { required: false });
      const login = await open.post('/api/auth/login', { email: 'quick@example.test', password: 'long-enough' });
      assert.equal(login.status, 200);
    } finally {
      await open.close();
    }
  });
});
