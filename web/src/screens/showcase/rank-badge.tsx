export function RankBadge({ rank, testId, decorative = false }: { rank: number; testId: string; decorative?: boolean }) {
  const tone = rank === 1 ? 'bg-ember-500 text-ink' : 'bg-ink/80 text-fog-200';
  return (
    <span
      data-testid={testId}
      // A card that speaks its rank itself hides the digit, so the name keeps the visible text's order.
      aria-hidden={decorative || undefined}
      className={`absolute left-2 top-2 flex h-6 w-6 items-center justify-center rounded-chip text-xs font-bold ${tone}`}
    >
      {rank}
    </span>
  );
}
