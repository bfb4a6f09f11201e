import type { ReactNode } from 'react';

export function AuthNotice({ children }: { children?: ReactNode }) {
  return (
    <p data-testid="auth-notice" className="rounded-control border border-edge bg-panel-2 px-3 py-2 text-sm text-fog-300">
      {children}
    </p>
  );
}

export function AuthTab({
  testId,
  label,
  active,
  onClick,
}: {
  testId: string;
  label: string;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      aria-pressed={active}
      onClick={onClick}
      className={`flex-1 rounded-control px-3 py-2 text-sm font-medium transition-colors ${
        active ? 'bg-ember-500/15 text-ember-400' : 'text-fog-400 hover:text-fog-50'
      }`}
    >
      {label}
    </button>
  );
}

export function AuthError({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <p data-testid="auth-error" role="alert" className="text-sm text-alert-400">
      {error}
    </p>
  );
}

export const fieldLabelClass = 'flex flex-col gap-1.5 text-sm text-fog-300';
export const fieldInputClass =
  'rounded-control border border-edge bg-ink px-3 py-2 text-sm text-fog-50 placeholder:text-fog-500 outline-none transition-colors focus:border-ember-500';
export const submitButtonClass =
  'w-full rounded-control bg-ember-500 px-4 py-2.5 text-sm font-semibold text-ink transition-colors hover:bg-ember-400 disabled:bg-ember-600 disabled:hover:bg-ember-600';
