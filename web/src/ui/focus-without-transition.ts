/**
 * Focuses `element` with its transitions held for this one change, so a field's focus
 * colours are there at once: a screen that focuses its first field as it appears then shows
 * finished in its first frame, instead of fading the border in over the frames after it.
 */
export function focusWithoutTransition(element: HTMLElement | null): void {
  if (!element) return;
  const kept = element.style.transition;
  element.style.transition = 'none';
  element.focus();
  // Reading a computed colour applies the focused style while transitions are off.
  void getComputedStyle(element).borderColor;
  element.style.transition = kept;
}
