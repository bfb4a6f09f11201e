import type { FormEvent } from 'react';
import { AuthError, fieldInputClass, fieldLabelClass, submitButtonClass } from './auth-parts';

export interface CheckEmailFormProps {
  email: string;
  token: string;
  onTokenChange: (token: string) => void;
  onSubmit: () => void;
  onBack: () => void;
  busy: boolean;
  error: string | null;
}

export function CheckEmailForm({ email, token, onTokenChange, onSubmit, onBack, busy, error }: CheckEmailFormProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form data-testid="auth-check-email" className="flex flex-col gap-4" onSubmit={submit}>
      <h2 className="text-lg font-semibold text-fog-50">Check your email</h2>
      <p className="text-sm leading-relaxed text-fog-300">
        Your account is ready. Enter the verification code we sent to{' '}
        <span className="font-medium text-fog-50">{email || 'your address'}</span> to sign in - the code is single-use
        and expires in seven days.
      </p>
      <label className={fieldLabelClass}>
        Verification code
        <input
          // The form replaces the one that had focus.
          autoFocus
          data-testid="auth-verification-token"
          type="text"
          required
          placeholder="Paste the code from your email"
          value={token}
          onChange={(event) => onTokenChange(event.target.value)}
          className={fieldInputClass}
        />
      </label>
      <AuthError error={error} />
      <button data-testid="auth-verify-submit" type="submit" disabled={busy} className={submitButtonClass}>
        Verify and continue
      </button>
      <button
        data-testid="auth-back-to-sign-in"
        type="button"
        onClick={onBack}
        className="text-sm text-fog-400 transition-colors hover:text-fog-50"
      >
        Back to sign in
      </button>
    </form>
  );
}
