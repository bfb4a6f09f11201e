// Button looks shared by the tool card, the Updates page, the banners and the dialogs.
export const primaryButton =
  'inline-flex items-center justify-center gap-2 rounded-control bg-ember-500 px-4 py-2 text-sm font-semibold text-ink transition hover:bg-ember-400';
export const outlinedButton =
  'inline-flex items-center justify-center gap-2 rounded-control border border-ember-500 px-4 py-2 text-sm font-semibold text-ember-400 transition hover:bg-ember-500/10';
export const unavailableButton =
  'inline-flex cursor-not-allowed items-center justify-center rounded-control border border-edge bg-panel-2 px-4 py-2 text-sm font-semibold text-fog-500';
