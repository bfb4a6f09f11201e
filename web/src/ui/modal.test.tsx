import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Modal } from './modal';

afterEach(cleanup);

describe('Modal', () => {
  it('closes on Escape, the close button and a press on the backdrop, never from inside', () => {
    const onClose = vi.fn();
    render(
      <Modal title="Promote to Showcase" onClose={onClose} testId="promote-modal">
        <button type="button">inside</button>
      </Modal>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Promote to Showcase' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveFocus();
    expect(dialog.className).toContain('max-w-lg');

    fireEvent.mouseDown(screen.getByText('inside'));
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.mouseDown(screen.getByTestId('promote-modal-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByTestId('promote-modal-close'));
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(screen.getByRole('button', { name: 'Close' })).toBeInTheDocument();
  });
});
