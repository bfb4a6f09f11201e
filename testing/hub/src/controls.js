// Test controls under /__hub/: set up accounts and failures, publish things,
// and read what the hub received. Only for tests and development; the hub
// listens on the loopback interface only.
import { createAccount, issueAccessToken, issueVerificationCode, publicUser, selectSessions, signupFields } from './accounts.js';
import { addSubmission, publicSubmission } from './api-showcase.js';
import { RELEASE_PLATFORMS } from './catalog.js';
import { sha256Hex } from './credentials.js';
import { fail, invalidRequest, jsonObject } from './http-io.js';
import { createHubState, normaliseEmail, UPLOAD_KINDS } from './hub-state.js';
import { compareVersions, nextPatch } from './versions.js';

const VERSION_PATTERN = /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$/;
const SUBMISSION_STATUSES = ['PENDING', 'APPROVED', 'REJECTED'];
const ok = (json = { ok: true }, status = 200) => ({ status, json });

function count(value, fallback = 1) {
  if (value === undefined) return fallback;
  if (!Number.isSafeInteger(value) || value < 1) throw invalidRequest('count must be a whole number of at least 1');
  return value;
}

function rulePath(body) {
  if (typeof body.path !== 'string' || !body.path.startsWith('/')) throw invalidRequest('path must start with /');
  if (body.method !== undefined && typeof body.method !== 'string') throw invalidRequest('method must be text');
  return { path: body.path, method: body.method?.toUpperCase() };
}

function userByEmail(hub, email) {
  const user = typeof email === 'string' ? hub.state.usersByEmail.get(normaliseEmail(email)) : undefined;
  if (!user) throw fail(404, 'invalid_request', `No user with the email ${email}.`);
  return user;
}

async function reset({ hub }) {
  hub.state = createHubState(hub.options);
  await hub.seedAccounts();
  return ok();
}

async function seedUser({ hub, body }) {
  const request = jsonObject(body);
  const fields = signupFields({ displayName: 'Test Creator', ...request });
  const verified = request.verified !== false;
  const user = await createAccount(hub.state, { ...fields, verified, role: request.role ?? 'CREATOR' });
  const answer = { user: publicUser(user) };
  if (!verified) answer.verificationToken = issueVerificationCode(hub.state, user);
  if (request.issueToken === true && verified) answer.accessToken = issueAccessToken(hub.state, user).token;
  return ok(answer, 201);
}

function revokeTokens({ hub, body }) {
  const sessions = selectSessions(hub.state, jsonObject(body));
  for (const s of sessions) s.revoked = true;
  return ok({ revoked: sessions.length });
}

function expireTokens({ hub, body }) {
  const sessions = selectSessions(hub.state, jsonObject(body));
  for (const s of sessions) s.expiresAt = Date.now() - 1;
  return ok({ expired: sessions.length });
}

function expireVerification({ hub, body }) {
  const user = userByEmail(hub, jsonObject(body).email);
  let expired = 0;
  for (const record of hub.state.verifications.values()) {
    if (record.userId === user.id && !record.used) {
      record.expiresAt = Date.now() - 1;
      expired += 1;
    }
  }
  return ok({ expired });
}

function failNext({ hub, body }) {
  const request = jsonObject(body);
  const status = request.status ?? 500;
  // With a body of its own the rule may also answer as a success: an answer the launcher must not trust.
  const lowest = request.body === undefined ? 400 : 200;
  if (!Number.isInteger(status) || status < lowest || status > 599) throw invalidRequest(`status must be ${lowest} to 599`);
  if (request.body !== undefined && typeof request.body !== 'string') throw invalidRequest('body must be text');
  hub.state.failures.push({
    ...rulePath(request),
    count: count(request.count),
    status,
    code: typeof request.code === 'string' ? request.code : 'injected_failure',
    message: typeof request.message === 'string' ? request.message : `Injected failure (HTTP ${status})`,
    body: request.body,
    contentType: typeof request.contentType === 'string' ? request.contentType : 'text/html; charset=utf-8',
  });
  return ok();
}

function delayNext({ hub, body }) {
  const request = jsonObject(body);
  if (!Number.isSafeInteger(request.ms) || request.ms < 0) throw invalidRequest('ms must be a whole number of milliseconds');
  hub.state.delays.push({ ...rulePath(request), count: count(request.count), ms: request.ms });
  return ok();
}

function setWeek({ hub, body }) {
  const request = jsonObject(body);
  if (typeof request.published !== 'boolean') throw invalidRequest('published must be true or false');
  if (request.weekStart !== undefined && !/^\d{4}-\d{2}-\d{2}$/.test(request.weekStart)) {
    throw invalidRequest('weekStart must be YYYY-MM-DD');
  }
  const week = hub.state.week;
  week.published = request.published;
  if (request.weekStart) week.weekStart = request.weekStart;
  if (request.published) week.publishedAt = new Date().toISOString();
  return ok({ week });
}

function publishToolRelease({ hub, body, params }) {
  const tool = hub.state.tools.find((t) => t.slug === params.slug);
  if (!tool) throw fail(404, 'tool_not_found', `No tool named ${params.slug}.`);
  const request = jsonObject(body);
  const newest = tool.releases.map((r) => r.version).sort(compareVersions).at(-1);
  const version = request.version ?? (newest ? nextPatch(newest) : '1.0.0');
  if (typeof version !== 'string' || !VERSION_PATTERN.test(version)) throw invalidRequest('version must be a plain version text');
  const platforms = request.platforms ?? RELEASE_PLATFORMS;
  if (!Array.isArray(platforms) || !platforms.every((p) => RELEASE_PLATFORMS.includes(p))) {
    throw invalidRequest(`platforms must list ${RELEASE_PLATFORMS.join(' and/or ')}`);
  }
  tool.releases = tool.releases.filter((r) => r.version !== version);
  tool.releases.push({ version, platforms: [...platforms], publishedAt: new Date().toISOString() });
  if (request.status === 'RELEASED' || request.status === 'IN_DEVELOPMENT') tool.status = request.status;
  return ok({ slug: tool.slug, version, platforms }, 201);
}

function setRelease({ hub, body }) {
  const request = jsonObject(body);
  const release = hub.state.release;
  if (request.version !== undefined) {
    if (typeof request.version !== 'string' || !request.version) throw invalidRequest('version must be text');
    release.version = request.version;
  }
  if (request.targets !== undefined) {
    if (!Array.isArray(request.targets) || !request.targets.every((t) => typeof t === 'string' && t)) {
      throw invalidRequest('targets must be a list of target names');
    }
    release.targets = [...request.targets];
  }
  if (request.notes !== undefined) release.notes = String(request.notes);
  return ok({ release });
}

function setUploadOrder({ hub, body }) {
  const { order } = jsonObject(body);
  const valid = Array.isArray(order) && order.length === UPLOAD_KINDS.length && UPLOAD_KINDS.every((k) => order.includes(k));
  if (!valid) throw invalidRequest(`order must list ${UPLOAD_KINDS.join(', ')} once each`);
  hub.state.uploadOrder = [...order];
  return ok();
}

function submissionFields(request, { requireStatus }) {
  if (requireStatus || request.status !== undefined) {
    if (!SUBMISSION_STATUSES.includes(request.status)) throw invalidRequest(`status must be ${SUBMISSION_STATUSES.join(', ')}`);
  }
  if (request.reviewNote !== undefined && typeof request.reviewNote !== 'string') throw invalidRequest('reviewNote must be text');
}

const SEED_LIMIT = 100_000;

function seedCount(value) {
  const n = count(value);
  if (n > SEED_LIMIT) throw invalidRequest(`count must be at most ${SEED_LIMIT}`);
  return n;
}

// With `count` above 1 the titles are numbered ("Lamp 1", "Lamp 2", ...), oldest first.
function seedSubmission({ hub, body }) {
  const request = jsonObject(body);
  const user = userByEmail(hub, request.email);
  if (typeof request.title !== 'string' || !request.title.trim()) throw invalidRequest('title is required');
  submissionFields(request, { requireStatus: false });
  const total = seedCount(request.count);
  let submission;
  for (let i = 1; i <= total; i += 1) {
    submission = addSubmission(hub.state, {
      userId: user.id,
      title: total === 1 ? request.title.trim() : `${request.title.trim()} ${i}`,
      status: request.status,
      reviewNote: request.reviewNote,
    });
  }
  return ok({ submission: publicSubmission(submission), count: total }, 201);
}

const SLUG_PREFIX_PATTERN = /^[a-z0-9][a-z0-9-]{0,40}$/;

function optionalText(request, field) {
  if (request[field] !== undefined && typeof request[field] !== 'string') throw invalidRequest(`${field} must be text`);
  return request[field];
}

// Extra catalog tools, for large catalogs and odd names: `count` released tools
// `{slugPrefix}-1` ... with one release on both platforms and no bundle behind it.
function seedTools({ hub, body }) {
  const request = jsonObject(body);
  const total = seedCount(request.count);
  const prefix = request.slugPrefix ?? 'seeded';
  if (typeof prefix !== 'string' || !SLUG_PREFIX_PATTERN.test(prefix)) throw invalidRequest('slugPrefix must be lower-case letters, digits and -');
  const name = optionalText(request, 'name');
  const category = optionalText(request, 'category') ?? 'Seeded tool';
  const blurb = optionalText(request, 'blurb') ?? 'A tool seeded for tests.';
  const publishedAt = new Date().toISOString();
  const taken = new Set(hub.state.tools.map((t) => t.slug));
  for (let i = 1; i <= total; i += 1) {
    const slug = `${prefix}-${i}`;
    if (taken.has(slug)) throw invalidRequest(`The catalog already lists ${slug}.`);
    hub.state.tools.push({
      slug,
      name: name === undefined ? `Seeded Tool ${i}` : total === 1 ? name : `${name} ${i}`,
      status: 'RELEASED',
      category,
      blurb,
      entry: 'bin/tool',
      releases: [{ version: '1.0.0', platforms: [...RELEASE_PLATFORMS], publishedAt }],
    });
  }
  return ok({ count: total, tools: hub.state.tools.length }, 201);
}

function reviewSubmission({ hub, body, params }) {
  const request = jsonObject(body);
  submissionFields(request, { requireStatus: true });
  const submission = hub.state.submissions.find((s) => s.id === params.id);
  if (!submission) throw fail(404, 'submission_not_found', `No submission ${params.id}.`);
  submission.status = request.status;
  if (request.reviewNote !== undefined) submission.reviewNote = request.reviewNote;
  return ok({ submission: publicSubmission(submission) });
}

function showUpload({ hub, params }) {
  const reservation = hub.state.reservations.get(params.uploadId);
  if (!reservation) throw fail(404, 'invalid_request', 'No such upload.');
  return ok({
    uploadId: reservation.uploadId,
    submitted: reservation.submitted,
    targets: reservation.targets.map((t) => {
      const bytes = reservation.received.get(t.kind);
      return { ...t, received: Boolean(bytes), sha256: bytes ? sha256Hex(bytes) : null };
    }),
  });
}

function readRequests({ hub, query }) {
  const prefix = query.get('path');
  const requests = prefix ? hub.state.requestLog.filter((r) => r.path.startsWith(prefix)) : hub.state.requestLog;
  return ok({ requests });
}

function clearRequests({ hub }) {
  hub.state.requestLog = [];
  return ok();
}

export const controlRoutes = [
  ['POST', '/__hub/reset', reset],
  ['POST', '/__hub/users', seedUser],
  ['POST', '/__hub/tokens/revoke', revokeTokens],
  ['POST', '/__hub/tokens/expire', expireTokens],
  ['POST', '/__hub/verification/expire', expireVerification],
  ['POST', '/__hub/fail-next', failNext],
  ['POST', '/__hub/delay-next', delayNext],
  ['POST', '/__hub/week', setWeek],
  ['POST', '/__hub/tools', seedTools],
  ['POST', '/__hub/tools/:slug/releases', publishToolRelease],
  ['POST', '/__hub/release', setRelease],
  ['POST', '/__hub/upload-order', setUploadOrder],
  ['POST', '/__hub/submissions', seedSubmission],
  ['POST', '/__hub/submissions/:id/review', reviewSubmission],
  ['GET', '/__hub/uploads/:uploadId', showUpload],
  ['GET', '/__hub/requests', readRequests],
  ['DELETE', '/__hub/requests', clearRequests],
];
