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

  it('keeps Tab inside, takes the page behind out of reach and gives focus back on close', () => {
    const page = document.createElement('div');
    const opener = document.createElement('button');
    page.append(opener);
    document.body.append(page);
    opener.focus();
    const view = render(
      <Modal title="Viewer" onClose={() => {}}>
        <button type="button">first</button>
        <button type="button">last</button>
      </Modal>,
    );
    expect(page.inert).toBe(true);
    const close = screen.getByRole('button', { name: 'Close' });
    const last = screen.getByText('last');
    last.focus();
    fireEvent.keyDown(window, { key: 'Tab' });
    expect(close).toHaveFocus();
    fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
    expect(last).toHaveFocus();

    view.unmount();
    expect(page.inert).toBe(false);
    expect(opener).toHaveFocus();
    page.remove();
  });
});
