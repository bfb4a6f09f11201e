// Builds the tool bundles the hub serves: a zip with manifest.json at its root
// and the tool's executable. Bundles are built on first use and kept, so a plan's
// sha256 and the bytes served later are the same bytes.
import { readFileSync, statSync } from 'node:fs';
import { sha256Hex } from './credentials.js';
import { writeZip } from './zip-writer.js';

const EXECUTABLE = 0o100755;

function standInScript(tool, version) {
  return [
    '#!/bin/sh',
    `# Stand-in for ${tool.name} ${version}: reports how it was started, then exits.`,
    `echo "${tool.slug} ${version} started with: $*" >&2`,
    'exit 0',
    '',
  ].join('\n');
}

export class BundleBuilder {
  #quarnPath;
  #cache;

  /** quarnPath: the stand-in scene tool's executable, or null for a shell script. */
  constructor({ quarnPath = null } = {}) {
    this.#quarnPath = quarnPath;
    this.#cache = new Map();
    if (quarnPath) {
      const info = statSync(quarnPath, { throwIfNoEntry: false });
      if (!info || !info.isFile()) throw new Error(`quarn executable not found: ${quarnPath}`);
    }
  }

  /** { bytes, sha256, fileName } of the tool's bundle at `version`. */
  bundle(tool, version) {
    const stamp = this.#sourceStamp(tool);
    const key = `${tool.slug}@${version}`;
    const cached = this.#cache.get(key);
    if (cached && cached.stamp === stamp) return cached;

    const manifest = { name: tool.name, version, entry: tool.entry };
    const entries = [{ name: 'manifest.json', data: `${JSON.stringify(manifest, null, 2)}\n` }];
    const slash = tool.entry.lastIndexOf('/');
    if (slash > 0) entries.push({ name: tool.entry.slice(0, slash + 1) });
    entries.push({ name: tool.entry, data: this.#executable(tool, version), mode: EXECUTABLE });

    const bytes = writeZip(entries);
    const built = { bytes, sha256: sha256Hex(bytes), fileName: `${tool.slug}-${version}.zip`, stamp };
    this.#cache.set(key, built);
    return built;
  }

  #usesQuarnBinary(tool) {
    return tool.slug === 'quarn' && this.#quarnPath !== null;
  }

  // The stand-in scene tool may be rebuilt while the hub runs; a new binary means a new bundle.
  #sourceStamp(tool) {
    if (!this.#usesQuarnBinary(tool)) return 'script';
    const info = statSync(this.#quarnPath);
    return `${info.size}:${info.mtimeMs}`;
  }

  #executable(tool, version) {
    return this.#usesQuarnBinary(tool) ? readFileSync(this.#quarnPath) : standInScript(tool, version);
  }
}
