import { useState } from 'react';
import type { UpdateCheckResult } from '../../platform/platform';
import { usePlatform } from '../../stores/app-stores';

export function updateStatusText(result: UpdateCheckResult): string {
  switch (result.status) {
    case 'up-to-date':
      return 'The launcher is up to date.';
    case 'available':
      return `Version ${result.version} is available.`;
    case 'error':
      return `Could not check for updates: ${result.message}`;
  }
}

export function SettingsPage() {
  const platform = usePlatform();
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateCheckResult | null>(null);

  const check = async () => {
    setChecking(true);
    setResult(null);
    try {
      setResult(await platform.checkForUpdates());
    } finally {
      setChecking(false);
    }
  };

  return (
    <div data-testid="settings-page" className="mx-auto flex max-w-2xl flex-col gap-6 p-8">
      <div>
        <h1 className="text-2xl font-semibold text-fog-50">Settings</h1>
        <p className="mt-1 text-sm text-fog-400">More settings arrive in a later phase.</p>
      </div>
      <section aria-label="Launcher updates" className="flex flex-col gap-4 rounded-panel border border-edge bg-panel p-6">
        <h2 className="text-lg font-semibold text-fog-50">Launcher updates</h2>
        <div className="flex items-center gap-4">
          <button
            type="button"
            data-testid="settings-check-updates"
            disabled={checking}
            onClick={() => void check()}
            className="shrink-0 whitespace-nowrap rounded-control bg-ember-500 px-4 py-2 text-sm font-semibold text-ink transition-colors hover:bg-ember-400 disabled:opacity-60"
          >
            {checking ? 'Checking...' : 'Check for updates'}
          </button>
          {result && (
            <p data-testid="settings-update-status" role="status" className="min-w-0 break-words text-sm text-fog-300">
              {updateStatusText(result)}
            </p>
          )}
        </div>
      </section>
    </div>
  );
}
