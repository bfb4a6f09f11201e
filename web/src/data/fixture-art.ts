// The sample pictures of the demo data, drawn here as SVG in the theme's
// palette and handed out as data URLs.

const ink = '#0e0e11';
const panel = '#17171c';
const panel2 = '#1e1e25';
const edge = '#29292f';
const fog300 = '#a8a8b3';
const fog500 = '#62626d';
const fog600 = '#4a4a54';
const ember = '#f97a1f';
const ember400 = '#ff9a4d';
const teal = '#35d0c0';
const violet = '#a86ef5';

function ground(id: string, width: number, height: number, top: string, bottom: string): string {
  return `<defs><linearGradient id="${id}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${top}"/><stop offset="1" stop-color="${bottom}"/></linearGradient></defs><rect width="${width}" height="${height}" fill="url(#${id})"/>`;
}

function svg(width: number, height: number, body: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${body}</svg>`;
}

const avatar = svg(
  64,
  64,
  `${ground('g', 64, 64, panel2, ink)}<circle cx="32" cy="32" r="30" fill="${panel}"/><circle cx="32" cy="32" r="29" fill="none" stroke="${ember}" stroke-width="1.5"/><circle cx="32" cy="25" r="9" fill="${fog500}"/><path d="M15 50c2-9 9-14 17-14s15 5 17 14a24 24 0 0 1-34 0z" fill="${fog500}"/>`,
);

const sentinel = svg(
  320,
  240,
  `${ground('g', 320, 240, panel2, ink)}<rect x="0" y="196" width="320" height="44" fill="${panel}"/><rect x="122" y="56" width="76" height="56" rx="8" fill="${fog500}"/><rect x="132" y="74" width="56" height="14" rx="4" fill="${ember}"/><rect x="110" y="118" width="100" height="66" rx="10" fill="${fog600}"/><rect x="86" y="124" width="20" height="52" rx="6" fill="${fog500}"/><rect x="214" y="124" width="20" height="52" rx="6" fill="${fog500}"/><rect x="124" y="184" width="24" height="22" rx="4" fill="${fog500}"/><rect x="172" y="184" width="24" height="22" rx="4" fill="${fog500}"/><circle cx="160" cy="148" r="8" fill="${ember400}"/>`,
);

const apothecary = svg(
  320,
  240,
  `${ground('g', 320, 240, '#1b1626', ink)}<rect x="0" y="200" width="320" height="40" fill="${panel}"/><rect x="104" y="120" width="112" height="80" fill="${fog600}"/><path d="M88 124 160 56l72 68z" fill="${violet}" fill-opacity="0.55"/><rect x="122" y="140" width="22" height="22" rx="3" fill="${ember}"/><rect x="176" y="140" width="22" height="22" rx="3" fill="${ember}"/><rect x="148" y="166" width="24" height="34" rx="3" fill="${panel2}"/><circle cx="244" cy="52" r="14" fill="${fog300}" fill-opacity="0.6"/>`,
);

const bike = svg(
  320,
  240,
  `${ground('g', 320, 240, '#112024', ink)}<g stroke="${teal}" stroke-opacity="0.5" stroke-width="4" stroke-linecap="round"><path d="M20 100h60"/><path d="M10 130h50"/><path d="M30 160h44"/></g><circle cx="110" cy="168" r="30" fill="none" stroke="${fog500}" stroke-width="10"/><circle cx="238" cy="168" r="30" fill="none" stroke="${fog500}" stroke-width="10"/><path d="M110 168l44-48h56l28 48" fill="none" stroke="${teal}" stroke-width="10" stroke-linejoin="round"/><path d="M140 122h70l-12 26h-48z" fill="${teal}"/><path d="M210 112l18-14" stroke="${fog300}" stroke-width="6" stroke-linecap="round"/>`,
);

const archway = svg(
  320,
  240,
  `${ground('g', 320, 240, panel2, ink)}<rect x="0" y="204" width="320" height="36" fill="${panel}"/><path d="M96 204V104a64 64 0 0 1 128 0v100h-28V108a36 36 0 0 0-72 0v96z" fill="${fog500}"/><ellipse cx="160" cy="170" rx="30" ry="40" fill="${ember}" fill-opacity="0.35"/><path d="M104 96c10 20-6 40 6 64M214 90c-8 24 8 44-4 70" fill="none" stroke="${teal}" stroke-opacity="0.7" stroke-width="4" stroke-linecap="round"/>`,
);

const gearhead = svg(
  320,
  240,
  `${ground('g', 320, 240, panel2, ink)}<path d="M96 240c4-40 30-62 64-62s60 22 64 62z" fill="${fog600}"/><circle cx="160" cy="130" r="42" fill="${fog500}"/><rect x="118" y="44" width="84" height="56" rx="6" fill="#6b4a2b"/><rect x="100" y="94" width="120" height="12" rx="4" fill="#6b4a2b"/><circle cx="142" cy="128" r="12" fill="${teal}"/><circle cx="178" cy="128" r="12" fill="${teal}"/><path d="M130 128h60" stroke="${edge}" stroke-width="4"/><g transform="translate(240 70)"><circle r="18" fill="none" stroke="${ember}" stroke-width="8" stroke-dasharray="7 5"/><circle r="8" fill="${ember}"/></g>`,
);

const refinery = svg(
  320,
  200,
  `${ground('g', 320, 200, '#1a1612', ink)}<g fill="${panel2}"><rect x="24" y="70" width="34" height="130"/><rect x="70" y="40" width="26" height="160"/><rect x="150" y="90" width="60" height="110"/><rect x="226" y="56" width="30" height="144"/><rect x="266" y="100" width="40" height="100"/></g><g fill="none" stroke="${fog600}" stroke-width="6"><path d="M58 120h92M96 150h54M210 130h16M256 160h10"/><path d="M83 40V20"/></g><g fill="${ember}"><circle cx="41" cy="90" r="3"/><circle cx="83" cy="64" r="3"/><circle cx="180" cy="110" r="3"/><circle cx="241" cy="80" r="3"/><circle cx="286" cy="120" r="3"/></g>`,
);

const pictures: Record<string, string> = {
  'avatar-mara-holloway': avatar,
  'model-at7-sentinel': sentinel,
  'model-witchs-apothecary': apothecary,
  'model-neo-tokyo-bike': bike,
  'model-forgotten-archway': archway,
  'model-rivet-gearhead': gearhead,
  'pick-abandoned-refinery': refinery,
};

export const fixtureArtIds = Object.keys(pictures);

/** The picture for an art id as a data URL, or undefined for an unknown id. */
export function fixtureArt(id: string): string | undefined {
  const picture = pictures[id];
  return picture === undefined ? undefined : `data:image/svg+xml;charset=utf-8,${encodeURIComponent(picture)}`;
}
