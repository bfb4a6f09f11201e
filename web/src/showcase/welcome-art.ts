// The home page's welcome illustration: a glowing house on a hill under a few stars.
// Colours are the theme's tokens written out, because an image has no access to CSS.
const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="560" height="300" viewBox="0 0 560 300">
<defs>
<radialGradient id="glow" cx="50%" cy="55%" r="60%">
<stop offset="0" stop-color="#1e1e25"/>
<stop offset="0.55" stop-color="#17171c"/>
<stop offset="1" stop-color="#0e0e11" stop-opacity="0"/>
</radialGradient>
</defs>
<rect width="560" height="300" fill="url(#glow)"/>
<g fill="#62626d" opacity="0.5">
<circle cx="70" cy="48" r="1.6"/><circle cx="150" cy="92" r="1.2"/><circle cx="420" cy="40" r="1.8"/>
<circle cx="492" cy="104" r="1.3"/><circle cx="268" cy="30" r="1.1"/>
</g>
<path d="M0 262 Q140 226 280 238 T560 248 L560 300 L0 300 Z" fill="#17171c"/>
<path d="M0 262 Q140 226 280 238 T560 248" fill="none" stroke="#29292f" stroke-width="2"/>
<rect x="168" y="176" width="76" height="64" fill="#17171c" stroke="#29292f" stroke-width="2"/>
<rect x="316" y="176" width="76" height="64" fill="#17171c" stroke="#29292f" stroke-width="2"/>
<path d="M160 180 L206 150 L252 180 Z" fill="#29292f"/>
<path d="M308 180 L354 150 L400 180 Z" fill="#29292f"/>
<rect x="330" y="96" width="16" height="40" fill="#29292f"/>
<rect x="228" y="150" width="104" height="90" fill="#29292f"/>
<path d="M214 156 L280 96 L346 156 Z" fill="#17171c" stroke="#29292f" stroke-width="3"/>
<circle cx="280" cy="132" r="9" fill="#ff9a4d" opacity="0.85"/>
<rect x="242" y="170" width="20" height="20" rx="2" fill="#f97a1f" opacity="0.8"/>
<rect x="298" y="170" width="20" height="20" rx="2" fill="#f97a1f" opacity="0.8"/>
<rect x="268" y="202" width="24" height="38" rx="2" fill="#e0640d" opacity="0.9"/>
<rect x="186" y="196" width="18" height="16" rx="2" fill="#ff9a4d" opacity="0.6"/>
<rect x="354" y="196" width="18" height="16" rx="2" fill="#ff9a4d" opacity="0.6"/>
</svg>`;

export const welcomeArt = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
