export function StartupScreen() {
  return (
    <div data-testid="startup-screen" className="flex min-h-screen items-center justify-center bg-ink text-fog-200">
      <p className="text-sm text-fog-400">Starting the launcher...</p>
    </div>
  );
}
