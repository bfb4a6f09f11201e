// Without the u flag the pattern works per UTF-16 code unit, so a character
// outside the basic plane becomes two hyphens.
export function showcaseSceneFileName(submissionId: string): string {
  return `${submissionId.replace(/[^A-Za-z0-9_-]/g, '-')}.qrn`;
}
