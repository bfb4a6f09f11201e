export function PlaceholderPage({ title }: { title: string }) {
  return (
    <div data-testid="placeholder-page" className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
      <h1 className="text-2xl font-semibold text-fog-50">{title}</h1>
      <p className="text-sm text-fog-400">This section is coming in a later phase.</p>
    </div>
  );
}
