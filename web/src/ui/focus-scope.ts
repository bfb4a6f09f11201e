// Keeps keyboard focus inside an open dialog and hands it back on close. Written here because
// the browser does most of it: `inert` on everything beside the dialog takes the page behind
// out of the tab order and of the accessibility tree; only wrapping Tab at the dialog's two
// ends and remembering the opener are left.

const tabbableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

export function tabbableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(tabbableSelector)].filter(
    (element) => !element.closest('[inert]') && (element.checkVisibility?.() ?? true),
  );
}

/** Tab and Shift+Tab past the last or first control of `root` go round to the other end. */
export function wrapTab(root: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== 'Tab') return;
  const items = tabbableIn(root);
  if (items.length === 0) {
    event.preventDefault();
    root.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  const inside = active instanceof Node && root.contains(active);
  if (event.shiftKey && (!inside || active === first || active === root)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * Makes every other child of the body inert while `layer` (a child of the body) is open.
 * Returns the undo, which also gives focus back to what had it before.
 */
export function isolateLayer(layer: HTMLElement): () => void {
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const made: HTMLElement[] = [];
  for (const sibling of document.body.children) {
    if (sibling === layer || !(sibling instanceof HTMLElement) || sibling.inert) continue;
    sibling.inert = true;
    made.push(sibling);
  }
  return () => {
    for (const element of made) element.inert = false;
    if (opener?.isConnected) opener.focus();
  };
}
