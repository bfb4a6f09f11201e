import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const mount = vi.fn();
vi.mock('./mount-glb-viewer', () => ({
  canRenderWebGl: () => true,
  mountGlbViewer: (...args: unknown[]) => mount(...args),
}));

const { GlbViewer } = await import('./glb-viewer');

afterEach(cleanup);
beforeEach(() => mount.mockReset());

const settle = () => act(() => Promise.resolve());

describe('GlbViewer lifecycle', () => {
  it('never mounts a viewer that is removed at once', async () => {
    const { unmount } = render(<GlbViewer url="/a.glb" label="A" />);
    unmount();
    await settle();
    expect(mount).not.toHaveBeenCalled();
  });

  it('reports ready and error from the mounted viewer and disposes it on removal', async () => {
    const dispose = vi.fn();
    mount.mockReturnValue(dispose);
    const { unmount } = render(<GlbViewer url="/a.glb" label="A" />);
    const root = screen.getByTestId('glb-viewer');
    expect(root).toHaveAttribute('data-viewer-state', 'loading');
    expect(root).toHaveTextContent('Loading model...');
    await settle();
    expect(mount).toHaveBeenCalledTimes(1);
    const [container, url, onReady, onError] = mount.mock.calls[0] as [HTMLElement, string, () => void, (m: string) => void];
    expect(container).toBe(root);
    expect(url).toBe('/a.glb');
    act(() => onReady());
    expect(root).toHaveAttribute('data-viewer-state', 'ready');
    expect(root.textContent).toBe('');
    act(() => onError('glTF: unsupported extension'));
    expect(root).toHaveTextContent('glTF: unsupported extension');
    unmount();
    expect(dispose).toHaveBeenCalledTimes(1);
  });

  it('shows why the viewer could not start', async () => {
    mount.mockImplementationOnce(() => {
      throw new Error('Error creating WebGL context.');
    });
    render(<GlbViewer url="/a.glb" label="A" />);
    await settle();
    expect(screen.getByTestId('glb-viewer')).toHaveTextContent('Error creating WebGL context.');
    cleanup();
    mount.mockImplementationOnce(() => {
      throw 'odd';
    });
    render(<GlbViewer url="/b.glb" label="B" />);
    await settle();
    expect(screen.getByTestId('glb-viewer')).toHaveTextContent('The viewer could not start on this machine');
  });
});
