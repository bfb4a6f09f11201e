// Accounts kept across runs: the users, their open verification codes and their sessions,
// in one JSON file of a state folder (passwords as scrypt hashes, codes and tokens as
// digests, as in memory). Written whole after every change, through a temporary file and
// a rename, so a stub killed mid-write leaves the previous file.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createAccount, publicUser } from './accounts.js';
import { hashPassword, newToken, passwordMatches } from './credentials.js';
import { normaliseEmail } from './hub-state.js';

const ACCOUNTS_FILE = 'accounts.json';
const DEMO_FILE = 'demo-account.json';
const FORMAT = 1;

function readJson(path) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw new Error(`cannot read ${path}: ${error.message}`);
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(`${path} is not valid JSON (${error.message}); move it away to start with no accounts`);
  }
}

function writeJson(path, value) {
  const temporary = `${path}.tmp`;
  writeFileSync(temporary, `${JSON.stringify(value, null, 2)}\n`, { mode: 0o600 });
  renameSync(temporary, path);
}

const hashToJson = (hash) => ({ salt: hash.salt.toString('base64'), key: hash.key.toString('base64') });
const hashFromJson = (hash) => ({ salt: Buffer.from(hash.salt, 'base64'), key: Buffer.from(hash.key, 'base64') });

/** The account part of a hub state as the file holds it. */
export function accountsDocument(state) {
  return {
    format: FORMAT,
    users: [...state.usersById.values()].map((user) => ({ ...user, passwordHash: hashToJson(user.passwordHash) })),
    verifications: [...state.verifications].map(([digest, record]) => ({ digest, ...record })),
    sessions: [...state.sessions].map(([digest, record]) => ({ digest, ...record })),
  };
}

function loadDocument(state, document, path) {
  if (document.format !== FORMAT || !Array.isArray(document.users)) {
    throw new Error(`${path} is not an accounts file of this stub (format ${FORMAT})`);
  }
  for (const stored of document.users) {
    const user = { ...stored, passwordHash: hashFromJson(stored.passwordHash) };
    state.usersById.set(user.id, user);
    state.usersByEmail.set(normaliseEmail(user.email), user);
  }
  for (const { digest, ...record } of document.verifications ?? []) state.verifications.set(digest, record);
  for (const { digest, ...record } of document.sessions ?? []) state.sessions.set(digest, record);
}

/**
 * Keeps the accounts of `hub.state` in `folder`: `load()` reads them into the state,
 * `save()` writes them when they changed since the last load or save.
 */
export function accountFile(folder) {
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const path = join(folder, ACCOUNTS_FILE);
  let written = null;
  return {
    path,
    load(state) {
      const document = readJson(path);
      if (document) loadDocument(state, document, path);
      written = JSON.stringify(accountsDocument(state));
    },
    save(state) {
      const text = JSON.stringify(accountsDocument(state));
      if (text === written) return;
      writeJson(path, JSON.parse(text));
      written = text;
    },
  };
}

/**
 * Makes sure the verified demo account `email` exists. Its password is made at random the
 * first time and kept in `folder` (when given) so that every run can print it.
 * Answers { email, password, user }.
 */
export async function ensureDemoAccount(state, email, folder) {
  const demoPath = folder ? join(folder, DEMO_FILE) : null;
  const kept = demoPath ? readJson(demoPath) : null;
  let password = kept && kept.email === email && typeof kept.password === 'string' ? kept.password : null;
  if (!password) {
    password = newToken(12);
    if (demoPath) writeJson(demoPath, { email, password });
  }
  let user = state.usersByEmail.get(normaliseEmail(email));
  if (!user) {
    user = await createAccount(state, { email, password, displayName: 'Demo Creator', verified: true });
  } else if (!(await passwordMatches(password, user.passwordHash))) {
    user.passwordHash = await hashPassword(password);
  }
  user.verified = true;
  return { email, password, user: publicUser(user) };
}
