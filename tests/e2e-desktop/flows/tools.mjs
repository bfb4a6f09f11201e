// Tool installs outside the road under test: forget an install left by an earlier spec, or
// install Quarn the way the card does (through the program's own install_tool) when a road
// only needs it present.
import { existsSync, rmSync, writeFileSync } from 'node:fs';

import { readJson, registryFile, toolDir } from './machine.mjs';

export function installedRecord(slug) {
  return existsSync(registryFile()) ? (readJson(registryFile()).tools?.[slug] ?? null) : null;
}

// Removes the slug's record and folder. Only while no install runs: the program reads the
// file anew on every registry call.
export function forgetInstall(slug) {
  if (existsSync(registryFile())) {
    const registry = readJson(registryFile());
    if (registry.tools?.[slug]) {
      delete registry.tools[slug];
      writeFileSync(registryFile(), JSON.stringify(registry, null, 2));
    }
  }
  rmSync(toolDir(slug), { recursive: true, force: true });
}

// Installs the hub's current release of `slug` through the program; answers the InstalledTool.
export async function ensureInstalled(session, hub, token, slug = 'quarn') {
  const record = installedRecord(slug);
  if (record && existsSync(toolDir(slug))) return { slug, ...record };
  // The hub names download URLs after the host asked; the program reaches it at localhost:3001.
  const response = await fetch(`${hub.directUrl}/api/tools/${slug}/download`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json', 'x-forwarded-host': 'localhost:3001' },
    body: JSON.stringify({ platform: 'MACOS_ARM64' }),
  });
  if (!response.ok) throw new Error(`the hub refused a download plan for ${slug}: ${response.status} ${await response.text()}`);
  const plan = await response.json();
  const answer = await session.executeAsync(
    `const [args, done] = arguments;
     const { invoke, Channel } = window.__BRASSMOOR_IPC__;
     invoke('install_tool', { ...args, onProgress: new Channel() }).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    { slug, version: plan.version, url: plan.url, sha256: plan.sha256 },
  );
  if (!answer.ok) throw new Error(`install_tool ${slug} failed: ${answer.error}`);
  return answer.value;
}
