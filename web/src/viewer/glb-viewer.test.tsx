import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(cleanup);

describe('GlbViewer without WebGL', () => {
  it('says so and builds no renderer', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const { GlbViewer } = await import('./glb-viewer');
    render(<GlbViewer url="/fixtures/showcase/model.glb" label="Robot" />);
    const root = screen.getByRole('img', { name: '3D preview of Robot' });
    expect(root).toHaveAttribute('data-testid', 'glb-viewer');
    expect(root).toHaveAttribute('data-viewer-state', 'error');
    expect(root).toHaveTextContent('This machine cannot render 3D previews');
    await Promise.resolve();
    expect(root.querySelector('canvas')).toBeNull();
  });
});
