import { Component, type ErrorInfo, type ReactNode } from 'react';
import { primaryButton } from './button-styles';

interface ScreenBoundaryProps {
  children: ReactNode;
  /** Where the way back leads; without it the page is built again in place. */
  onBack?: () => void;
  backLabel?: string;
}

/**
 * A page that fails while drawing is replaced by a short notice with a way back; the
 * frame around it (sidebar, top bar, the other pages) stays as it was.
 */
export class ScreenBoundary extends Component<ScreenBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn('[shell] a page failed to draw', error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const { onBack, backLabel = 'Back to Home' } = this.props;
    return (
      <div data-testid="screen-error" role="alert" className="flex flex-col items-start gap-3 p-8">
        <h1 className="text-xl font-semibold text-fog-50">This page could not be shown</h1>
        <p className="text-sm text-fog-400">Something it received could not be displayed. The rest of the launcher still works.</p>
        <button
          type="button"
          data-testid="screen-error-back"
          className={primaryButton}
          onClick={() => (onBack ? onBack() : this.setState({ failed: false }))}
        >
          {onBack ? backLabel : 'Try again'}
        </button>
      </div>
    );
  }
}
