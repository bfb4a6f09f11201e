// /api/tools: the catalog and download plans; /downloads/tools/*: the bundles.
import { requireUser } from './accounts.js';
import { catalogEntry, latestRelease, RELEASE_PLATFORMS } from './catalog.js';
import { fail, invalidRequest, jsonObject } from './http-io.js';

const findTool = (hub, slug) => hub.state.tools.find((t) => t.slug === slug) ?? null;

function listTools({ hub, req }) {
  requireUser(hub.state, req);
  return { status: 200, json: { tools: hub.state.tools.map(catalogEntry) } };
}

function createDownload({ hub, req, body, params, baseUrl }) {
  requireUser(hub.state, req);
  const tool = findTool(hub, params.slug);
  if (!tool) throw fail(404, 'tool_not_found', `No tool named ${params.slug}.`);
  const { platform } = jsonObject(body);
  if (typeof platform !== 'string' || !platform) {
    throw invalidRequest(`platform is required (${RELEASE_PLATFORMS.join(' or ')})`);
  }
  const release = tool.status === 'IN_DEVELOPMENT' ? null : latestRelease(tool, platform);
  if (!release) throw fail(404, 'release_not_found', `${tool.name} has no release for ${platform}.`);
  const bundle = hub.bundles.bundle(tool, release.version);
  const path = ['downloads', 'tools', tool.slug, release.version, bundle.fileName].map(encodeURIComponent).join('/');
  return {
    status: 200,
    json: { version: release.version, url: `${baseUrl}/${path}`, sha256: bundle.sha256, sizeBytes: bundle.bytes.length },
  };
}

// Bundle files are public, like a CDN's: the launcher downloads them without credentials.
function serveBundle({ hub, params }) {
  const tool = findTool(hub, params.slug);
  const release = tool?.releases.find((r) => r.version === params.version);
  if (!tool || !release) throw fail(404, 'release_not_found', 'No such bundle.');
  const bundle = hub.bundles.bundle(tool, release.version);
  if (params.file !== bundle.fileName) throw fail(404, 'release_not_found', 'No such bundle.');
  return { status: 200, bytes: bundle.bytes, contentType: 'application/zip' };
}

export const toolRoutes = [
  ['GET', '/api/tools', listTools],
  ['POST', '/api/tools/:slug/download', createDownload],
  ['GET', '/downloads/tools/:slug/:version/:file', serveBundle],
];
