export function UpdatesPage() {
  return <div data-testid="updates-page" className="p-8" />;
}
