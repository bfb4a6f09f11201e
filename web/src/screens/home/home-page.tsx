export interface HomePageProps {
  onViewShowcase: () => void;
}

export function HomePage(_props: HomePageProps) {
  return null;
}
