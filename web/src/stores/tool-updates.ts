// Minimal shape of a tool this module needs; the data source's ToolView satisfies it.
export interface UpdatableTool {
  slug: string;
  name: string;
  latestVersion?: string | null;
}

export interface ToolUpdate {
  slug: string;
  name: string;
  installedVersion: string;
  latestVersion: string;
}

// A part 'reads as a number' the way a JavaScript numeric conversion does for a
// whole text: digits with sign, decimal point or exponent, surrounding blanks
// ignored, an empty (or all-blank) part counting as 0.
const numericPart = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

function partAsNumber(part: string): number | null {
  const trimmed = part.trim();
  if (trimmed === '') return 0;
  if (!numericPart.test(trimmed)) return null;
  return Number(trimmed);
}

export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = a.split('.');
  const right = b.split('.');
  const n = Math.max(left.length, right.length);
  for (let i = 0; i < n; i += 1) {
    const pa = i < left.length ? left[i] : '0';
    const pb = i < right.length ? right[i] : '0';
    const na = partAsNumber(pa);
    const nb = partAsNumber(pb);
    if (na !== null && nb !== null) {
      if (na !== nb) return na < nb ? -1 : 1;
      continue;
    }
    if (pa !== pb) return pa < pb ? -1 : 1;
  }
  return 0;
}

export function isNewerVersion(installedVersion: string, latestVersion: string | null | undefined): boolean {
  return latestVersion != null && compareVersions(latestVersion, installedVersion) === 1;
}

export function findToolUpdates(
  tools: readonly UpdatableTool[],
  installed: ReadonlyMap<string, { version: string }>,
): ToolUpdate[] {
  const rows: ToolUpdate[] = [];
  for (const tool of tools) {
    const record = installed.get(tool.slug);
    const latest = tool.latestVersion ?? null;
    if (record && latest !== null && isNewerVersion(record.version, latest)) {
      rows.push({ slug: tool.slug, name: tool.name, installedVersion: record.version, latestVersion: latest });
    }
  }
  return rows;
}
