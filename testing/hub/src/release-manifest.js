// /hub/latest.json: the launcher's release manifest.

// The packages are never served and nothing verifies them here (the launcher only
// checks for a newer version), so the signature is a labelled placeholder rather
// than a key the stub would have to carry.
const PLACEHOLDER_SIGNATURE = Buffer.from(
  'untrusted comment: placeholder from the local hub stub, not a minisign signature\n',
  'utf8',
).toString('base64');

function latest({ hub, baseUrl }) {
  const { version, notes, pubDate, targets } = hub.state.release;
  const platforms = Object.fromEntries(
    targets.map((target) => [
      target,
      { url: `${baseUrl}/hub/releases/${version}/brassmoor-launcher_${version}_${target}.tar.gz`, signature: PLACEHOLDER_SIGNATURE },
    ]),
  );
  return { status: 200, json: { version, notes, pub_date: pubDate, platforms } };
}

export const releaseRoutes = [['GET', '/hub/latest.json', latest]];
