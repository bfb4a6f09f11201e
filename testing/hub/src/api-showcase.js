// The showcase: the current week's pointer, its manifest and files, upload
// reservations, the upload targets and the user's submissions.
import { requireUser } from './accounts.js';
import { newId, newToken, sha256Hex } from './credentials.js';
import { looksLikeGlb } from '../../sample-files/glb-writer.mjs';
import { fail, invalidRequest, jsonObject } from './http-io.js';
import { UPLOAD_KINDS } from './hub-state.js';
import { looksLikePng } from '../../sample-files/png-writer.mjs';

const MB = 1024 * 1024;
export const UPLOAD_LIMITS = {
  qrn: { contentType: 'application/octet-stream', maxBytes: 50 * MB, label: 'The scene' },
  glb: { contentType: 'model/gltf-binary', maxBytes: 50 * MB, label: 'The 3D model' },
  thumbnail: { contentType: 'image/png', maxBytes: 10 * MB, label: 'The thumbnail' },
};
export const MAX_UPLOAD_BYTES = Math.max(...Object.values(UPLOAD_LIMITS).map((l) => l.maxBytes));

const manifestPath = (week) => `/showcase/weeks/${week.weekStart}/manifest.json`;

function current({ hub, baseUrl }) {
  const { week } = hub.state;
  // While nothing is published the pointer still answers; the manifest itself is
  // then 404, which the launcher reads as "no week yet".
  return { status: 200, json: { manifestUrl: `${baseUrl}${manifestPath(week)}`, weekStart: week.weekStart } };
}

function manifest({ hub, params, baseUrl }) {
  const { week } = hub.state;
  if (!week.published || params.weekStart !== week.weekStart) {
    throw fail(404, 'not_found', 'No showcase is published for that week.');
  }
  return {
    status: 200,
    json: {
      version: 1,
      generatedAt: week.publishedAt,
      week: { weekStart: week.weekStart, publishedAt: week.publishedAt },
      baseUrl: `${baseUrl}/showcase/files/`,
      entries: hub.showcase.entries.map((e) => ({ ...e, publishedAt: week.publishedAt })),
    },
  };
}

function showcaseFile({ hub, params }) {
  const file = hub.showcase.files.get(params.key);
  if (!file) throw fail(404, 'not_found', 'No such showcase file.');
  return { status: 200, bytes: file.bytes, contentType: file.contentType };
}

function requestedSize(body, kind) {
  const value = body[kind];
  const size = value !== null && typeof value === 'object' ? value.sizeBytes : undefined;
  if (!Number.isSafeInteger(size) || size <= 0) throw invalidRequest(`${kind}.sizeBytes must be a positive whole number`);
  const limit = UPLOAD_LIMITS[kind];
  if (size > limit.maxBytes) {
    throw fail(413, 'file_too_large', `${limit.label} is larger than ${limit.maxBytes / MB} MB.`);
  }
  return size;
}

function reserveUpload({ hub, req, body, baseUrl }) {
  const user = requireUser(hub.state, req);
  const request = jsonObject(body);
  const sizes = Object.fromEntries(UPLOAD_KINDS.map((kind) => [kind, requestedSize(request, kind)]));
  // The id doubles as the capability in the upload URLs, so it must not be guessable.
  const uploadId = `upl_${newToken(18)}`;
  const reservation = {
    uploadId,
    userId: user.id,
    targets: hub.state.uploadOrder.map((kind) => ({ kind, contentType: UPLOAD_LIMITS[kind].contentType, sizeBytes: sizes[kind] })),
    received: new Map(),
    submitted: false,
  };
  hub.state.reservations.set(uploadId, reservation);
  return {
    status: 201,
    json: {
      uploadId,
      targets: reservation.targets.map((t) => ({ ...t, url: `${baseUrl}/uploads/${uploadId}/${t.kind}` })),
    },
  };
}

const mediaType = (header) => (typeof header === 'string' ? header.split(';')[0].trim().toLowerCase() : '');

function receiveUpload({ hub, req, body, params }) {
  const reservation = hub.state.reservations.get(params.uploadId);
  const target = reservation?.targets.find((t) => t.kind === params.kind);
  if (!target) throw fail(404, 'invalid_request', 'No such upload target.');
  if (reservation.submitted) throw fail(409, 'invalid_request', 'This upload has already been submitted.');
  const contentType = mediaType(req.headers['content-type']);
  if (contentType !== target.contentType) {
    throw fail(415, 'invalid_request', `Expected content-type ${target.contentType}, got ${contentType || 'none'}.`);
  }
  if (req.headers['content-length'] === undefined) throw fail(411, 'invalid_request', 'content-length is required.');
  if (body.length !== target.sizeBytes) {
    throw fail(400, 'invalid_request', `Expected ${target.sizeBytes} bytes for ${target.kind}, got ${body.length}.`);
  }
  reservation.received.set(target.kind, body);
  return { status: 200, empty: true, headers: { etag: `"${sha256Hex(body)}"` } };
}

export function publicSubmission(s) {
  const out = { id: s.id, title: s.title, createdAt: s.createdAt, status: s.status };
  if (s.reviewNote) out.reviewNote = s.reviewNote;
  return out;
}

export function addSubmission(state, { userId, title, status = 'PENDING', reviewNote = '', uploadId = null }) {
  const submission = { id: newId('sub'), userId, title, createdAt: new Date().toISOString(), status, reviewNote, uploadId };
  state.submissions.push(submission);
  return submission;
}

function submit({ hub, req, body }) {
  const user = requireUser(hub.state, req);
  const { uploadId, title } = jsonObject(body);
  if (typeof uploadId !== 'string' || !uploadId) throw invalidRequest('uploadId is required.');
  const cleanTitle = typeof title === 'string' ? title.trim() : '';
  if (cleanTitle.length < 1 || cleanTitle.length > 80) throw invalidRequest('Give the entry a title of 1 to 80 characters.');
  const reservation = hub.state.reservations.get(uploadId);
  if (!reservation || reservation.userId !== user.id) throw fail(404, 'invalid_request', 'No such upload.');
  if (reservation.submitted) throw fail(409, 'invalid_request', 'This upload has already been submitted.');
  const missing = reservation.targets.filter((t) => !reservation.received.has(t.kind)).map((t) => t.kind);
  if (missing.length > 0) throw fail(409, 'upload_incomplete', `The upload is missing: ${missing.join(', ')}.`);
  if (!looksLikeGlb(reservation.received.get('glb'))) {
    throw fail(422, 'invalid_glb', 'The 3D model is not a glTF 2.0 binary (GLB) file.');
  }
  if (!looksLikePng(reservation.received.get('thumbnail'))) throw invalidRequest('The thumbnail is not a PNG picture.');
  reservation.submitted = true;
  const submission = addSubmission(hub.state, { userId: user.id, title: cleanTitle, uploadId });
  return { status: 201, json: { submission: publicSubmission(submission) } };
}

function listSubmissions({ hub, req }) {
  const user = requireUser(hub.state, req);
  const mine = hub.state.submissions.filter((s) => s.userId === user.id).reverse();
  return { status: 200, json: { submissions: mine.map(publicSubmission) } };
}

export const showcaseRoutes = [
  ['GET', '/api/showcase/current', current],
  ['GET', '/showcase/weeks/:weekStart/manifest.json', manifest],
  ['GET', '/showcase/files/*key', showcaseFile],
  ['POST', '/api/showcase/uploads', reserveUpload],
  ['PUT', '/uploads/:uploadId/:kind', receiveUpload],
  ['POST', '/api/showcase/submissions', submit],
  ['GET', '/api/showcase/submissions', listSubmissions],
];
