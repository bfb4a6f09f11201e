// Dotted version comparison: numeric parts compare as numbers, others as text.
export function compareVersions(a, b) {
  const pa = String(a).split('.');
  const pb = String(b).split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? '0';
    const y = pb[i] ?? '0';
    const nx = /^\d+$/.test(x) ? Number(x) : NaN;
    const ny = /^\d+$/.test(y) ? Number(y) : NaN;
    if (!Number.isNaN(nx) && !Number.isNaN(ny)) {
      if (nx !== ny) return nx < ny ? -1 : 1;
    } else if (x !== y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

/** The version after `version` with its last numeric part raised by one. */
export function nextPatch(version) {
  const parts = String(version).split('.');
  const last = parts.length - 1;
  parts[last] = /^\d+$/.test(parts[last]) ? String(Number(parts[last]) + 1) : `${parts[last]}.1`;
  return parts.join('.');
}
