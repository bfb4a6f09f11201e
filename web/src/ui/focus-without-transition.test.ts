import { describe, expect, it } from 'vitest';
import { focusWithoutTransition } from './focus-without-transition';

describe('focusWithoutTransition', () => {
  it('focuses with transitions off for that change and gives the element its own transition back', () => {
    const field = document.createElement('input');
    field.style.transition = 'border-color 2s';
    document.body.append(field);
    let duringFocus = '';
    field.addEventListener('focus', () => {
      duringFocus = field.style.transition;
    });

    focusWithoutTransition(field);

    expect(document.activeElement).toBe(field);
    expect(duringFocus).toBe('none');
    expect(field.style.transition).toBe('border-color 2s');
    field.remove();
  });

  it('does nothing without an element', () => {
    expect(() => focusWithoutTransition(null)).not.toThrow();
  });
});
