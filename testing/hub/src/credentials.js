// Password hashing and opaque tokens. Passwords are kept only as scrypt hashes
// and access tokens only as SHA-256 digests, so not even the stub's memory (or
// a dump of its state) holds them in the clear.
import { createHash, randomBytes, scrypt, timingSafeEqual } from 'node:crypto';
import { promisify } from 'node:util';

const scryptAsync = promisify(scrypt);
const KEY_LENGTH = 32;

export async function hashPassword(password) {
  const salt = randomBytes(16);
  const key = await scryptAsync(password, salt, KEY_LENGTH);
  return { salt, key };
}

export async function passwordMatches(password, stored) {
  const key = await scryptAsync(password, stored.salt, KEY_LENGTH);
  return timingSafeEqual(key, stored.key);
}

export const newToken = (bytes = 32) => randomBytes(bytes).toString('base64url');
export const newId = (prefix) => `${prefix}_${randomBytes(8).toString('hex')}`;
export const tokenDigest = (token) => createHash('sha256').update(token, 'utf8').digest('hex');
export const sha256Hex = (bytes) => createHash('sha256').update(bytes).digest('hex');
