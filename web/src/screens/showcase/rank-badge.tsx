export function RankBadge({ rank, testId }: { rank: number; testId: string }) {
  const tone = rank === 1 ? 'bg-ember-500 text-ink' : 'bg-ink/80 text-fog-200';
  return (
    <span
      data-testid={testId}
      className={`absolute left-2 top-2 flex h-6 w-6 items-center justify-center rounded-chip text-xs font-bold ${tone}`}
    >
      {rank}
    </span>
  );
}
