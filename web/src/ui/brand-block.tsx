/** The monogram tile and wordmark shown on the sign-in screen and in the sidebar. */
export function BrandBlock({ tileClassName }: { tileClassName: string }) {
  return (
    <div className="flex items-center gap-3">
      <div
        className={`${tileClassName} flex shrink-0 items-center justify-center rounded-control bg-ember-500 text-sm font-bold text-ink`}
      >
        BM
      </div>
      <div className="leading-tight">
        <div className="text-sm font-semibold uppercase tracking-wide text-fog-50">Brassmoor</div>
        <div className="text-[0.65rem] uppercase tracking-widest text-fog-400">Launcher</div>
      </div>
    </div>
  );
}
