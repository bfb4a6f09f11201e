import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { startTestHub } from '../support/hub-client.js';

describe('accounts kept in a state folder', () => {
  const folder = mkdtempSync(join(tmpdir(), 'hub-state-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  const start = () => startTestHub({ stateDir: folder, demoEmail: 'demo@brassmoor.test' });

  test('a demo account, a new account and a session outlive the stub', async () => {
    const first = await start();
    const demo = first.demoAccount;
    assert.equal(demo.email, 'demo@brassmoor.test');
    assert.match(demo.password, /^[A-Za-z0-9_-]{16}$/);
    const demoLogin = await first.post('/api/auth/login', demo);
    assert.equal(demoLogin.status, 200, 'the demo account is verified and signs in');

    await first.post('/__hub/users', { email: 'kept@example.test', password: 'brass-and-steam' });
    const login = await first.post('/api/auth/login', { email: 'kept@example.test', password: 'brass-and-steam' });
    const token = login.json.accessToken;
    await first.close();

    const accounts = readFileSync(join(folder, 'accounts.json'), 'utf8');
    assert.ok(!accounts.includes(token) && !accounts.includes('brass-and-steam'), 'no token or password in the clear');
    assert.equal(statSync(join(folder, 'accounts.json')).mode & 0o777, 0o600);

    const second = await start();
    try {
      assert.deepEqual(second.demoAccount, demo, 'the same demo password on every run');
      const me = await second.get('/api/auth/me', { token });
      assert.deepEqual([me.status, me.json.user.email], [200, 'kept@example.test'], 'a stored sign-in still works');
      assert.equal((await second.post('/api/auth/login', demo)).status, 200);
      const taken = await second.post('/api/auth/signup', {
        email: 'kept@example.test',
        password: 'brass-and-steam',
        displayName: 'Kept',
      });
      assert.equal(taken.json.error.code, 'email_taken');

      await second.post('/__hub/reset');
      assert.equal((await second.post('/api/auth/login', demo)).status, 200, 'a reset keeps the demo account');
      assert.equal((await second.get('/api/auth/me', { token })).status, 401, 'and forgets the rest');
    } finally {
      await second.close();
    }
  });

  test('an unreadable accounts file stops the start and stays as it was', async () => {
    const broken = mkdtempSync(join(tmpdir(), 'hub-state-'));
    try {
      writeFileSync(join(broken, 'accounts.json'), '{"format": 1, "users": [');
      await assert.rejects(startTestHub({ stateDir: broken }), /accounts\.json is not valid JSON/);
      assert.equal(readFileSync(join(broken, 'accounts.json'), 'utf8'), '{"format": 1, "users": [');
    } finally {
      rmSync(broken, { recursive: true, force: true });
    }
  });
});
