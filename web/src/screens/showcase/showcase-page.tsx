export function ShowcasePage() {
  return <div data-testid="showcase-page" />;
}
